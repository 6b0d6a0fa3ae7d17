// Whether standard error is a terminal, on POSIX.
#include <unistd.h>

#include "progress.h"

namespace dovra {
bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}
}  // namespace dovra
