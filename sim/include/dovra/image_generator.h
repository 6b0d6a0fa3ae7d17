// Makes realistic logger memories for the simulator, the demo, tests and benchmarks: several
// closed recordings, status records, a newest open recording, a wrapped ring and its markers.
#pragma once

#include <cstdint>

#include "dovra/memory_image.h"

namespace dovra {

// The same seed gives the same image on every platform.
MemoryImage GenerateLoggerImage(std::uint32_t seed);

}  // namespace dovra
