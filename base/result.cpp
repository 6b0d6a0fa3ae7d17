// SPDX-License-Identifier: MIT
// The errno-to-text helper behind every "cannot open/write/read" message of the program.
#include <cstring>
#include <mutex>

#include "dovra/result.h"

namespace dovra {

std::string ErrnoText(int err) {
  // strerror is not required to be thread-safe; strerror_r's two flavours differ between C
  // libraries, so a copy is taken under a lock instead.
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  return std::strerror(err);
}

Error ErrnoError(const std::string& what, int err, ErrorCode code) {
  return Error{what + ": " + ErrnoText(err), code};
}

}  // namespace dovra
