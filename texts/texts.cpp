// SPDX-License-Identifier: MIT
// The table of texts, and the language choice.
#include "dovra/texts.h"

#include <array>
#include <cctype>
#include <cstring>

namespace dovra {
namespace {

// The Japanese column holds the program's original texts as they always were, the English ones
// among them; the English column says the same for every other user.
constexpr std::array<TextEntry, static_cast<std::size_t>(TextId::kCount)> kTable{{
    {TextId::kOkButton, "OK", "OK"},
    {TextId::kCancelButton, "キャンセル", "Cancel"},
    {TextId::kStatusPlaceholder, "Static", "Static"},
    {TextId::kThreadUnavailable, "Thread is not available", "Thread is not available"},
    {TextId::kTimerUnavailable, "System Timer is not available", "System Timer is not available"},
    // The comma is the full-width one (U+FF0C).
    {TextId::kDeviceMessage, "ケーブルの接続，もしくはドライバーの設定を確認してください",
     "Please check the cable connection or the driver settings."},
    {TextId::kLinkLostStatus, "接続が切れました（{1} / 131072 バイト）",
     "Connection lost after {1} of 131072 bytes"},
    {TextId::kLinkLostMessage,
     "ロガーとの接続が {1} / 131072 バイトの受信後に切れました。{2} は元のままです。",
     "The connection to the logger was lost after {1} of 131072 bytes; {2} was left as it was."},
    {TextId::kSavedMessage, "{1} に保存しました。", "The logger's memory was saved to {1}."},
    {TextId::kSavedNoRecordings, "記録はありません。", "It holds no recordings."},
    {TextId::kSavedOneRecording, "記録は 1 件です。", "It holds 1 recording."},
    {TextId::kSavedRecordings, "記録は {1} 件です。", "It holds {1} recordings."},
    {TextId::kSavedTimeSpan, "最初の記録：{1}\n最後の記録：{2}",
     "First record: {1}\nLast record: {2}"},
    {TextId::kOpenFolderButton, "フォルダーを開く", "Open Folder"},
    {TextId::kCloseButton, "閉じる", "Close"},
    {TextId::kShowInFolderQuestion, "ファイルをフォルダーで表示しますか？",
     "Show the file in its folder?"},
    {TextId::kCreatePrompt, "{1} は存在しません。\n作成しますか？",
     "{1} does not exist.\nDo you want to create it?"},
    {TextId::kOverwritePrompt, "{1} は既に存在します。\n置き換えますか？",
     "{1} already exists.\nDo you want to replace it?"},
    {TextId::kSaveAsPathTooLong,
     "選択したパスが長すぎます（{1} バイトまで）。短いパスを選んでください。",
     "The chosen path is too long: at most {1} bytes are possible. Please choose a shorter one."},
    {TextId::kSaveAsFailed, "保存先を選ぶダイアログが失敗しました（エラー {1}）。",
     "The Save-As dialog failed (error {1})."},
    {TextId::kCsvNotCreated, "CSV ファイルを作成できないため、何もダウンロードしませんでした。{1}",
     "The CSV file cannot be created, so nothing was downloaded. {1}"},
    {TextId::kCsvNotWritten, "CSV ファイルを書き込めなかったため、{1} は元のままです。{2}",
     "The CSV file could not be written, so {1} was left as it was. {2}"},
    {TextId::kLineBusy,
     "ロガーは一時停止を求められた後も {1} 秒間送信を続けたため、ダウンロードを始めませんでした。",
     "The logger went on sending for {1} s after it was asked to pause, so no download was "
     "started."},
    {TextId::kBytesLost,
     "データが失われました。ロガーの送信中にこのコンピューターが {1} 秒間遅れ、ケーブルが保持でき"
     "る量を超えたため、メモリーは欠けているかずれています。",
     "Bytes were lost: this computer fell behind for {1} s while the logger was sending, longer "
     "than the cable can hold, so the memory would be incomplete or shifted."},
    {TextId::kReadsDiffer,
     "メモリーを 2 回読んだ結果がオフセット {1} から異なるため、接続を信頼できません（または、その"
     "間にロガーが記録しました）。",
     "The two reads of the memory differ, first at offset {1}, so the link cannot be trusted (or "
     "the logger recorded between them)."},
    {TextId::kNothingWritten,
     "何も書き込んでいません。{1} は元のままです。もう一度ダウンロードしてください。",
     "Nothing was written; {1} was left as it was. Please download again."},
    {TextId::kShowNightButton, "夜の記録を表示", "Show the Night"},
    {TextId::kViewerNotStarted, "{1} を起動できませんでした。", "{1} could not be started."},
    // The night viewer, dovra-view.
    {TextId::kViewProgramName, "DOVRA Viewer", "DOVRA Viewer"},
    {TextId::kViewMenuFile, "ファイル(&F)", "&File"},
    {TextId::kViewMenuView, "表示(&V)", "&View"},
    {TextId::kViewMenuHelp, "ヘルプ(&H)", "&Help"},
    {TextId::kViewOpen, "開く(&O)...", "&Open..."},
    {TextId::kViewSaveReport, "レポートを保存 (PDF)(&R)...", "Save &report (PDF)..."},
    {TextId::kViewSavePicture, "画像を保存 (PNG)(&P)...", "Save &picture (PNG)..."},
    {TextId::kViewExportEdf, "EDF に書き出す(&E)...", "Export &EDF..."},
    {TextId::kViewExportOscar, "OSCAR 用に書き出す(&S)...", "Export for &OSCAR..."},
    {TextId::kViewExportTimeline, "時刻付き CSV に書き出す(&T)...", "Export &timeline CSV..."},
    {TextId::kViewQuit, "終了(&Q)", "&Quit"},
    {TextId::kViewZoomIn, "拡大(&I)", "Zoom &in"},
    {TextId::kViewZoomOut, "縮小(&O)", "Zoom &out"},
    {TextId::kViewZoomAll, "記録全体(&W)", "&Whole recording"},
    {TextId::kViewAbout, "DOVRA Viewer について(&A)", "&About DOVRA Viewer"},
    {TextId::kViewOpenTitle, "記録を開く", "Open a recording"},
    {TextId::kViewOpenFilter, "ロガーのファイル (*.csv *.bin);;すべてのファイル (*)",
     "Logger files (*.csv *.bin);;All files (*)"},
    {TextId::kViewPdfFilter, "PDF レポート (*.pdf)", "PDF report (*.pdf)"},
    {TextId::kViewPngFilter, "PNG 画像 (*.png)", "PNG picture (*.png)"},
    {TextId::kViewCsvFilter, "CSV ファイル (*.csv)", "CSV file (*.csv)"},
    {TextId::kViewChooseFolder, "書き出し先のフォルダーを選択", "Choose the folder for the files"},
    {TextId::kViewDropHint,
     "DOVRA Reader が書き出した CSV ファイルか、保存したメモリーイメージを開いてください\n"
     "(ファイル > 開く、またはここにドロップ)。",
     "Open a CSV file written by DOVRA Reader or a saved memory image\n"
     "(File > Open, or drop it here)."},
    {TextId::kViewColumnRecording, "#", "#"},
    {TextId::kViewColumnStart, "開始", "Start"},
    {TextId::kViewColumnLength, "長さ", "Length"},
    {TextId::kViewColumnInterval, "間隔", "Interval"},
    {TextId::kViewColumnOdi3, "ODI3", "ODI3"},
    {TextId::kViewColumnT90, "T90", "T90"},
    {TextId::kViewColumnSpo2Min, "SpO2 最低", "SpO2 min"},
    {TextId::kViewSpo2Axis, "SpO2 (%)", "SpO2 (%)"},
    {TextId::kViewPulseAxis, "脈拍 (/分)", "Pulse (/min)"},
    {TextId::kViewClockAxis, "時刻 (ロガーの時計)", "Clock time (logger's clock)"},
    {TextId::kViewRelativeAxis, "最初の記録からの経過時間 (時:分) - この記録には時刻がありません",
     "Time since the first record (h:mm) - this recording has no clock times"},
    {TextId::kViewRecordAxis, "記録番号 - この記録には記録間隔がありません",
     "Record number - this recording has no record interval"},
    {TextId::kViewNoClockNote, "時刻なし: 最初の記録からの経過時間で表示しています。",
     "No clock times: drawn on time since the first record."},
    {TextId::kViewNoIntervalNote,
     "記録間隔なし: 記録番号で表示しています。時間に基づく値はありません。",
     "No record interval: drawn on record numbers; no time-based figures."},
    {TextId::kViewLegend90, "90%", "90%"},
    {TextId::kViewLegendEvent, "酸素飽和度低下 ({1}%)", "desaturation ({1}%)"},
    {TextId::kViewFingerOff, "指外れ", "finger off"},
    {TextId::kViewNotCalculated, "算出不能", "not calculated"},
    {TextId::kViewProbeDisconnected, "プローブ未接続", "probe disconnected"},
    {TextId::kViewFigureStart, "開始", "Start"},
    {TextId::kViewFigureEnd, "終了", "End"},
    {TextId::kViewFigureRecords, "記録数", "Records"},
    {TextId::kViewFigureInterval, "記録間隔", "Record interval"},
    {TextId::kViewFigureValidTime, "有効な SpO2 の時間", "Valid SpO2 time"},
    {TextId::kViewFigureSpo2Mean, "SpO2 平均", "SpO2 mean"},
    {TextId::kViewFigureSpo2Min, "SpO2 最低", "SpO2 minimum"},
    {TextId::kViewFigureT90, "T90 (SpO2 90% 未満)", "T90 (SpO2 below 90%)"},
    {TextId::kViewFigureOdi3, "ODI3 (3% 低下)", "ODI3 (3% desaturations)"},
    {TextId::kViewFigureOdi4, "ODI4 (4% 低下)", "ODI4 (4% desaturations)"},
    {TextId::kViewFigurePulseMean, "脈拍 平均", "Pulse mean"},
    {TextId::kViewFigurePulseRange, "脈拍 最低 - 最高", "Pulse minimum - maximum"},
    {TextId::kViewFigureFingerOff, "指外れの記録", "Finger-off records"},
    {TextId::kViewFigureNotCalculated, "算出不能の記録", "Not-calculated records"},
    {TextId::kViewFigureProbeDisconnected, "プローブ未接続の記録", "Probe-disconnected records"},
    {TextId::kViewNoValue, "-", "-"},
    {TextId::kViewReportTitle, "夜間パルスオキシメトリー", "Overnight oximetry"},
    {TextId::kViewReportModel, "ロガーの機種", "Logger model"},
    {TextId::kViewReportRecording, "記録 {1} / {2}", "Recording {1} of {2}"},
    {TextId::kViewReportHistogram, "SpO2 の範囲ごとの時間 (有効な時間に対する割合)",
     "Time per SpO2 band (share of valid SpO2 time)"},
    {TextId::kViewReportSource, "元のファイル", "Source file"},
    {TextId::kViewReportVersion, "DOVRA Viewer {1}", "DOVRA Viewer {1}"},
    {TextId::kViewReportPage, "{1} / {2} ページ", "page {1} of {2}"},
    {TextId::kViewMethod,
     "方法: SpO2 が {1}-{2} のサンプルを有効とする。酸素飽和度低下 (d = 3 で ODI3、4 で ODI4): "
     "有効なサンプルの基準値は、その直前 {3} 秒間の有効な SpO2 の最高値。基準値 - d "
     "以下のサンプルで低下が始まり、その基準値を参照値 B とする。B - d を上回る最初の有効な"
     "サンプル、または記録の終わりで終了する。{4} 秒未満のものは数えない。ODI = 有効な SpO2 "
     "の時間 1 時間あたりの回数。T90 = 有効な SpO2 が {5}% 未満の時間。各記録は記録間隔 1 "
     "つ分の時間とする。",
     "Method: samples with SpO2 {1}-{2} are valid. Desaturations with d = 3 (ODI3) and 4 (ODI4): "
     "the baseline of a valid sample is the highest valid SpO2 in the {3} s before it; a sample "
     "at or below baseline - d starts an event with that baseline as its reference B; it ends "
     "at the first later valid sample above B - d, or at the recording's end; events shorter "
     "than {4} s do not count. ODI = events per hour of valid SpO2 time. T90 = time with valid "
     "SpO2 below {5}%. Each record stands for one record interval."},
    {TextId::kViewSaved, "{1} を保存しました", "Saved {1}"},
    {TextId::kViewExported, "書き出しました: {1}", "Written: {1}"},
    {TextId::kViewCannotOpen, "ファイルを開けませんでした。", "The file could not be opened."},
    {TextId::kViewCannotSave, "ファイルを書き込めませんでした。何も変更していません。",
     "The file could not be written; nothing was changed."},
    {TextId::kViewNoRecordings, "{1} には記録がありません。", "{1} holds no recording."},
    {TextId::kViewNoRecordingSelected, "先に記録を選んでください。", "Select a recording first."},
    {TextId::kViewRecordingOutOfRange, "記録 {1} はありません: {2} の記録は {3} 件です。",
     "There is no recording {1}: {2} holds {3}."},
    {TextId::kViewSkipped, "書き出さなかったもの: {1}", "Skipped: {1}"},
    {TextId::kViewUsageDescription,
     "パルスオキシメーターのロガーの記録 (DOVRA Reader が書き出した CSV "
     "ファイルか保存したメモリーイメージ) をグラフで表示し、記録ごとに 1 ページの PDF "
     "レポートを書き出します。",
     "Shows the recordings of a pulse-oximeter logger (a CSV file written by DOVRA Reader or a "
     "saved memory image) as charts, and writes a one-page-a-recording PDF report."},
    {TextId::kViewOptionPdf, "レポートを FILE.pdf に書き出して終了します (ウィンドウなし)。",
     "Write the report to FILE.pdf and end, without a window."},
    {TextId::kViewOptionRecording, "レポートや画像には記録 N (1 から数える) だけを入れます。",
     "Only recording N (counted from 1) in the report or picture."},
    {TextId::kViewOptionPng, "記録のグラフを FILE.png に書き出して終了します (ウィンドウなし)。",
     "Write the chart of a recording to FILE.png and end, without a window."},
    // The leading space as in the worker's other status texts.
    {TextId::kWaitingForQuietStatus, " ロガーの送信が止まるのを待っています",
     " Waiting for the logger to stop sending"},
    {TextId::kSilentLoggerHint,
     "ロガーから 10 秒間データが届いていません。電源とケーブルを確かめてください。待ち続けます。",
     "No data from the logger for 10 s: is it on and plugged in? Still waiting."},
    {TextId::kPortRefused,
     "ロガーのポート {1} はありますが、このユーザーには開く権限がありません。\n\n"
     "DOVRA Reader のパッケージの udev ルール {2} をインストールしてから、ケーブルを挿し直して"
     "ください。\nリモートの接続や別のアダプターでは、グループ {3} に参加してください:\n"
     "sudo usermod -aG {3} \"$USER\"\nその後、ログアウトして再度ログインしてください。",
     "The logger's port {1} is there, but this user may not open it.\n\n"
     "Install the udev rule {2} of DOVRA Reader's package, then plug the cable in again.\n"
     "Over a remote session or with another adapter, join the group {3}:\n"
     "sudo usermod -aG {3} \"$USER\"\nthen log out and in again."},
    {TextId::kOpenFolderFailed,
     "フォルダー {1} を開けませんでした。ファイルマネージャーが見つかりません。",
     "The folder {1} could not be opened: no file manager was found."},
    {TextId::kFolderNotWritable,
     "このフォルダーには保存できません。別のフォルダーを選んでください。\n{1}",
     "The file cannot be saved in this folder. Please choose another one.\n{1}"},
    {TextId::kCancelledKept, "ダウンロードを中止しました。{1} は元のままです。",
     "The download was cancelled; {1} was left as it was."},
    {TextId::kViewReplacePrompt, "次のファイルは既に存在します:\n{1}\n置き換えますか？",
     "These files already exist:\n{1}\nDo you want to replace them?"},
    {TextId::kViewPictureCaption, "記録 {1} / {2} - {3}", "Recording {1} of {2} - {3}"},
}};

constexpr bool InIdOrder() {
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    if (static_cast<std::size_t>(kTable[i].id) != i) return false;
  }
  return true;
}
static_assert(InIdOrder(), "the table lists every text once, in TextId order");

bool IsJapaneseTag(std::string_view tag) {
  return tag.size() >= 2 && std::tolower(static_cast<unsigned char>(tag[0])) == 'j' &&
         std::tolower(static_cast<unsigned char>(tag[1])) == 'a' &&
         (tag.size() == 2 || tag[2] == '-' || tag[2] == '_' || tag[2] == '.' || tag[2] == '@');
}

}  // namespace

std::span<const TextEntry> TextTable() {
  return kTable;
}

Language ChooseLanguage(const char* override, std::string_view interfaceLanguage) {
  if (override != nullptr) {
    if (std::strcmp(override, "ja") == 0) return Language::kJapanese;
    if (std::strcmp(override, "en") == 0) return Language::kEnglish;
  }
  return IsJapaneseTag(interfaceLanguage) ? Language::kJapanese : Language::kEnglish;
}

const char* LanguageCode(Language language) {
  return language == Language::kJapanese ? "ja" : "en";
}

std::string_view Texts::Get(TextId id) const {
  const TextEntry& entry = kTable[static_cast<std::size_t>(id)];
  return language_ == Language::kJapanese ? entry.japanese : entry.english;
}

std::string Texts::Format(TextId id, std::initializer_list<std::string_view> values) const {
  return FillPlaceholders(Get(id), values);
}

std::string FillPlaceholders(std::string_view pattern,
                             std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' && pattern[i + 1] >= '1' &&
        pattern[i + 1] <= '9') {
      const auto index = static_cast<std::size_t>(pattern[i + 1] - '1');
      if (index < values.size()) {
        out += values.begin()[index];
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace dovra
