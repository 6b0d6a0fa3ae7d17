// The viewer's table of texts. Placeholders are QString::arg's %1, %2, ...
#include "dovra/viewer_texts.h"

#include <QLocale>
#include <array>
#include <cstdlib>
#include <cstring>

namespace dovra::view {

namespace {

struct Entry {
  Tx id;
  const char* en;
  const char* ja;
};

constexpr Entry kTable[] = {
    {Tx::kProgramName, "DOVRA Viewer", "DOVRA Viewer"},
    {Tx::kMenuFile, "&File", "ファイル(&F)"},
    {Tx::kMenuView, "&View", "表示(&V)"},
    {Tx::kMenuHelp, "&Help", "ヘルプ(&H)"},
    {Tx::kOpen, "&Open...", "開く(&O)..."},
    {Tx::kSaveReport, "Save &report (PDF)...", "レポートを保存 (PDF)(&R)..."},
    {Tx::kSavePicture, "Save &picture (PNG)...", "画像を保存 (PNG)(&P)..."},
    {Tx::kExportEdf, "Export &EDF...", "EDF に書き出す(&E)..."},
    {Tx::kExportOscar, "Export for &OSCAR...", "OSCAR 用に書き出す(&S)..."},
    {Tx::kExportTimeline, "Export &timeline CSV...", "時刻付き CSV に書き出す(&T)..."},
    {Tx::kQuit, "&Quit", "終了(&Q)"},
    {Tx::kZoomIn, "Zoom &in", "拡大(&I)"},
    {Tx::kZoomOut, "Zoom &out", "縮小(&O)"},
    {Tx::kZoomAll, "&Whole recording", "記録全体(&W)"},
    {Tx::kAbout, "&About DOVRA Viewer", "DOVRA Viewer について(&A)"},
    {Tx::kOpenTitle, "Open a recording", "記録を開く"},
    {Tx::kOpenFilter, "Logger files (*.csv *.bin);;All files (*)",
     "ロガーのファイル (*.csv *.bin);;すべてのファイル (*)"},
    {Tx::kPdfFilter, "PDF report (*.pdf)", "PDF レポート (*.pdf)"},
    {Tx::kPngFilter, "PNG picture (*.png)", "PNG 画像 (*.png)"},
    {Tx::kCsvFilter, "CSV file (*.csv)", "CSV ファイル (*.csv)"},
    {Tx::kChooseFolder, "Choose the folder for the files", "書き出し先のフォルダーを選択"},
    {Tx::kDropHint,
     "Open a CSV file written by DOVRA Reader or a saved memory image\n"
     "(File > Open, or drop it here).",
     "DOVRA Reader が書き出した CSV ファイルか、保存したメモリーイメージを開いてください\n"
     "(ファイル > 開く、またはここにドロップ)。"},
    {Tx::kColumnRecording, "#", "#"},
    {Tx::kColumnStart, "Start", "開始"},
    {Tx::kColumnLength, "Length", "長さ"},
    {Tx::kColumnInterval, "Interval", "間隔"},
    {Tx::kColumnOdi3, "ODI3", "ODI3"},
    {Tx::kColumnT90, "T90", "T90"},
    {Tx::kColumnSpo2Min, "SpO2 min", "SpO2 最低"},
    {Tx::kSpo2Axis, "SpO2 (%)", "SpO2 (%)"},
    {Tx::kPulseAxis, "Pulse (/min)", "脈拍 (/分)"},
    {Tx::kClockAxis, "Clock time (logger's clock)", "時刻 (ロガーの時計)"},
    {Tx::kRelativeAxis, "Time since the first record (h:mm) - this recording has no clock times",
     "最初の記録からの経過時間 (時:分) - この記録には時刻がありません"},
    {Tx::kRecordAxis, "Record number - this recording has no record interval",
     "記録番号 - この記録には記録間隔がありません"},
    {Tx::kNoClockNote, "No clock times: drawn on time since the first record.",
     "時刻なし: 最初の記録からの経過時間で表示しています。"},
    {Tx::kNoIntervalNote, "No record interval: drawn on record numbers; no time-based figures.",
     "記録間隔なし: 記録番号で表示しています。時間に基づく値はありません。"},
    {Tx::kLegendSpo2, "SpO2", "SpO2"},
    {Tx::kLegend90, "90%", "90%"},
    {Tx::kLegendEvent, "desaturation (%1%)", "酸素飽和度低下 (%1%)"},
    {Tx::kFingerOff, "finger off", "指外れ"},
    {Tx::kNotCalculated, "not calculated", "算出不能"},
    {Tx::kProbeDisconnected, "probe disconnected", "プローブ外れ"},
    {Tx::kFigureStart, "Start", "開始"},
    {Tx::kFigureEnd, "End", "終了"},
    {Tx::kFigureRecords, "Records", "記録数"},
    {Tx::kFigureInterval, "Record interval", "記録間隔"},
    {Tx::kFigureValidTime, "Valid SpO2 time", "有効な SpO2 の時間"},
    {Tx::kFigureSpo2Mean, "SpO2 mean", "SpO2 平均"},
    {Tx::kFigureSpo2Min, "SpO2 minimum", "SpO2 最低"},
    {Tx::kFigureT90, "T90 (SpO2 below 90%)", "T90 (SpO2 90% 未満)"},
    {Tx::kFigureOdi3, "ODI3 (3% desaturations)", "ODI3 (3% 低下)"},
    {Tx::kFigureOdi4, "ODI4 (4% desaturations)", "ODI4 (4% 低下)"},
    {Tx::kFigurePulseMean, "Pulse mean", "脈拍 平均"},
    {Tx::kFigurePulseRange, "Pulse minimum - maximum", "脈拍 最低 - 最高"},
    {Tx::kFigureFingerOff, "Finger-off records", "指外れの記録"},
    {Tx::kFigureNotCalculated, "Not-calculated records", "算出不能の記録"},
    {Tx::kFigureProbeDisconnected, "Probe-disconnected records", "プローブ未接続の記録"},
    {Tx::kNoValue, "-", "-"},
    {Tx::kReportTitle, "Overnight oximetry", "夜間パルスオキシメトリー"},
    {Tx::kReportModel, "Logger model", "ロガーの機種"},
    {Tx::kReportRecording, "Recording %1 of %2", "記録 %1 / %2"},
    {Tx::kReportHistogram, "Time per SpO2 band (share of valid SpO2 time)",
     "SpO2 の範囲ごとの時間 (有効な時間に対する割合)"},
    {Tx::kReportSource, "Source file", "元のファイル"},
    {Tx::kReportVersion, "DOVRA Viewer %1", "DOVRA Viewer %1"},
    {Tx::kReportPage, "page %1 of %2", "%1 / %2 ページ"},
    {Tx::kMethod,
     "Method: samples with SpO2 %1-%2 are valid. Desaturations with d = 3 (ODI3) and 4 (ODI4): "
     "the baseline of a valid sample is the highest valid SpO2 in the %3 s before it; a sample "
     "at or below baseline - d starts an event with that baseline as its reference B; it ends "
     "at the first later valid sample above B - d, or at the recording's end; events shorter "
     "than %4 s do not count. ODI = events per hour of valid SpO2 time. T90 = time with valid "
     "SpO2 below %5%. Each record stands for one record interval.",
     "方法: SpO2 が %1-%2 のサンプルを有効とする。酸素飽和度低下 (d = 3 で ODI3、4 で ODI4): "
     "有効なサンプルの基準値は、その直前 %3 秒間の有効な SpO2 の最高値。基準値 - d "
     "以下のサンプルで低下が始まり、その基準値を参照値 B とする。B - d を上回る最初の有効な"
     "サンプル、または記録の終わりで終了する。%4 秒未満のものは数えない。ODI = 有効な SpO2 "
     "の時間 1 時間あたりの回数。T90 = 有効な SpO2 が %5% 未満の時間。各記録は記録間隔 1 "
     "つ分の時間とする。"},
    {Tx::kSaved, "Saved %1", "%1 を保存しました"},
    {Tx::kExported, "Written: %1", "書き出しました: %1"},
    {Tx::kCannotOpen, "The file could not be opened.", "ファイルを開けませんでした。"},
    {Tx::kCannotSave, "The file could not be written; nothing was changed.",
     "ファイルを書き込めませんでした。何も変更していません。"},
    {Tx::kNoRecordings, "%1 holds no recording.", "%1 には記録がありません。"},
    {Tx::kNoRecordingSelected, "Select a recording first.", "先に記録を選んでください。"},
    {Tx::kRecordingOutOfRange, "There is no recording %1: %2 holds %3.",
     "記録 %1 はありません: %2 の記録は %3 件です。"},
    {Tx::kSkipped, "Skipped: %1", "書き出さなかったもの: %1"},
    {Tx::kUsageDescription,
     "Shows the recordings of a pulse-oximeter logger (a CSV file written by DOVRA Reader or a "
     "saved memory image) as charts, and writes a one-page-a-recording PDF report.",
     "パルスオキシメーターのロガーの記録 (DOVRA Reader が書き出した CSV "
     "ファイルか保存したメモリーイメージ) をグラフで表示し、記録ごとに 1 ページの PDF "
     "レポートを書き出します。"},
    {Tx::kOptionPdf, "Write the report to FILE.pdf and end, without a window.",
     "レポートを FILE.pdf に書き出して終了します (ウィンドウなし)。"},
    {Tx::kOptionRecording, "Only recording N (counted from 1) in the report or picture.",
     "レポートや画像には記録 N (1 から数える) だけを入れます。"},
    {Tx::kOptionPng, "Write the chart of a recording to FILE.png and end, without a window.",
     "記録のグラフを FILE.png に書き出して終了します (ウィンドウなし)。"},
};

static_assert(std::size(kTable) == static_cast<std::size_t>(Tx::kCount),
              "every text has one entry");

constexpr bool TableInOrder() {
  for (std::size_t i = 0; i < std::size(kTable); ++i) {
    if (static_cast<std::size_t>(kTable[i].id) != i) return false;
  }
  return true;
}
static_assert(TableInOrder(), "the table lists the texts in the order of Tx");

Language g_language = Language::kEnglish;

}  // namespace

Language LanguageFromEnvironment() {
  if (const char* forced = std::getenv("DOVRA_LANG")) {
    if (std::strcmp(forced, "ja") == 0) return Language::kJapanese;
    if (std::strcmp(forced, "en") == 0) return Language::kEnglish;
  }
  const QStringList languages = QLocale::system().uiLanguages();
  if (!languages.isEmpty() && languages.front().startsWith(QLatin1String("ja"))) {
    return Language::kJapanese;
  }
  return Language::kEnglish;
}

void SetLanguage(Language language) {
  g_language = language;
}

Language CurrentLanguage() {
  return g_language;
}

QString Text(Tx id) {
  const Entry& entry = kTable[static_cast<std::size_t>(id)];
  return QString::fromUtf8(g_language == Language::kJapanese ? entry.ja : entry.en);
}

}  // namespace dovra::view
