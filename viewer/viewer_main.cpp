// SPDX-License-Identifier: MIT
// The viewer's command line: FILE opens a window on it; --pdf and --png write without one;
// without a FILE the history of nights opens (--store names another one).
#include "dovra/viewer_main.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "dovra/chart_layout.h"
#include "dovra/history_report.h"
#include "dovra/history_window.h"
#include "dovra/qt_history_setting.h"
#include "dovra/qt_icon.h"
#include "dovra/qt_language.h"
#include "dovra/replacing_file.h"
#include "dovra/report.h"
#include "dovra/report_dialog.h"
#include "dovra/store.h"
#include "dovra/store_place_dialog.h"
#include "dovra/viewer_texts.h"
#include "dovra/viewer_window.h"
#include "window_parts.h"

namespace dovra::view {

namespace {

// A report, a picture or the help needs no display: such a run uses the offscreen platform
// unless the caller chose one.
bool RunsWithoutWindow(int argc, char** argv) {
  // Reads argv by hand because the answer is needed before QApplication exists, and the option
  // parser runs only after that. Index 0 is the program's name.
  for (int i = 1; i < argc; ++i) {
    for (const char* option : {"--pdf", "--png", "--help", "-h", "--help-all", "--version", "-v"}) {
      const std::size_t n = std::strlen(option);
      // The character after the match must end the argument or start a value: "--pdf" and
      // "--pdf=a.pdf" count, "--pdfx" does not. Reading argv[i][n] stays inside the string, since
      // the first n characters have just matched.
      if (std::strncmp(argv[i], option, n) == 0 && (argv[i][n] == '\0' || argv[i][n] == '=')) {
        return true;
      }
    }
  }
  return false;
}

// On standard error, with every control character that a name or a file may bring (an escape
// sequence's start above all) shown as \xHH instead of sent to the terminal.
void Complain(const QString& text) {
  QString shown;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u < 0x20 && u != '\n' && u != '\t') || (u >= 0x7F && u <= 0x9F)) {
      shown += QStringLiteral("\\x") +
               QString::number(static_cast<unsigned>(u), 16).toUpper().rightJustified(2, u'0');
    } else {
      shown += c;
    }
  }
  std::fprintf(stderr, "dovra-view: %s\n", shown.toLocal8Bit().constData());
}

// The recordings the options choose (all without --recording), or a message.
Result<std::vector<std::size_t>> ChosenRecordings(const Texts& texts, const NightView& night,
                                                  const QString& option, const QString& file) {
  const std::size_t count = night.recordings.size();
  // Checked before the option is read, so a night without recordings fails even with a number
  // given. A successful result therefore holds at least one index, which WriteWithoutWindow relies
  // on when it calls front().
  if (count == 0) return Error{Text(texts, TextId::kViewNoRecordings).arg(file).toStdString()};
  std::vector<std::size_t> chosen;
  if (option.isEmpty()) {
    for (std::size_t i = 0; i < count; ++i) chosen.push_back(i);
    return chosen;
  }
  bool number = false;
  // The user counts from 1, the result from 0: with three recordings "3" becomes index 2, while
  // "0", "4" and "two" are refused. Ruling out 0 first also keeps n - 1 from wrapping round.
  const qulonglong n = option.toULongLong(&number);
  if (!number || n < 1 || n > count) {
    return Error{
        Text(texts, TextId::kViewRecordingOutOfRange).arg(option, file).arg(count).toStdString()};
  }
  chosen.push_back(static_cast<std::size_t>(n - 1));
  return chosen;
}

// The report's patient, referrer and nights from the command line; a message for bad usage.
Result<ReportInput> ReportInputFrom(const NightView& night, const QCommandLineParser& options,
                                    const std::vector<std::size_t>& chosen) {
  Result<ReportInput> head = ReportHeadFrom(options, Patient{});
  if (!head) return head;
  ReportInput input = std::move(*head);
  for (std::size_t i : chosen) {
    // Each chosen recording brings its sleep period, once however many of its pieces are named.
    for (ReportNight& n : ReportNights(*night.night, night.source.toStdString(), i + 1)) {
      const bool known = std::any_of(input.nights.begin(), input.nights.end(), [&](const auto& o) {
        return o.First().index == n.First().index;
      });
      if (!known) input.nights.push_back(std::move(n));
    }
  }
  return input;
}

