// SPDX-License-Identifier: MIT
// The report's head from the command line, and the history's report without a window.
#include "dovra/history_report.h"

#include <cstdio>
#include <system_error>

#include "dovra/replacing_file.h"
#include "dovra/report_dialog.h"
#include "dovra/store_report.h"
#include "dovra/viewer_main.h"
#include "dovra/viewer_texts.h"
#include "window_parts.h"

namespace dovra::view {

namespace {

// Goes through QString so that UTF-8 text reaches the console in the local encoding.
void Complain(const std::string& text) {
  std::fprintf(stderr, "dovra-view: %s\n", QString::fromStdString(text).toLocal8Bit().constData());
}

// An option that was not given succeeds with an empty date; only one that was given and cannot be
// read is an error, with the option's name put in front of the parser's message.
Result<std::optional<std::chrono::year_month_day>> DateOption(const QCommandLineParser& options,
                                                              const QString& name) {
  if (!options.isSet(name)) return std::optional<std::chrono::year_month_day>();
  const auto date = ParseIsoDate(options.value(name).toStdString());
  if (!date) return Error{"--" + name.toStdString() + ": " + date.message()};
  return std::optional<std::chrono::year_month_day>(*date);
}

QString RangeEnd(const Texts& texts, const std::optional<std::chrono::year_month_day>& date) {
  return date ? QString::fromStdString(FormatIsoDate(*date)) : Text(texts, TextId::kViewNoValue);
}

}  // namespace

// Files are compared by identity, not by spelling, so another path or a link to the same file
// matches too. The suffixes are those of the files SQLite keeps beside a database; the empty one
// stands for the database itself.
bool IsPartOfStore(const std::filesystem::path& target, const std::filesystem::path& store) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::path part = store;
    part += suffix;
    std::error_code error;
    // With the error code, a file that does not exist makes this false instead of throwing, so a
    // new target passes.
    if (std::filesystem::equivalent(target, part, error)) return true;
  }
  return false;
}

// Starts from the known patient and replaces only the fields whose options were given. An option
// given with an empty value clears its field, which is why isSet is asked and not whether the
// value is empty.
Result<ReportInput> ReportHeadFrom(const QCommandLineParser& options, const Patient& known) {
  ReportInput input;
  input.patient = known;
  if (options.isSet(QStringLiteral("patient"))) {
    input.patient.name = options.value(QStringLiteral("patient")).toStdString();
  }
  if (options.isSet(QStringLiteral("patient-id"))) {
    input.patient.id = options.value(QStringLiteral("patient-id")).toStdString();
  }
  if (options.isSet(QStringLiteral("born"))) {
    const QString born = options.value(QStringLiteral("born"));
    // Cleared before the value is looked at, so that an empty birth date removes the known one
    // without going to the date parser, which would have to make a date of it.
    input.patient.born.reset();
    if (!born.isEmpty()) {
      Result<std::optional<std::chrono::year_month_day>> date =
          DateOption(options, QStringLiteral("born"));
      if (!date) return date.error();
      input.patient.born = *date;
    }
  }
  input.referrer =
      (options.isSet(QStringLiteral("referrer")) ? options.value(QStringLiteral("referrer"))
                                                 : StoredReferrer())
          .toStdString();
  input.reportDate = Today();
  input.events = options.isSet(QStringLiteral("events"));
  return input;
}

// An end that was not given stays empty in the range. The two dates are not compared with each
// other here, and the person is left for the caller to fill in.
Result<NightRange> NightRangeFrom(const QCommandLineParser& options) {
  NightRange range;
  Result<std::optional<std::chrono::year_month_day>> from =
      DateOption(options, QStringLiteral("from"));
  if (!from) return from.error();
  Result<std::optional<std::chrono::year_month_day>> to = DateOption(options, QStringLiteral("to"));
  if (!to) return to.error();
  range.from = *from;
  range.to = *to;
  return range;
}

Result<std::filesystem::path> HistoryPath(const QString& storeOption,
                                          const std::filesystem::path& setting) {
  if (!storeOption.isEmpty()) return PathOf(storeOption);
  return StorePathFor(setting);
}

// Each step needs the one before: range, store, person, head, nights, target. A failure in any of
// them ends with kExitUsage before the report is written; kExitOutput is left for SaveReport
// itself.
int WriteHistoryReport(const Texts& texts, const QCommandLineParser& options,
                       const ReportInfo& info, const std::filesystem::path& setting) {
  const Result<NightRange> range = NightRangeFrom(options);
  if (!range) {
    Complain(range.message());
    return kExitUsage;
  }
  const Result<std::filesystem::path> path =
      HistoryPath(options.value(QStringLiteral("store")), setting);
  if (!path) {
    Complain(path.message());
    return kExitUsage;
  }
  std::error_code error;
  // Asked before opening so that a wrong path gets a plain message; a lookup that fails counts as
  // not there.
  if (!std::filesystem::exists(*path, error)) {
    Complain(PathText(*path) + ": there is no history of nights here");
    return kExitUsage;
  }
  Result<Store> opened = Store::OpenToRead(*path);
  if (!opened) {
    Complain(opened.message());
    return kExitUsage;
  }
  Store& store = *opened;
  NightRange chosen = *range;
  // The option wins over the person chosen in the store. Text that is not a whole number, an empty
  // value included, is refused and not read as 0.
  if (options.isSet(QStringLiteral("person"))) {
    bool number = false;
    chosen.person = options.value(QStringLiteral("person")).toLongLong(&number);
    if (!number) {
      Complain("--person: " + options.value(QStringLiteral("person")).toStdString() +
               " is not a person's number");
      return kExitUsage;
    }
  } else if (Result<std::int64_t> last = store.ChosenPerson(); last) {
    chosen.person = *last;
  }
  Result<Person> person = store.PersonByNumber(chosen.person.value_or(1));
  if (!person) {
    Complain(person.message());
    return kExitUsage;
  }
  // The person's stored details are the starting point, and the command line may override each of
  // them for this report.
  Result<ReportInput> input = ReportHeadFrom(options, PatientOf(*person));
  if (!input) {
    Complain(input.message());
    return kExitUsage;
  }
  Result<std::vector<StoredNight>> nights = store.Nights(chosen);
  if (!nights) {
    Complain(nights.message());
    return kExitUsage;
  }
  // No nights in the range is a failure with a message naming both ends, not an empty report.
  if (nights->empty()) {
    Complain(Text(texts, TextId::kViewNoNightsInRange)
                 .arg(QString::fromStdString(store.Name()), RangeEnd(texts, range->from),
                      RangeEnd(texts, range->to))
                 .toStdString());
    return kExitUsage;
  }
  // The nights are moved into the input; `nights` must not be read after this.
  input->nights = ReportNightsOf(std::move(*nights), store.Path());
  const std::filesystem::path target = PathOf(options.value(QStringLiteral("pdf")));
  // Has to come before SaveReport, as the target could otherwise be the very database the nights
  // came from.
  if (IsPartOfStore(target, store.Path())) {
    Complain(PathText(target) + ": this is the history the report is made from; name another file");
    return kExitUsage;
  }
  if (const Status saved = SaveReport(texts, *input, info, target); !saved) {
    Complain(saved.message());
    return kExitOutput;
  }
  return kExitOk;
}

}  // namespace dovra::view
