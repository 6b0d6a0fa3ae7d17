// SPDX-License-Identifier: MIT
// Handles as never-reused numbers, so FT_INVALID_HANDLE is all a stale handle can get.
#include "port_registry.h"

#include <utility>

namespace dovra::ftd2xx {

namespace {

std::uintptr_t IdOf(FT_HANDLE handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}

// Holds a value whose destructor never runs.
template <class T>
union Immortal {
  Immortal() : value() {}
  // Not "= default": that would be deleted, as T's destructor is not trivial.
  ~Immortal() {}  // NOLINT(modernize-use-equals-default)
  T value;
};

}  // namespace

FT_HANDLE PortRegistry::Add(std::shared_ptr<SerialPort> port) {
  std::lock_guard lock(mutex_);
  const std::uintptr_t id = nextId_++;
  ports_.emplace(id, std::move(port));
  return reinterpret_cast<FT_HANDLE>(id);
}

std::shared_ptr<SerialPort> PortRegistry::Find(FT_HANDLE handle) const {
  std::lock_guard lock(mutex_);
  const auto found = ports_.find(IdOf(handle));
  return found == ports_.end() ? nullptr : found->second;
}

std::shared_ptr<SerialPort> PortRegistry::Remove(FT_HANDLE handle) {
  std::lock_guard lock(mutex_);
  const auto found = ports_.find(IdOf(handle));
  if (found == ports_.end()) return nullptr;
  std::shared_ptr<SerialPort> port = std::move(found->second);
  ports_.erase(found);
  return port;
}

PortRegistry& Registry() {
  static Immortal<PortRegistry> registry;
  return registry.value;
}

}  // namespace dovra::ftd2xx
