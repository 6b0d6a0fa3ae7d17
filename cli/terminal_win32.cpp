// Whether standard error is a console, on Windows.
#include <io.h>

#include <cstdio>

#include "progress.h"

namespace dovra {
bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}
}  // namespace dovra
