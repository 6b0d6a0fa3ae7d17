// Raw writes to standard output, beside the saved-image helpers the commands share.
#pragma once

#include <string>

#include "dovra/image_file.h"

namespace dovra {

bool WriteToStdout(const std::string& bytes);

}  // namespace dovra