int WriteWithoutWindow(const Texts& texts, const NightView& night,
                       const QCommandLineParser& options, const ReportInfo& info,
                       const QString& file) {
  // Wrong recordings, clashing files and bad report options all end the run with kExitUsage before
  // the first write; a save that fails gives kExitOutput. The report is written before the
  // picture, so a failing picture leaves a finished report behind.
  const auto chosen =
      ChosenRecordings(texts, night, options.value(QStringLiteral("recording")), file);
  if (!chosen) {
    Complain(QString::fromStdString(chosen.message()));
    return kExitUsage;
  }
  // Before anything is written: neither output may be the night it is made from, nor the other.
  std::vector<FileRole> files{{PathOf(file), "the night"}};
  if (options.isSet(QStringLiteral("pdf"))) {
    files.push_back({PathOf(options.value(QStringLiteral("pdf"))), "the report"});
  }
  if (options.isSet(QStringLiteral("png"))) {
    files.push_back({PathOf(options.value(QStringLiteral("png"))), "the picture"});
  }
  if (Status separate = CheckSeparateFiles(files); !separate) {
    Complain(QString::fromStdString(separate.message()));
    return kExitUsage;
  }
  if (options.isSet(QStringLiteral("pdf"))) {
    const Result<ReportInput> input = ReportInputFrom(night, options, *chosen);
    if (!input) {
      Complain(QString::fromStdString(input.message()));
      return kExitUsage;
    }
    const Status saved =
        SaveReport(texts, *input, info, PathOf(options.value(QStringLiteral("pdf"))));
    if (!saved) {
      Complain(QString::fromStdString(saved.message()));
      return kExitOutput;
    }
  }
  if (options.isSet(QStringLiteral("png"))) {
    // The picture shows one recording only: without --recording that is the first, even though the
    // report then covers all of them. It spans the whole recording, as there is no zoomed view to
    // follow here.
    const ChartData& chart = night.recordings[chosen->front()].chart;
    const Status saved = SaveChartPicture(texts, chart, WholeRecording(chart), QSize(1600, 900),
                                          PathOf(options.value(QStringLiteral("png"))),
                                          PictureCaption(texts, night, chosen->front()));
    if (!saved) {
      Complain(QString::fromStdString(saved.message()));
      return kExitOutput;
    }
  }
  return kExitOk;
}

// --recording chooses in a FILE; --store, --from and --to in the history: a message naming what
// does not fit the source given, or nothing.
QString OptionsOfTheOtherSource(const QCommandLineParser& options, bool file) {
  const QStringList names = file ? QStringList{QStringLiteral("store"), QStringLiteral("from"),
                                               QStringLiteral("to"), QStringLiteral("person")}
                                 : QStringList{QStringLiteral("recording")};
  for (const QString& name : names) {
    if (options.isSet(name)) {
      return file ? QStringLiteral("--%1 chooses in the history: give it without a FILE").arg(name)
                  : QStringLiteral("--%1 chooses in a FILE").arg(name);
    }
  }
  return {};
}

// The window reads the history, and opens it for a change only when one is asked for (an import,
// a removal). The default history (or DOVRA_STORE's) is made on the first start; one named with
// --store or by the desktop's setting must be there (a mistyped name, or a file on a disk that
// is not mounted, makes no empty history).
Result<Store> OpenHistory(const QString& option, const std::filesystem::path& setting) {
  Result<std::filesystem::path> path = HistoryPath(option, setting);
  if (!path) return path.error();
  const bool named = !option.isEmpty() || (!setting.empty() && !StoreNamedByEnvironment());
  std::error_code error;
  if (!named && !std::filesystem::exists(*path, error)) return Store::Open(*path);
  return Store::OpenToRead(*path);
}

// The history where the desktop's setting names it, and where it cannot be opened there (a
// server that is down, a disk that is not mounted), the place dialog with the reason, since a
// desktop user sees no standard error: another place chosen is tried and kept once it opens.
// The first failure when the user cancels, or where --store or DOVRA_STORE named the place.
Result<Store> OpenHistoryOrChooseAgain(const Texts& texts, const QString& option,
                                       std::filesystem::path setting) {
  Result<Store> first = OpenHistory(option, setting);
  if (first || !option.isEmpty() || setting.empty() || StoreNamedByEnvironment()) return first;
  Result<Store> store = first.error();
  while (!store) {
    StorePlaceDialog dialog(texts, setting, setting, false);
    dialog.ShowProblem(Text(texts, TextId::kViewStorePlaceNotOpenedAtStart)
                           .arg(QString::fromStdString(store.message())));
    if (dialog.exec() != QDialog::Accepted) return first;
    setting = dialog.Value();
    store = OpenHistory(option, setting);
  }
  SetHistoryStoreSetting(setting);
  return store;
}

// The command line's options, in the order --help lists them.
void AddOptions(QCommandLineParser& options, const Texts& texts) {
  options.setApplicationDescription(Text(texts, TextId::kViewUsageDescription));
  options.addHelpOption();
  options.addVersionOption();
  options.addPositionalArgument(QStringLiteral("FILE"),
                                QStringLiteral("DOVRA_memory.csv | image.bin"),
                                QStringLiteral("[FILE]"));
  options.addOption(
      {QStringLiteral("pdf"), Text(texts, TextId::kViewOptionPdf), QStringLiteral("FILE.pdf")});
  options.addOption(
      {QStringLiteral("png"), Text(texts, TextId::kViewOptionPng), QStringLiteral("FILE.png")});
  options.addOption({QStringLiteral("recording"), Text(texts, TextId::kViewOptionRecording),
                     QStringLiteral("N")});
  options.addOption(
      {QStringLiteral("patient"), Text(texts, TextId::kViewOptionPatient), QStringLiteral("NAME")});
  options.addOption(
      {QStringLiteral("born"), Text(texts, TextId::kViewOptionBorn), QStringLiteral("YYYY-MM-DD")});
  options.addOption({QStringLiteral("patient-id"), Text(texts, TextId::kViewOptionPatientId),
                     QStringLiteral("ID")});
  options.addOption({QStringLiteral("referrer"), Text(texts, TextId::kViewOptionReferrer),
                     QStringLiteral("TEXT")});
  options.addOption({QStringLiteral("events"), Text(texts, TextId::kViewOptionEvents)});
  options.addOption(
      {QStringLiteral("store"), Text(texts, TextId::kViewOptionStore), QStringLiteral("FILE")});
  options.addOption(
      {QStringLiteral("night"), Text(texts, TextId::kViewOptionNight), QStringLiteral("ID")});
  options.addOption(
      {QStringLiteral("from"), Text(texts, TextId::kViewOptionFrom), QStringLiteral("YYYY-MM-DD")});
  options.addOption(
      {QStringLiteral("to"), Text(texts, TextId::kViewOptionTo), QStringLiteral("YYYY-MM-DD")});
  options.addOption(
      {QStringLiteral("person"), Text(texts, TextId::kViewOptionPerson), QStringLiteral("N")});
}

