// SPDX-License-Identifier: MIT
// The Windows build keeps its history in a file only.
#include "store_backends.h"

namespace dovra::store_test {

std::vector<Backend> Backends() {
  return {Backend::kFile};
}

std::unique_ptr<ServerPlace> MakeServerPlace(const std::string& /*configFolder*/) {
  ADD_FAILURE() << "this build has no history on a server";
  return nullptr;
}

}  // namespace dovra::store_test
