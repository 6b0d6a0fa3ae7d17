// SPDX-License-Identifier: MIT
// Reads the night once, then prints its summary or writes the files asked for; every file is
// complete under its name or not there, and every recording left out is named.
#include "night_commands.h"

#include <CLI/CLI.hpp>
#include <cerrno>

#include "console.h"
#include "dovra/cli.h"
#include "dovra/memory_image.h"
#include "dovra/night.h"
#include "dovra/night_export.h"
#include "dovra/night_summary.h"
#include "dovra/replacing_file.h"
#include "edf_output.h"
#include "stop_signals.h"
#include "terminal_text.h"

namespace dovra {

namespace {

std::string InputHelp() {
  return "a saved " + std::to_string(kImageSize) +
         "-byte memory image, or a CSV file written by DOVRA Reader (told apart by their content)";
}

Result<Night> ReadInput(const std::string& input) {
  return ReadNight(PathFromNativeBytes(input));
}

// The exit status of an input that could not be read: a stop that ended the wait for a FIFO
// is a cancel.
int ReadFailure(const Error& error) {
  Say(error.message);
  return OutputStopRequested() ? kExitCancelled : kExitBadUsage;
}

void Report(const char* what, const Result<ExportReport>& report) {
  for (const auto& path : report->written) {
    Tell(std::string(what) + ": wrote " + PathText(path));
  }
  for (const std::string& skipped : report->skipped) {
    Say(std::string(what) + ": skipped " + skipped);
  }
  if (report->written.empty()) Say(std::string(what) + ": no file written");
}

}  // namespace

void AddSummaryCommand(CLI::App& app, SummaryOptions& options) {
  CLI::App* summary = app.add_subcommand(
      "summary", "Print the figures of every recording: SpO2, T90, ODI3/ODI4, pulse, status.");
  summary->add_option("INPUT", options.input, InputHelp())->required();
  summary->add_flag("--json", options.json, "print JSON instead of a table");
}

// Reads the input, summarizes it and prints what `format` makes of the summary: data for
// programs when `data`, else text for a person.
template <typename Format>
int PrintFromSummary(const std::string& input, bool data, Format format) {
  // A FIFO as the input may keep it waiting; a reader of the text that goes away is the broken
  // pipe it always was.
  std::unique_ptr<StopSignals> stopSignals = InstallStopSignals(BrokenPipe::kUntouched);
  if (!stopSignals) return kExitOutputFailed;
  Result<Night> night = ReadInput(input);
  stopSignals.reset();
  if (!night) return ReadFailure(night.error());
  // Checked to the end, so that a full pipe or disk is not missed. Data for programs (JSON, CSV)
  // is the same bytes on every system; a table is text for a person.
  const std::string text = format(Summarize(*night));
  if (!(data ? WriteData(text) : WriteText(stdout, TerminalSafe(text)))) {
    Say(ErrnoError("writing to standard output failed", errno).message);
    return kExitOutputFailed;
  }
  return kExitWritten;
}

int RunSummary(const SummaryOptions& options) {
  return PrintFromSummary(options.input, options.json, [&](const NightSummary& summary) {
    return options.json ? SummaryJson(summary) : SummaryTable(summary);
  });
}

void AddEventsCommand(CLI::App& app, EventsOptions& options) {
  CLI::App* events = app.add_subcommand(
      "events",
      "List the desaturations that ODI3 and ODI4 count and the prolonged ones: start, length, B, "
      "nadir, depth, kind.");
  events->add_option("INPUT", options.input, InputHelp())->required();
  events->add_flag("--csv", options.csv, "print CSV instead of a table");
}

int RunEvents(const EventsOptions& options) {
  return PrintFromSummary(options.input, options.csv, [&](const NightSummary& summary) {
    return options.csv ? EventsCsv(summary) : EventsTable(summary);
  });
}

namespace {
int WriteNightFiles(const Night& night, const NightExportOptions& options,
                    const std::vector<FileRole>& inputs);
}  // namespace

void AddNightExportCommand(CLI::App& app, NightExportOptions& options) {
  CLI::App* exp = app.add_subcommand(
      "export", EdfAvailable()
                    ? "Write the night as a timeline CSV, EDF+ files and/or OSCAR oximetry files."
                    : "Write the night as a timeline CSV and/or OSCAR oximetry files.");
  exp->add_option("INPUT", options.input, InputHelp())->required();
  // At least one output, any of them together.
  CLI::Option_group* outputs = exp->add_option_group("outputs", "at least one of these");
  outputs->add_option("--timeline", options.timeline,
                      "a CSV file with one row a record and its clock time");
  CLI::Option* edf = outputs->add_option(
      "--edf", options.edf, "a folder for one EDF+ file a recording (dovra-YYYYMMDD-HHMMSS.edf)");
  // Not listed where the build cannot write EDF+; given, it is refused by RunNightExport.
  if (!EdfAvailable()) {
    edf->group("");
    exp->footer("EDF+ files (--edf) are in the Linux version only.");
  }
  outputs->add_option("--oscar", options.oscar,
                      "a folder for OSCAR's oximetry import (.dat files, MD300W1 layout)");
  outputs->require_option(1, 0);
}

int RunNightExport(const NightExportOptions& options) {
  // Before any file is written: the other outputs alone are not what was asked for.
  if (!options.edf.empty() && !EdfAvailable()) {
    Say(kEdfMissingMessage);
    return kExitBadUsage;
  }
  std::unique_ptr<StopSignals> stopSignals = InstallStopSignals();
  if (!stopSignals) return kExitOutputFailed;
  Result<Night> night = ReadInput(options.input);
  if (!night) return ReadFailure(night.error());
  // Every file to be written, against the input and each other, before any is written: an EDF+
  // or OSCAR file may be the input or the timeline through a link.
  const std::vector<FileRole> inputs = {{PathFromNativeBytes(options.input), "the night"},
                                        {PathFromNativeBytes(options.timeline), "the timeline"}};
  std::vector<FileRole> others = inputs;
  if (!options.edf.empty()) {
    for (auto& path : EdfFilePaths(*night, PathFromNativeBytes(options.edf))) {
      others.push_back({path, "the EDF file"});
    }
  }
  const std::vector<std::filesystem::path> oscar =
      options.oscar.empty() ? std::vector<std::filesystem::path>()
                            : OscarPaths(*night, PathFromNativeBytes(options.oscar));
  if (Status separate = CheckExportTargets(oscar, "the OSCAR file", others); !separate) {
    Say(separate.message());
    return kExitBadUsage;
  }
  const int status = WriteNightFiles(*night, options, inputs);
  stopSignals.reset();
  return status != kExitWritten && OutputStopRequested() ? kExitCancelled : status;
}

namespace {

int WriteNightFiles(const Night& night, const NightExportOptions& options,
                    const std::vector<FileRole>& inputs) {
  int status = kExitWritten;
  if (!options.timeline.empty()) {
    const auto file = PathFromNativeBytes(options.timeline);
    if (Status written = WriteTimeline(night, file); !written) {
      Say("timeline: " + written.message());
      status = kExitOutputFailed;
    } else {
      Tell("timeline: wrote " + PathText(file));
    }
  }
  const auto exportInto = [&](const char* what, const std::string& folder, auto write) {
    if (folder.empty()) return;
    const Result<ExportReport> report = write(night, PathFromNativeBytes(folder));
    if (!report) {
      Say(std::string(what) + ": " + report.message());
      status = kExitOutputFailed;
      return;
    }
    Report(what, report);
  };
  exportInto("EDF", options.edf, [&](const Night& n, const std::filesystem::path& folder) {
    return ExportEdfFiles(n, folder, inputs);
  });
  exportInto("OSCAR", options.oscar, [&](const Night& n, const std::filesystem::path& folder) {
    // No question: the command line replaces what it was told to.
    return ExportOscar(n, folder, {}, inputs);
  });
  return status;
}

}  // namespace

}  // namespace dovra