// The history of nights in its window, until the program ends; nothing where the history
// cannot be opened (said on standard error).
std::optional<int> RunHistoryWindow(const Texts& texts, const QCommandLineParser& options,
                                    const ReportInfo& info, const std::filesystem::path& setting) {
  Result<Store> store =
      OpenHistoryOrChooseAgain(texts, options.value(QStringLiteral("store")), setting);
  if (!store) {
    Complain(QString::fromStdString(store.message()));
    return std::nullopt;
  }
  HistoryWindow history(texts, std::move(*store), info);
  if (options.isSet(QStringLiteral("person"))) {
    if (Status chosen = history.ChoosePerson(options.value(QStringLiteral("person")).toLongLong());
        !chosen) {
      Complain(QString::fromStdString(chosen.message()));
      return kExitUsage;
    }
  }
  history.show();
  if (options.isSet(QStringLiteral("night"))) {
    history.ChooseNight(options.value(QStringLiteral("night")).toLongLong());
  }
  return QApplication::exec();
}

}  // namespace

int ViewerMain(int argc, char** argv, const char* version) {
  if (RunsWithoutWindow(argc, argv) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  const bool namesApart = KeepArgumentBytes(argc, argv);  // before Qt takes its own options out
  QApplication app(argc, argv);
  const Texts texts(LanguageFromEnvironment());
  SetFileMessageLanguage(texts.language());
  QApplication::setApplicationName(Text(texts, TextId::kViewProgramName));
  QApplication::setApplicationVersion(QString::fromLatin1(version));
  QApplication::setDesktopFileName(QStringLiteral("dovra-view"));
  QApplication::setWindowIcon(ProgramIcon(QStringLiteral("dovra-view")));
  QTranslator translator;
  InstallQtTranslations(app, translator, texts.language());

  QCommandLineParser options;
  AddOptions(options, texts);
  options.process(app);  // --help, --version and unknown options end here
  if (!namesApart) {
    Complain(QStringLiteral(
        "two names that are not UTF-8 read as one text here, so which file is which cannot be "
        "told: rename one of them"));
    return kExitUsage;
  }

  const ReportInfo info{QString::fromLatin1(version), MethodText(texts)};
  // Where the history is kept, as the desktop's setting says (DOVRA_STORE and --store come
  // first).
  const std::filesystem::path setting = HistoryStoreSetting();
  const QStringList files = options.positionalArguments();
  const bool headless =
      options.isSet(QStringLiteral("pdf")) || options.isSet(QStringLiteral("png"));
  const QString misplaced =
      headless ? OptionsOfTheOtherSource(options, !files.isEmpty()) : QString();
  if (!misplaced.isEmpty()) {
    Complain(misplaced);
    return kExitUsage;
  }
  // A report without a FILE: the history's nights.
  if (headless && files.isEmpty() && !options.isSet(QStringLiteral("png"))) {
    return WriteHistoryReport(texts, options, info, setting);
  }
  if (files.size() > 1 || (headless && files.size() != 1)) {
    Complain(files.size() > 1 ? QStringLiteral("one FILE at most")
                              : QStringLiteral("--png needs one FILE"));
    return kExitUsage;
  }
  if (headless) {
    const Result<NightView> night = OpenNightFile(texts, PathOf(files.front()));
    if (!night) {
      Complain(QString::fromStdString(night.message()));
      return kExitUsage;
    }
    return WriteWithoutWindow(texts, *night, options, info, files.front());
  }

  // Without a file: the history of nights, or the empty viewer where it cannot be opened.
  if (files.isEmpty()) {
    if (const std::optional<int> ended = RunHistoryWindow(texts, options, info, setting))
      return *ended;
  }
  ViewerWindow window(texts, info);
  window.show();
  if (!files.isEmpty()) {
    const std::filesystem::path path = PathOf(files.front());
    QMetaObject::invokeMethod(
        &window, [&window, path] { window.OpenAndTell(path); }, Qt::QueuedConnection);
  }
  return QApplication::exec();
}

}  // namespace dovra::view
