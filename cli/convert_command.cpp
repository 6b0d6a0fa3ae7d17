// SPDX-License-Identifier: MIT
// Converts a saved image without touching the output unless the whole CSV could be written.
#include "convert_command.h"

#include <CLI/CLI.hpp>

#include "console.h"
#include "dovra/cli.h"
#include "dovra/csv_export.h"
#include "dovra/image_file.h"
#include "dovra/memory_image.h"
#include "dovra/replacing_file.h"
#include "stop_signals.h"

namespace dovra {

void AddConvertCommand(CLI::App& app, ConvertOptions& options) {
  const std::string size = std::to_string(kImageSize);
  CLI::App* convert = app.add_subcommand(
      "convert", "Write the CSV file for a saved " + size + "-byte logger memory image.");
  convert->add_option("IMAGE", options.image, "the saved memory image (exactly " + size + " bytes)")
      ->required();
  convert->add_option("CSV", options.csv, "the CSV file to write, or - for standard output")
      ->required();
}

int RunConvert(const ConvertOptions& options) {
  // Checked before the image is read: writing the CSV over it would destroy the only copy.
  if (Status separate =
          CheckSeparateFiles({{PathFromNativeBytes(options.image), "the memory image"},
                              {PathFromNativeBytes(options.csv), "the CSV file"}});
      !separate) {
    Say(separate.message());
    return kExitBadUsage;
  }
  std::unique_ptr<StopSignals> stopSignals = InstallStopSignals();  // also for a FIFO as the image
  if (!stopSignals) return kExitOutputFailed;
  Result<MemoryImage> image = ReadImageFile(options.image);
  if (!image) {
    Say(image.message());
    return OutputStopRequested() ? kExitCancelled : kExitBadUsage;
  }
  const Status written = ExportCsvFile(*image, PathFromNativeBytes(options.csv));
  stopSignals.reset();  // before the message: a broken pipe while saying it is no cancel
  if (!written) {
    Say(written.message());
    return OutputStopRequested() ? kExitCancelled : kExitOutputFailed;
  }
  return kExitWritten;
}

}  // namespace dovra
