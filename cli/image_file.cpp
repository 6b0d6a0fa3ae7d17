// Raw writes to standard output, checked to the end so a full pipe or disk is not missed.
#include "image_file.h"

#include <cstdio>

namespace dovra {

bool WriteToStdout(const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
         std::fflush(stdout) == 0;
}

}  // namespace dovra
