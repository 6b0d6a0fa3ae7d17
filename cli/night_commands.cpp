// SPDX-License-Identifier: MIT
// Reads the night once, then prints its summary or writes the files asked for; every file is
// complete under its name or not there, and every recording left out is named.
#include "night_commands.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "dovra/cli.h"
#include "dovra/memory_image.h"
#include "dovra/night.h"
#include "dovra/night_edf.h"
#include "dovra/night_export.h"
#include "dovra/night_summary.h"
#include "dovra/output_file.h"
#include "stop_signals.h"

namespace dovra {

namespace {

std::string InputHelp() {
  return "a saved " + std::to_string(kImageSize) +
         "-byte memory image, or a CSV file written by DOVRA Reader (told apart by their content)";
}

// Checked to the end, so that a full pipe or disk is not missed.
bool WriteToStdout(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         std::fflush(stdout) == 0;
}

Result<Night> ReadInput(const std::string& input) {
  return ReadNight(PathFromNativeBytes(input));
}

void Report(const char* what, const Result<ExportReport>& report) {
  for (const auto& path : report->written) {
    std::cout << what << ": wrote " << PathText(path) << '\n';
  }
  for (const std::string& skipped : report->skipped) {
    std::cerr << "dovra-cli: " << what << ": skipped " << skipped << '\n';
  }
  if (report->written.empty()) std::cerr << "dovra-cli: " << what << ": no file written\n";
}

}  // namespace

void AddSummaryCommand(CLI::App& app, SummaryOptions& options) {
  CLI::App* summary = app.add_subcommand(
      "summary", "Print the figures of every recording: SpO2, T90, ODI3/ODI4, pulse, status.");
  summary->add_option("INPUT", options.input, InputHelp())->required();
  summary->add_flag("--json", options.json, "print JSON instead of a table");
}

int RunSummary(const SummaryOptions& options) {
  Result<Night> night = ReadInput(options.input);
  if (!night) {
    std::cerr << "dovra-cli: " << night.message() << '\n';
    return kExitBadUsage;
  }
  const NightSummary summary = Summarize(*night);
  const std::string text = options.json ? SummaryJson(summary) : SummaryTable(summary);
  if (!WriteToStdout(text)) {
    std::cerr << "dovra-cli: writing to standard output failed: " << std::strerror(errno) << '\n';
    return kExitOutputFailed;
  }
  return kExitWritten;
}

namespace {
int WriteNightFiles(const Night& night, const NightExportOptions& options);
}  // namespace

void AddNightExportCommand(CLI::App& app, NightExportOptions& options) {
  CLI::App* exp = app.add_subcommand(
      "export", "Write the night as a timeline CSV, EDF+ files and/or OSCAR oximetry files.");
  exp->add_option("INPUT", options.input, InputHelp())->required();
  // At least one output, any of them together.
  CLI::Option_group* outputs = exp->add_option_group("outputs", "at least one of these");
  outputs->add_option("--timeline", options.timeline,
                      "a CSV file with one row a record and its clock time");
  outputs->add_option("--edf", options.edf,
                      "a folder for one EDF+ file a recording (dovra-YYYYMMDD-HHMMSS.edf)");
  outputs->add_option("--oscar", options.oscar,
                      "a folder for OSCAR's oximetry import (.dat files, MD300W1 layout)");
  outputs->require_option(1, 0);
}

int RunNightExport(const NightExportOptions& options) {
  Result<Night> night = ReadInput(options.input);
  if (!night) {
    std::cerr << "dovra-cli: " << night.message() << '\n';
    return kExitBadUsage;
  }
  if (Status separate =
          CheckSeparateFiles({{PathFromNativeBytes(options.input), "the night"},
                              {PathFromNativeBytes(options.timeline), "the timeline"}});
      !separate) {
    std::cerr << "dovra-cli: " << separate.message() << '\n';
    return kExitBadUsage;
  }
  InstallStopSignals(StopWritingOutputs);
  const int status = WriteNightFiles(*night, options);
  RemoveStopSignals();
  return status != kExitWritten && OutputStopRequested() ? kExitCancelled : status;
}

namespace {

int WriteNightFiles(const Night& night, const NightExportOptions& options) {
  int status = kExitWritten;
  if (!options.timeline.empty()) {
    const auto file = PathFromNativeBytes(options.timeline);
    if (Status written = WriteTimeline(night, file); !written) {
      std::cerr << "dovra-cli: timeline: " << written.message() << '\n';
      status = kExitOutputFailed;
    } else {
      std::cout << "timeline: wrote " << PathText(file) << '\n';
    }
  }
  const auto exportInto = [&](const char* what, const std::string& folder, auto write) {
    if (folder.empty()) return;
    const Result<ExportReport> report = write(night, PathFromNativeBytes(folder));
    if (!report) {
      std::cerr << "dovra-cli: " << what << ": " << report.message() << '\n';
      status = kExitOutputFailed;
      return;
    }
    Report(what, report);
  };
  exportInto("EDF", options.edf, ExportEdf);
  exportInto("OSCAR", options.oscar, ExportOscar);
  return status;
}

}  // namespace

}  // namespace dovra
