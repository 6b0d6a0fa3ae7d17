// SPDX-License-Identifier: MIT
// The report's head from the command line (the patient, the referrer, the events), and the
// report of the history's nights without a window: `dovra-view [--store FILE] --pdf OUT.pdf
// [--from DATE] [--to DATE]`.
#pragma once

#include <QCommandLineParser>

#include "dovra/night_report.h"
#include "dovra/report.h"
#include "dovra/store.h"

namespace dovra::view {

// A report without nights: the patient as `known` (the store's person, or nobody) where the
// command line does not name it, field by field (--patient, --born, --patient-id win, even
// when empty); the referrer from --referrer or the setting; today's date; --events. A message
// for a --born that is not a date.
Result<ReportInput> ReportHeadFrom(const QCommandLineParser& options, const Patient& known);

// The nights of --from through --to (night dates, both included; open ends take all), a message
// for a date that is not one.
Result<NightRange> NightRangeFrom(const QCommandLineParser& options);

// Whether `target` is the store's file or one of SQLite's files beside it: a report never
// replaces the history it is made from.
bool IsPartOfStore(const std::filesystem::path& target, const std::filesystem::path& store);

// The store that --store names, else DOVRA_STORE's, else the one the desktop's `setting` names
// (empty: none), else the default one.
Result<std::filesystem::path> HistoryPath(const QString& storeOption,
                                          const std::filesystem::path& setting);

// Writes the report of the chosen store's nights in the chosen range to --pdf; the exit status,
// with the message on stderr. A store that is not there is not made for it.
int WriteHistoryReport(const Texts& texts, const QCommandLineParser& options,
                       const ReportInfo& info, const std::filesystem::path& setting);

}  // namespace dovra::view
