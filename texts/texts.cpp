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
    {TextId::kSavedFigures, "最新の記録：ODI3 {1}、T90 {2}、最低 SpO2 {3}",
     "Newest recording: ODI3 {1}, T90 {2}, lowest SpO2 {3}"},
    {TextId::kSavedNightFigures, "最新の夜：ODI3 {1}、T90 {2}、最低 SpO2 {3}",
     "Newest night: ODI3 {1}, T90 {2}, lowest SpO2 {3}"},
    {TextId::kSavedNoFigure, "なし", "none"},
    {TextId::kOpenFolderButton, "フォルダーを開く", "Open Folder"},
    {TextId::kCloseButton, "閉じる", "Close"},
    {TextId::kShowInFolderQuestion, "ファイルをフォルダーで表示しますか？",
     "Show the file in its folder?"},
    {TextId::kCreatePrompt, "{1} は存在しません。\n作成しますか？",
     "{1} does not exist.\nDo you want to create it?"},
    {TextId::kOverwritePrompt, "{1} は既に存在します。\n置き換えますか？",
     "{1} already exists.\nDo you want to replace it?"},
    {TextId::kSaveAsPathTooLong,
     "選択したパスが長すぎます（{1} 文字まで）。短いパスを選んでください。",
     "The chosen path is too long: at most {1} characters are possible. Please choose a shorter "
     "one."},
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
     "データが失われました。ロガーの送信中にこのコンピューターが {1} "
     "秒間止まり、ケーブルのバッファー"
     "があふれました。メモリーを読み直しても同じ結果が 2 回得られませんでした。",
     "Bytes were lost: the cable's buffer overflowed while this computer was held up for {1} s "
     "as the logger sent, and reading the memory again gave no two equal reads."},
    {TextId::kReadsDiffer,
     "メモリーを 2 回読んだ結果がオフセット {1} から異なるため、接続を信頼できません（または、その"
     "間にロガーが記録しました）。",
     "The two reads of the memory differ, first at offset {1}, so the link cannot be trusted (or "
     "the logger recorded between them)."},
    {TextId::kNothingWritten,
     "何も書き込んでいません。{1} は元のままです。もう一度ダウンロードしてください。",
     "Nothing was written; {1} was left as it was. Please download again."},
    {TextId::kBytesLostOnTheWay,
     "データが途中で失われました。メモリーを読み直しても、完全で同じ結果が 2 "
     "回得られませんでした。",
     "Bytes were lost on the way: reading the memory again gave no two whole and equal reads."},
    {TextId::kLoggerRecording,
     "ロガーが記録中です。記録を止めてから、もう一度ダウンロードしてください。",
     "The logger is recording: stop the recording and download again."},
    {TextId::kImageFlawWarning,
     "注意: メモリーのオフセット {2} で{1}。2 回の読み取りは一致したので、ロガーのメモリーはこの"
     "とおりです。使う前に記録を確かめてください。",
     "Warning: {1} at offset {2} of the memory. Two reads agree, so the logger holds it so; "
     "check the recording before you rely on it."},
    {TextId::kFlawSpO2AboveRange, "SpO2 が 100 を超えています", "an SpO2 value lies above 100"},
    {TextId::kFlawNoWriteMarker, "書き込み位置の印がありません",
     "the sample ring has no write-position marker"},
    {TextId::kFlawEntryNotATime, "記録表の項目が日時ではありません",
     "a recording table entry holds no date and time"},
    {TextId::kFlawEntryInterval, "記録表の項目に記録間隔がありません",
     "a recording table entry holds no record interval"},
    {TextId::kFlawTimesGoBack, "記録の時刻が前の記録より前です",
     "a recording ends before the one recorded earlier"},
    {TextId::kFlawStampMarkOffSlot, "時刻リングの印が枠の途中にあります",
     "the time-stamp ring's mark lies inside a slot"},
    {TextId::kFlawNewestStamp, "最新の記録に有効な時刻がありません",
     "the newest recording has no valid time"},
    {TextId::kFlawSettings, "機種または記録間隔の設定が不明です",
     "the model or record interval setting is unknown"},
    {TextId::kShowNightButton, "夜の記録を表示", "Show the Night"},
    {TextId::kSaveForOscarButton, "OSCAR 用に保存", "Save for OSCAR"},
    {TextId::kOscarFolderTitle, "OSCAR 用のファイルを保存するフォルダーを選んでください。",
     "Choose the folder for the OSCAR files."},
    {TextId::kOscarSaved, "OSCAR 用のファイル {1} 個を {2} に保存しました。",
     "{1} file(s) for OSCAR were saved in {2}."},
    {TextId::kOscarNothingSaved, "OSCAR が読める記録はないため、何も保存しませんでした。",
     "No recording can be read by OSCAR, so nothing was saved."},
    {TextId::kOscarSkipped, "含めなかった記録：{1}", "Left out: {1}"},
    {TextId::kOscarNotSaved, "OSCAR 用のファイルを保存できませんでした。{1}",
     "The files for OSCAR could not be saved. {1}"},
    {TextId::kOscarHowToImport,
     "OSCAR での読み込み方：「データ」>「オキシメトリ ウィザード」(F7)、「開始」、「データファイル"
     "からインポート」で .dat ファイルを 1 つ選び、「保存して終了」。ファイルごとに繰り返します。",
     "To open them in OSCAR: Data > Oximetry Wizard (F7), Start, \"Import from a datafile\", "
     "choose one .dat file, then \"Save and Finish\". Repeat for each file."},
    {TextId::kViewerNotStarted, "{1} を起動できませんでした。", "{1} could not be started."},
    {TextId::kHistoryKeptOf, "{1} 件の新しい夜を {2} さんの記録に保存しました",
     "{1} new nights kept in the history of {2}"},
    {TextId::kHistoryKept, "{1} 件の新しい夜を記録に保存しました",
     "{1} new nights kept in your history"},
    {TextId::kHistoryKeptRecordingsOf,
     "{1} 件の新しい記録（いずれも夜ではありません）を {2} さんの記録に保存しました",
     "{1} new recordings (no night among them) kept in the history of {2}"},
    {TextId::kHistoryKeptRecordings,
     "{1} 件の新しい記録（いずれも夜ではありません）を記録に保存しました",
     "{1} new recordings (no night among them) kept in your history"},
    {TextId::kHistoryNotKept, "夜の記録には保存できませんでした（CSV ファイルは保存済みです）。{1}",
     "The nights were not kept in the history (the CSV file is written). {1}"},
    {TextId::kUndoButton, "元に戻す", "Undo"},
    // The night viewer, dovra-view.
    {TextId::kViewProgramName, "DOVRA Viewer", "DOVRA Viewer"},
    {TextId::kViewMenuFile, "ファイル(&F)", "&File"},
    {TextId::kViewMenuView, "表示(&V)", "&View"},
    {TextId::kViewMenuHelp, "ヘルプ(&H)", "&Help"},
    {TextId::kViewOpen, "開く(&O)...", "&Open..."},
    {TextId::kViewSaveReport, "レポートを保存 (PDF)(&R)...", "Save &report (PDF)..."},
    {TextId::kViewSavePicture, "画像を保存 (PNG)(&P)...", "Save &picture (PNG)..."},
    {TextId::kViewExportEdf, "EDF に書き出す(&E)...", "Export &EDF..."},
    {TextId::kViewExportOscar, "OSCAR 用に書き出す(&S)...", "Export for O&SCAR..."},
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
    {TextId::kViewReportTitle, "パルスオキシメトリー検査報告書", "Pulse oximetry report"},
    {TextId::kViewReportModel, "ロガーの機種", "Logger model"},
    {TextId::kViewReportRecording, "記録 {1} / {2}", "Recording {1} of {2}"},
    {TextId::kViewReportHistogram, "SpO2 の範囲ごとの時間 (有効な時間に対する割合)",
     "Time per SpO2 band (share of valid SpO2 time)"},
    {TextId::kViewReportSource, "元のファイル", "Source file"},
    {TextId::kViewReportVersion, "DOVRA Viewer {1}", "DOVRA Viewer {1}"},
    {TextId::kViewReportPage, "{1} / {2} ページ", "page {1} of {2}"},
    {TextId::kViewMethod,
     "方法: SpO2 が {1}-{2} のサンプルを有効とし、各記録は記録間隔 1 つ分の時間とする。有効な "
     "SpO2 のない記録が {3} 秒を超えて続けば途切れとする。酸素飽和度低下: 有効なサンプルの基準値は"
     "、その直前 {4} 秒間の有効な SpO2 の最高値 (ただし最後の途切れの終わり、または最後の低下を"
     "終えたサンプルより前は見ない)。基準値 - 3 以下のサンプルで低下が始まり、その基準値を参照値 B "
     "とする。{5} 秒未満で B - 3 を上回ると数えずに終わる。{5} 秒からは B - 3 "
     "を上回るか、それまでの"
     "最低値より 3 以上高いサンプルで終わる。途切れでは数えずに終わる。{6} 秒以内の低下を ODI3 に"
     "、B - 最低値が 4 以上なら ODI4 にも数え、それより長いものは遷延する低下として ODI の外に数"
     "える。記録の終わりで続いている低下は遷延する低下としてのみ数える。ODI = 有効な SpO2 の時間 "
     "1 時間あたりの回数 (1 時間未満は評価不能)。T90 = 有効な SpO2 が {7}% 未満の時間。T88 = {8}% "
     "以下の時間。",
     "Method: samples with SpO2 {1}-{2} are valid; each record stands for one record interval. "
     "More than {3} s of records without valid SpO2 is a gap. Desaturations: the baseline of a "
     "valid sample is the highest valid SpO2 in the {4} s before it, never from before the end "
     "of the last gap or the sample that ended the last event; a sample at or below baseline - 3 "
     "starts an event with that baseline as its reference B. Before {5} s a sample above B - 3 "
     "ends it uncounted; from {5} s on it ends at a sample above B - 3 or 3 above its nadir so "
     "far; a gap ends it uncounted. An event of at most {6} s counts in ODI3, and in ODI4 when B "
     "- nadir is 4 or more; a longer one, or one still open at the recording's end after more "
     "than {6} s, is a prolonged desaturation, outside ODI. ODI = events per hour of valid SpO2 "
     "time, not assessable under 1 h of it. T90 = time with valid SpO2 below {7}%, T88 at or "
     "below {8}%."},
    // The report for the patient's file, and the figures beside the chart.
    {TextId::kViewFigureRecordingTime, "記録時間", "Recording time"},
    {TextId::kViewFigureSpo2Median, "SpO2 中央値", "SpO2 median"},
    {TextId::kViewFigureT88, "T88 (SpO2 88% 以下)", "T88 (SpO2 at or below 88%)"},
    {TextId::kViewFigureT88Longest, "SpO2 88% 以下の最長連続時間", "Longest run at or below 88%"},
    {TextId::kViewFigureNadirMean, "{1}% 低下: 最低値の平均", "{1}% desaturations: mean nadir"},
    {TextId::kViewFigureLongestEvent, "{1}% 低下: 最長", "{1}% desaturations: longest"},
    {TextId::kViewFigurePulseBelow40, "脈拍 40/分 未満", "Pulse below 40/min"},
    {TextId::kViewFigurePulseAbove100, "脈拍 100/分 超", "Pulse above 100/min"},
    {TextId::kViewUnitPulse, "/分", "/min"},
    {TextId::kViewUnitPerHour, "/時", "/h"},
    {TextId::kViewReportDateFormat, "yyyy年M月d日", "d MMMM yyyy"},
    {TextId::kViewReportNightOf, "{1}の夜", "Night of {1}"},
    {TextId::kViewReportRecordingOf, "{1} {2} からの記録", "Recording of {1}, {2}"},
    // Sleep periods: a sleep begun from 06:00 to 17:59 ({1} its date, {2} its start).
    {TextId::kViewReportSleepOf, "{1} {2} からの睡眠", "Sleep of {1} from {2}"},
    {TextId::kViewReportRecordingNoClock, "記録 {1} (時刻なし)", "Recording {1} (no clock times)"},
    {TextId::kViewReportPatient, "患者氏名", "Patient"},
    {TextId::kViewReportBorn, "生年月日", "Date of birth"},
    {TextId::kViewReportPatientId, "患者 ID", "Patient ID"},
    {TextId::kViewReportReferrer, "依頼元 / 医療機関", "Referrer / clinic"},
    {TextId::kViewReportDate, "報告日", "Report date"},
    {TextId::kViewReportOverview, "概要", "Overview"},
    {TextId::kViewReportContinued, "(続き)", "(continued)"},
    {TextId::kViewReportColDate, "日付", "Date"},
    {TextId::kViewReportColRecorded, "記録時間", "Recorded"},
    {TextId::kViewReportColAnalysed, "解析時間", "Analysed"},
    {TextId::kViewReportColSpo2Min, "SpO2 最低", "SpO2 min"},
    {TextId::kViewReportColSpo2Mean, "SpO2 平均", "SpO2 mean"},
    {TextId::kViewReportColPulseMean, "脈拍 平均", "Pulse mean"},
    {TextId::kViewReportTableNote, "有効: 有効な SpO2 の時間と、記録時間に対するその割合。",
     "Valid: the time with valid SpO2, and its share of the recording time."},
    {TextId::kViewReportTrend, "夜ごとの推移", "Over the nights"},
    {TextId::kViewReportInterpretation, "所見", "Interpretation"},
    {TextId::kViewReportSignature, "署名", "Signature"},
    {TextId::kViewReportSignatureDate, "日付", "Date"},
    {TextId::kViewReportScreening,
     "在宅パルスオキシメトリーは睡眠呼吸障害のスクリーニング検査であり、これだけで診断することはで"
     "きません。病歴・診察所見とあわせて判断し、必要に応じて簡易検査または終夜睡眠ポリグラフ検査で"
     "確認してください。",
     "Home pulse oximetry alone screens for sleep-disordered breathing; it does not diagnose it. "
     "Read these figures with the history and the examination, and confirm by polygraphy or "
     "polysomnography where needed."},
    {TextId::kViewReportPulseBands, "脈拍の範囲ごとの時間 (有効な脈拍の時間に対する割合)",
     "Time per pulse band (share of valid pulse time)"},
    {TextId::kViewReportBandTotal, "合計", "Total"},
    {TextId::kViewReportEvents, "付録: 数えた酸素飽和度低下",
     "Appendix: the desaturations counted"},
    {TextId::kViewReportColNadir, "最低値", "Nadir"},
    {TextId::kViewReportColDepth, "低下幅", "Depth"},
    {TextId::kViewReportNoEvents, "数えた低下はありません。", "No desaturation counted."},
    {TextId::kViewReportDialogRecordings, "記録", "Recordings"},
    {TextId::kViewReportAllRecordings, "すべての記録 ({1} 件)", "All recordings ({1})"},
    {TextId::kViewReportSelectedRecording, "選択中の記録のみ (記録 {1})",
     "Only the selected recording ({1})"},
    {TextId::kViewReportEventsOption, "低下の一覧を付録として付ける",
     "Append the list of desaturations"},
    {TextId::kViewReportBornHint, "YYYY-MM-DD (不明なら空欄)", "YYYY-MM-DD, empty when unknown"},
    {TextId::kViewReportBadDate, "{1}: {2}", "{1}: {2}"},
    {TextId::kViewOptionPatient, "レポートの各ページに載せる患者氏名。",
     "The patient's name, on every page of the report."},
    {TextId::kViewOptionBorn, "患者の生年月日 (YYYY-MM-DD)。",
     "The patient's date of birth (YYYY-MM-DD)."},
    {TextId::kViewOptionPatientId, "患者 ID。", "The patient's ID."},
    {TextId::kViewOptionReferrer, "依頼元または医療機関 (省略時は設定の値)。",
     "The referrer or clinic (without it, the one set in the viewer)."},
    {TextId::kViewOptionEvents, "数えた低下の一覧を付録として付けます。",
     "Append the list of the desaturations counted."},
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
     "ファイルか保存したメモリーイメージ) と夜の記録をグラフで表示し、PDF "
     "レポート (概要と推移、夜ごとの主な指標・1 時間ごとの表・記録) を書き出します。",
     "Shows the recordings of a pulse-oximeter logger (a CSV file written by DOVRA Reader or a "
     "saved memory image) and the history of nights as charts, and writes a PDF report (an "
     "overview with the trend, then each night's key figures, hours and trace)."},
    {TextId::kViewOptionPdf, "レポートを FILE.pdf に書き出して終了します (ウィンドウなし)。",
     "Write the report to FILE.pdf and end, without a window."},
    {TextId::kViewOptionRecording, "レポートや画像には記録 N (1 から数える) だけを入れます。",
     "Only recording N (counted from 1) in the report or picture."},
    {TextId::kViewOptionPng, "記録のグラフを FILE.png に書き出して終了します (ウィンドウなし)。",
     "Write the chart of a recording to FILE.png and end, without a window."},
    {TextId::kViewHistoryTitle, "夜の記録", "History of nights"},
    {TextId::kViewHistoryOf, "{1} さんの夜の記録", "History of {1}"},
    {TextId::kViewImport, "取り込む(&I)...", "&Import..."},
    {TextId::kViewImportTitle, "記録を取り込む", "Import recordings"},
    {TextId::kViewRemoveNight, "夜を削除(&M)...", "Re&move night..."},
    {TextId::kViewRemoveQuestion, "{1} の夜を記録から削除しますか？ファイルはそのまま残ります。",
     "Remove the night of {1} from the history? Its files stay as they are."},
    {TextId::kViewImportLine, "{1}：新規 {2}、拡張 {3}、既知 {4}、矛盾 {5}",
     "{1}: {2} new, {3} extended, {4} known, {5} conflicting"},
    {TextId::kViewNoNights,
     "記録にはまだ夜がありません。\n(ファイル > 取り込む、またはここにドロップ)",
     "No nights in the history yet.\n(File > Import, or drop files here.)"},
    {TextId::kViewColumnNight, "夜", "Night"},
    {TextId::kViewColumnOdi4, "ODI4", "ODI4"},
    {TextId::kViewColumnSpo2Mean, "SpO2 平均", "SpO2 mean"},
    {TextId::kViewTrendOdi, "ODI (回/時)", "ODI (events/h)"},
    {TextId::kViewTrendT90, "T90 (%)", "T90 (%)"},
    {TextId::kViewTrendMean, "平均", "mean"},
    {TextId::kViewTrendLowest, "最低", "lowest"},
    {TextId::kViewOptionStore,
     "開く夜の記録のファイル（既定：DOVRA_STORE、またはユーザーのデータフォルダー）",
     "The history of nights to open (default: DOVRA_STORE, or the user's data folder)."},
    {TextId::kViewOptionNight, "記録で選ぶ夜の ID です。",
     "The night to choose in the history, by its ID."},
    {TextId::kViewConflictNote,
     "同じ時間の記録 ({1} 開始) と値が異なります（時計の再設定、または別のロガー）。",
     "Differs from the recording of the same time that started {1} (a clock that was set, or "
     "another logger)."},
    {TextId::kCannotWrite, "{1} に書き込めません: {2}", "Cannot write {1}: {2}"},
    // The leading space as in the worker's other status texts.
    {TextId::kWaitingForQuietStatus, " ロガーの送信が止まるのを待っています",
     " Waiting for the logger to stop sending"},
    {TextId::kSilentLoggerHint,
     "ロガーから 10 秒間データが届いていません。電源とケーブルを確かめてください。待ち続けます。",
     "No data from the logger for 10 s: is it on and plugged in? Still waiting."},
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
    {TextId::kViewReportConflictNote,
     "「!"
     "」：同じ時間の別の記録と値が異なる記録（時計の再設定、または別のロガー）。両方を載せています"
     "。",
     "\"!\": differs from another kept recording of the same time (a clock that was set, or "
     "another logger); both are in the report."},
    {TextId::kViewOptionFrom, "夜の記録から、この日 (YYYY-MM-DD) 以降の夜をレポートに入れます。",
     "From the history, the nights from this date (YYYY-MM-DD) on in the report."},
    {TextId::kViewOptionTo, "夜の記録から、この日 (YYYY-MM-DD) までの夜をレポートに入れます。",
     "From the history, the nights up to this date (YYYY-MM-DD) in the report."},
    {TextId::kViewReportAllNights, "一覧のすべての夜 ({1} 夜)", "All nights in the list ({1})"},
    {TextId::kViewReportSelectedNights, "選択中の夜のみ ({1} 夜)",
     "Only the selected nights ({1})"},
    {TextId::kViewNoNightsInRange, "{1} には {2} から {3} までの夜がありません。",
     "{1} holds no night from {2} to {3}."},
    // What the figures of a night can say, and the prolonged desaturations.
    {TextId::kViewNotAssessable, "評価不能", "not assessable"},
    {TextId::kViewNotAssessableShort, "不可", "n/a"},
    {TextId::kViewNotAssessableNote,
     "不可: 評価不能 (有効な SpO2 がない、または ODI には有効な SpO2 が 1 時間未満)。",
     "n/a: not assessable (no valid SpO2, or under 1 h of valid SpO2 for ODI)."},
    {TextId::kViewShortNightMark, "有効なデータが 4 時間未満: 解釈に注意",
     "under 4 h of valid data: interpret with care"},
    {TextId::kViewCoarseIntervalMark, "30 秒間隔の記録の ODI は短い低下を少なく数えます",
     "ODI from 30-second records undercounts short events"},
    {TextId::kViewFigureArtefact, "アーチファクトの時間", "Artefact time"},
    {TextId::kViewFigureProlonged, "遷延する低下", "Prolonged desaturations"},
    {TextId::kViewEventProlonged, "遷延", "prolonged"},
    // The desktop's whole path: the confirmation that stays, the download kept, the advice.
    {TextId::kUndoneOf, "{1} 件の夜を {2} さんの記録から削除しました",
     "{1} nights removed from the history of {2}"},
    {TextId::kUndone, "{1} 件の夜を記録から削除しました", "{1} nights removed from your history"},
    {TextId::kUndoneRecordingsOf, "{1} 件の記録を {2} さんの記録から削除しました",
     "{1} recordings removed from the history of {2}"},
    {TextId::kUndoneRecordings, "{1} 件の記録を記録から削除しました",
     "{1} recordings removed from your history"},
    {TextId::kOpenFolderOpenerFailed,
     "フォルダー {1} を開けませんでした（{2} が終了コード {3} "
     "で終わりました）。ファイルマネージャー"
     "でこのフォルダーを開いてください。",
     "The folder {1} could not be opened: {2} ended with status {3}. Please open it in your file "
     "manager."},
    {TextId::kKeepDownloadOffer,
     "読み取ったメモリーは失われていません。次のウィンドウで保存先のファイルを選び直してください"
     "（そこでキャンセルすると、読み取ったメモリーを破棄します）。{1}",
     "The memory that was read is not lost: choose another file for it in the next window "
     "(Cancel there drops it). {1}"},
    {TextId::kKeptDownloadDropped, "読み取ったメモリーを破棄しました。",
     "The memory that was read was dropped."},
    {TextId::kSaveAsCsvFilter, "CSV ファイル (*.csv)", "CSV File (*.csv)"},
    {TextId::kSaveAsAllFilter, "すべてのファイル", "All FIles"},
    {TextId::kNoCableAdvice,
     "ロガーが見つかりません。次を確かめてください：\n"
     "・ケーブルの両端（ロガーとこのコンピューター）がしっかり挿さっている\n"
     "・ロガーの電源が入っている\n"
     "・ケーブルのランプが点いている（点かなければ、別の USB ポートに挿す）\n"
     "その後、DOVRA Reader をもう一度起動してください。",
     "No logger was found. Please check that:\n"
     "- both ends of the cable are plugged in firmly (the logger and this computer),\n"
     "- the logger is switched on,\n"
     "- the light on the cable is on (if not, try another USB port),\n"
     "then start DOVRA Reader again."},
    {TextId::kPortRightsHead,
     "ロガーのポート {1} はありますが、このユーザーには開く権限がありません（所有者 {2}、グループ "
     "{3}、モード {4}）。",
     "The logger's port {1} is there, but this user may not open it (owner {2}, group {3}, mode "
     "{4})."},
    {TextId::kPortRuleMissing,
     "DOVRA Reader の udev ルール {1} がインストールされていません。DOVRA Reader "
     "のパッケージをインストールしてから、ケーブルを挿し直してください。",
     "DOVRA Reader's udev rule {1} is not installed: install DOVRA Reader's package, then plug "
     "the cable in again."},
    {TextId::kPortRuleInstalled,
     "udev ルール {1} はインストール済みで、コンピューターの前にいるユーザーにポートを開かせます。"
     "ケーブルを挿し直してください（ルールより前に挿したケーブルには効きません）。",
     "The udev rule {1} is installed: it lets the user at the computer open the port. Plug the "
     "cable in again (a cable plugged in before the rule came is not covered)."},
    {TextId::kPortJoinGroup,
     "リモートの接続や別のアダプターでは、グループ {1} に参加してください:\n"
     "sudo usermod -aG {1} \"$USER\"\nその後、ログアウトして再度ログインしてください。",
     "Over a remote session or with another adapter, join the group {1}:\n"
     "sudo usermod -aG {1} \"$USER\"\nthen log out and in again."},
    {TextId::kPortGroupNotYetInForce,
     "このユーザーはグループ {1} に参加していますが、このログインはその前に始まりました。"
     "ログアウトして再度ログインしてください。",
     "This user is in the group {1}, but this session started before that: log out and in "
     "again."},
    {TextId::kPortInGroupButRefused,
     "このユーザーはグループ {1} に属していますが、ポートのモード {2} "
     "ではグループに書き込みが許されていません。ケーブルを挿し直してください。直らなければ、"
     "システムの管理者に相談してください。",
     "This user is in the group {1}, but the port's mode {2} does not let the group write to it. "
     "Plug the cable in again; if that does not help, ask the computer's administrator."},
    {TextId::kOscarReplacePrompt, "次のファイルは既に存在します:\n{1}\n置き換えますか？",
     "These files already exist:\n{1}\nDo you want to replace them?"},
    {TextId::kHelpButton, "ヘルプ", "Help"},
    {TextId::kUserGuide, "ユーザーガイド(&U)", "&User guide"},
    {TextId::kHistoryFolder, "記録のフォルダーを開く(&F)", "Open the history's &folder"},
    {TextId::kAboutReader, "DOVRA Reader について(&A)", "&About DOVRA Reader"},
    {TextId::kAboutReaderText,
     "DOVRA Reader {1}\n\nパルスオキシメーターのロガーのメモリーを USB ケーブルでダウンロードし、"
     "1 つの CSV ファイルに保存します。夜ごとの記録は夜の記録（履歴）にも保存され、DOVRA Viewer "
     "で見たりレポートにしたりできます。\n\n1 回の起動で 1 回ダウンロードします。",
     "DOVRA Reader {1}\n\nDownloads a pulse-oximeter logger's memory over its USB cable into "
     "one CSV file. Its nights are also kept in the history of nights, which DOVRA Viewer shows "
     "and reports on.\n\nOne start of the program performs one download."},
    {TextId::kGuideNotFound, "ユーザーガイドが見つかりません: {1}",
     "The user guide was not found: {1}"},
    {TextId::kViewAboutText,
     "パルスオキシメーターのロガーの記録 (DOVRA Reader が書き出した CSV "
     "ファイルか保存したメモリーイメージ) と夜の記録 (履歴) をグラフで表示します。PDF "
     "レポートは夜ごとの概要と推移、各記録のグラフと数値を載せ、EDF+、OSCAR、時刻付き CSV "
     "にも書き出せます。",
     "Shows the recordings of a pulse-oximeter logger (a CSV file written by DOVRA Reader or a "
     "saved memory image) and the history of nights as charts. Its PDF report gives an overview "
     "and the trend over the nights, then each recording's chart and figures; a night can also be "
     "exported as EDF+, for OSCAR or as a timeline CSV."},
    {TextId::kFolderNotOpened, "フォルダー {1} を開けませんでした。{2}",
     "The folder {1} could not be opened: {2}"},
    {TextId::kLinkLostNotCreated,
     "ロガーとの接続が {1} / 131072 バイトの受信後に切れました。{2} は作成していません。",
     "The connection to the logger was lost after {1} of 131072 bytes; {2} was not created."},
    {TextId::kCsvNotWrittenNotCreated,
     "CSV ファイルを書き込めなかったため、{1} は作成していません。{2}",
     "The CSV file could not be written, so {1} was not created. {2}"},
    {TextId::kNothingCreated,
     "何も書き込んでいません。{1} は作成していません。もう一度ダウンロードしてください。",
     "Nothing was written; {1} was not created. Please download again."},
    {TextId::kCancelledNotCreated, "ダウンロードを中止しました。{1} は作成していません。",
     "The download was cancelled; {1} was not created."},
    {TextId::kViewReportKeyFigures, "主な指標", "Key figures"},
    {TextId::kViewReportNadirAt, "{1} % ({2})", "{1} % at {2}"},
    {TextId::kViewReportT88Mark, "*: T88 が 5 分以上。", "*: T88 of 5 minutes or more."},
    {TextId::kViewReportColValid, "有効", "Valid"},
    {TextId::kViewReportColT88Longest, "88%以下 最長", "Longest ≤88%"},
    {TextId::kViewReportColNadir2, "最低値", "Nadir"},
    {TextId::kViewReportColNadirAt, "最低値の 時刻", "Nadir at"},
    {TextId::kViewReportColMedian, "中央値", "Median"},
    {TextId::kViewReportHours, "1 時間ごと", "Hour by hour"},
    {TextId::kViewReportColHour, "時刻", "Hour"},
    {TextId::kViewReportColEvents3, "3% 低下", "3% events"},
    {TextId::kViewReportColEvents4, "4% 低下", "4% events"},
    {TextId::kViewReportColLowest, "最低", "Lowest"},
    {TextId::kViewReportAllHours, "合計", "All"},
    {TextId::kViewReportTraceTitle, "SpO2 と脈拍、1 時間 1 行: 数えた低下に番号 (付録と同じ番号)",
     "SpO2 and pulse, an hour a row: each desaturation with its number in the appendix"},
    {TextId::kViewReportColNumber, "番号", "No."},
    {TextId::kViewReportColNight, "夜", "Night"},
    {TextId::kViewReportColChart, "チャート", "Chart"},
    {TextId::kViewReportDrawnAt, "{1} ページ {2}", "p. {1}, {2}"},
    {TextId::kViewReportTrendOdi, "ODI (/時)", "ODI (/h)"},
    {TextId::kViewReportTrendT90, "T90 (%)", "T90 (%)"},
    {TextId::kViewReportSex, "性別", "Sex"},
    {TextId::kViewSexFemale, "女性", "female"},
    {TextId::kViewSexMale, "男性", "male"},
    {TextId::kViewSexNotGiven, "不明", "not given"},
    {TextId::kViewReportAge, "年齢", "Age"},
    {TextId::kViewReportAgeValue, "{1} 歳", "{1} years"},
    {TextId::kViewReportHeight, "身長", "Height"},
    {TextId::kViewReportWeight, "体重", "Weight"},
    {TextId::kViewReportBmi, "BMI", "BMI"},
    {TextId::kViewReportConditions, "測定条件", "Conditions"},
    {TextId::kViewConditionsRoomAir, "室内気", "room air"},
    {TextId::kViewConditionsOxygen, "酸素 {1} L/分", "oxygen at {1} L/min"},
    {TextId::kViewConditionsNotStated, "記載なし", "not stated"},
    {TextId::kViewConditionsEachNight, "夜ごとに記録されたまま", "as kept for each night"},
    {TextId::kViewConditionsOxygenChoice, "酸素", "oxygen"},
    {TextId::kViewConditionsDiffer, "夜ごとに異なる (各夜のページを参照)",
     "differ by night (see each night's page)"},
    {TextId::kViewFlowUnit, " L/分", " L/min"},
    {TextId::kViewPersonLabel, "患者:", "Person:"},
    {TextId::kViewPersonItem, "{1}: {2}", "{1}: {2}"},
    {TextId::kViewPersonUnnamed, "{1}: (名前なし)", "{1}: (no name)"},
    {TextId::kViewPersonMenu, "患者(&P)", "&Person"},
    {TextId::kViewPersonEdit, "患者の情報を編集(&E)...", "&Edit person..."},
    {TextId::kViewPersonAdd, "患者を追加(&A)...", "&Add person..."},
    {TextId::kViewPersonEditTitle, "患者 {1} の情報", "Person {1}"},
    {TextId::kViewPersonAddTitle, "患者を追加", "Add a person"},
    {TextId::kViewUnknownValue, "不明", "unknown"},
    {TextId::kViewOptionPerson,
     "夜の記録のうち、この番号の患者の夜 (dovra-cli person --list)。既定は最後に選んだ患者",
     "Person N's nights of the history (dovra-cli person --list); by default the person chosen "
     "last."},
    {TextId::kHistoryImportLater, "後で記録に入れるには：dovra-cli import \"{1}\"",
     "To keep them later: dovra-cli import \"{1}\""},
    {TextId::kHistoryOnServer, "保存先のサーバー：{1}", "On the server: {1}"},
    {TextId::kViewStorePlaceMenu, "記録の保存先(&W)...", "&Where the history is kept..."},
    {TextId::kViewStorePlaceNow, "現在の保存先：{1}", "The history is kept now in: {1}"},
    {TextId::kViewStorePlaceField,
     "新しい保存先（ファイルのパス、または PostgreSQL サーバー：postgresql://... か libpq の "
     "key=value 形式。パスワードは含めず ~/.pgpass に）(&N)：",
     "&New place (a file's path, or a PostgreSQL server: postgresql://... or libpq's key=value "
     "form, without a password, which ~/.pgpass keeps):"},
    {TextId::kViewStorePlaceBrowse, "参照(&B)...", "&Browse..."},
    {TextId::kViewStorePlaceBrowseTitle, "記録のファイル", "The history's file"},
    {TextId::kViewStorePlaceDefault, "既定のファイルを使う(&D)", "Use the &default file"},
    {TextId::kViewStorePlaceByEnvironment,
     "環境変数 DOVRA_STORE が保存先を指定しています（{1}）。設定されている間、ここでの設定は使われ"
     "ません。",
     "DOVRA_STORE names the place ({1}): while it is set, the setting here does not apply."},
    {TextId::kViewStorePlaceEmpty,
     "ファイルのパスかサーバーを入力するか、「既定のファイルを使う」を選んでください。",
     "Type a file's path or a server, or choose \"Use the default file\"."},
    {TextId::kViewStorePlaceNotFull, "ファイルはフルパスで指定してください（/ で始まるパス）。",
     "Give the file's full path (one that starts with /)."},
    {TextId::kViewStorePlaceFolder, "{1} はフォルダーです。ファイルのパスを指定してください。",
     "{1} is a folder: give a file's path."},
    {TextId::kViewStorePlaceNotOpened,
     "新しい保存先で記録を開けませんでした。記録は元の保存先のままです。{1}",
     "The history could not be opened in the new place, and stays where it was. {1}"},
    {TextId::kHistoryImportLaterInto,
     "後で記録に入れるには：dovra-cli import --store \"{1}\" \"{2}\"",
     "To keep them later: dovra-cli import --store \"{1}\" \"{2}\""},
    {TextId::kHistoryImportLaterOnServer,
     "後で記録に入れるには：dovra-cli import --store <サーバー> \"{1}\"（<サーバー> は dovra-view "
     "の「記録の保存先」で設定した値）",
     "To keep them later: dovra-cli import --store SERVER \"{1}\" (SERVER: the value set in "
     "dovra-view's \"Where the history is kept\")"},
    {TextId::kViewStorePlaceNotOpenedAtStart,
     "設定された保存先で記録を開けませんでした。別の保存先を選ぶか、キャンセルしてください。{1}",
     "The history could not be opened where the setting names it: choose another place, or "
     "Cancel. {1}"},
}};

// Being constexpr, this check runs while the program is built and costs nothing at run time. It
// walks the rows once and compares the id in each with the row's position. What it proves is that
// the TextId values of the rows run 0, 1, 2 and so on up to one below kCount, without a gap, a
// repeat or a swap, which is what lets a TextId be used directly as an index into the table.
constexpr bool InIdOrder() {
  // The array's size is fixed at TextId::kCount by its type, so the loop covers as many positions
  // as there are texts, whether or not a row was written for each of them. More rows than that
  // would not compile at all, so only too few rows or misplaced ones are left for this loop to
  // find.
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    // The first row out of place ends the check. With the rows of kOkButton (value 0) and
    // kCancelButton (value 1) swapped, i = 0 meets the id 1 and the result is false. A row left
    // out in the middle shows in the same way: the rows after it move down by one, so the position
    // of the missing text holds the id of the next one.
    if (static_cast<std::size_t>(kTable[i].id) != i) return false;
  }
  return true;
}
// Texts::Get indexes the table without searching or comparing ids, so a misplaced row would show a
// wrong text with no error at run time; this assertion turns that into a failed build. A new text
// therefore needs its row at the very position of its TextId value. Only the ids are checked: that
// both columns of a row use the same placeholders, and that these match the values a caller
// passes, is left to whoever edits the row.
static_assert(InIdOrder(), "the table lists every text once, in TextId order");

// Decides by the language part of a locale name or language tag alone, so region, encoding and
// modifier make no difference: "ja", "JA", "ja-JP", "ja_JP.UTF-8" and "ja@x" are all accepted. An
// empty tag, a single "j", or a longer language code that merely begins with the same letters,
// such as "jav", is not.
bool IsJapaneseTag(std::string_view tag) {
  // The order of the conditions keeps each index in range: the size is tested before tag[0] and
  // tag[1] are read, and tag[2] is read only once the tag is known not to end after two
  // characters. The casts to unsigned char are needed because std::tolower has undefined behaviour
  // for negative values other than EOF, which a plain char above 127 can be. The last condition
  // asks for an end or a separator after the two letters: "ja_JP" has '_' there and passes, "jav"
  // has 'v' and fails.
  return tag.size() >= 2 && std::tolower(static_cast<unsigned char>(tag[0])) == 'j' &&
         std::tolower(static_cast<unsigned char>(tag[1])) == 'a' &&
         (tag.size() == 2 || tag[2] == '-' || tag[2] == '_' || tag[2] == '.' || tag[2] == '@');
}

}  // namespace

// Gives callers the whole table to walk, with both languages side by side, where Texts::Get hands
// out one text in one language. Since the rows stand in TextId order, the element at position n is
// the text whose TextId has the value n, so a caller can go from one to the other without a
// search.
std::span<const TextEntry> TextTable() {
  // The array converts to a span that holds only a pointer and a length, so no row is copied. The
  // table has static storage duration, which keeps the span valid after the return and for as long
  // as the program runs; its elements are const, so a caller cannot change a text through it.
  return kTable;
}

// Picks the language in two steps: an explicit override comes first, and the tag of the user
// interface's language decides when the override is absent or not recognised. There is no error
// result, so a caller gets a usable language for whatever input it has. The parameter name
// override is legal here, since the word has its special meaning only after a member function's
// declarator.
Language ChooseLanguage(const char* override, std::string_view interfaceLanguage) {
  // A null pointer means that no override was given, and std::strcmp must not be called with one,
  // so this test has to enclose both comparisons. A pointer that is not null must lead to a string
  // ending in a zero byte.
  if (override != nullptr) {
    // The comparison is exact, unlike the one for the interface language: case counts and no
    // region may follow. An override of "ja" gives Japanese even when the interface language is
    // "en-US", while "JA" or "ja_JP" matches neither line and leaves the choice to the interface
    // language.
    if (std::strcmp(override, "ja") == 0) return Language::kJapanese;
    // English needs its own test although it is also the fallback below: without it, an override
    // of "en" on a system with the interface language "ja-JP" would fall through and come out as
    // Japanese.
    if (std::strcmp(override, "en") == 0) return Language::kEnglish;
  }
  // Reached with no override or with one that is neither "ja" nor "en", an empty one included.
  // Such a value is passed over without a message. English stands for every tag that is not
  // Japanese, so "de-DE", "C" and an empty tag all lead to it. For example, the override "fr" with
  // the interface language "ja_JP.UTF-8" gives Japanese, because the override drops out and the
  // tag passes the test.
  return IsJapaneseTag(interfaceLanguage) ? Language::kJapanese : Language::kEnglish;
}

// The inverse of the override test in ChooseLanguage: the code returned here, given back as the
// override, yields the same language again whatever the interface language is. The two functions
// have to keep the same spellings, in lower case and without a region, or that round trip breaks.
const char* LanguageCode(Language language) {
  // Both results are string literals, so the pointer stays valid for the whole run and must not be
  // freed. Any value other than kJapanese gives "en", the same default that Texts::Get and
  // ChooseLanguage take; a third language would need a change in all three places, and a column of
  // its own in the table.
  return language == Language::kJapanese ? "ja" : "en";
}

// Looks a text up in constant time in the language held by this object. The result is the raw
// pattern: a text with placeholders comes back with "{1}" and the like still in it, so those texts
// go through Format, while a plain one such as a button's label can be used as it is. The view
// points to text of static lifetime, so it may outlive the Texts object it was asked from.
std::string_view Texts::Get(TextId id) const {
  // The row's position is the numeric value of the id, which the assertion on the table's order
  // makes correct. The index itself is not checked here: operator[] of std::array does no range
  // test, so the id must be one of the real texts. TextId::kCount is the number of texts and not a
  // text; used here it would point one past the last row. The row is bound by reference, so
  // nothing is copied.
  const TextEntry& entry = kTable[static_cast<std::size_t>(id)];
  // A language other than Japanese reads the English column. The language is looked at on each
  // call and only selects the column, so the row is the same for both languages and no text can be
  // missing in just one of them without its row showing it.
  return language_ == Language::kJapanese ? entry.japanese : entry.english;
}

// Joins the two halves of the work: Get picks the pattern in the current language, and
// FillPlaceholders puts the values in. Callers pass the values in the order of their numbers, not
// in the order in which they appear on screen, because that order differs by language. In
// kImageFlawWarning the English text has {1} before {2} and the Japanese one has {2} before {1},
// yet one and the same call serves both.
std::string Texts::Format(TextId id, std::initializer_list<std::string_view> values) const {
  // With kViewReportPage and the values "3" and "12", the English pattern gives "page 3 of 12" and
  // the Japanese one "3 / 12 ページ". The values are views, so the strings behind them must live
  // until this call returns; temporaries written inside the caller's argument list do. The result
  // is a string of its own and refers to none of them afterwards.
  return FillPlaceholders(Get(id), values);
}

// Replaces {1} to {9} by the first to ninth value in a single pass from left to right. A number
// may occur more than once and in any order: kPortJoinGroup uses {1} twice and gets the same group
// name in both places. Values with no placeholder in the pattern are ignored, and a placeholder
// without a value stays visible as written, so a mismatch between text and call shows up in the
// output and does not fail. Numbers have to be turned into text by the caller.
std::string FillPlaceholders(std::string_view pattern,
                             std::initializer_list<std::string_view> values) {
  std::string out;
  // Sets aside room for the pattern's own length, which spares most of the regrowth while single
  // characters are appended. It is an estimate and not a limit: a long path put in for "{1}" makes
  // the string grow past it, and a short value leaves some of it unused.
  out.reserve(pattern.size());
  // The scan moves over the pattern only and does not look at what was put into the output. A
  // value that itself contains braces, such as a file named "a{2}.csv" given as {1}, is therefore
  // copied as it is; replacing one number after another in the finished string would put the
  // second value into that name.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // The pattern is read byte by byte, although many texts hold Japanese characters of several
    // bytes. In UTF-8 this is sound: every byte of such a character is 0x80 or above, so none can
    // be mistaken for a brace or a digit, and the bytes are copied one after another in their old
    // order.
    const char c = pattern[i];
    // A placeholder is exactly three bytes: a brace, one digit from 1 to 9 and the closing brace.
    // The length test comes before the two reads ahead, and adding to i avoids the wrap that
    // pattern.size() - 2 would have for a pattern shorter than two bytes. In the pattern "{1}" the
    // test is 0 + 2 < 3 and holds; in "{1" it is 0 + 2 < 2 and fails, so the brace is copied.
    // "{0}", "{10}" and "{a}" are not placeholders either and come out unchanged.
    if (c == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' && pattern[i + 1] >= '1' &&
        pattern[i + 1] <= '9') {
      // Placeholders count from 1 and the list from 0, so '1' becomes 0 and '9' becomes 8. The
      // language guarantees that the digits have consecutive codes, and the range test above keeps
      // the difference from being negative, so the conversion to an unsigned type cannot wrap. A
      // single digit also sets the limit of nine values for one text; kViewMethod, with {1} to
      // {8}, comes closest to it.
      const auto index = static_cast<std::size_t>(pattern[i + 1] - '1');
      // Guards the read from the list. With one value given, "{2}" has the index 1, which is not
      // below the size 1, so control falls through to the plain copy: the brace is appended now,
      // and the digit and the closing brace follow in the next two rounds. With an empty list the
      // result is the pattern itself.
      if (index < values.size()) {
        // std::initializer_list has no index operator, but begin() is a pointer to contiguous
        // elements and can be indexed directly. The value is appended whole, by its length and not
        // up to a zero byte; an empty value simply makes the placeholder vanish and leaves the
        // text around it as it was.
        out += values.begin()[index];
        // Skips the digit and the closing brace; the loop's own increment then takes the third
        // step. In "by {1}." the brace stands at position 3, i becomes 5 here and 6 after the
        // increment, which is the full stop. An addition of 3 would swallow that character.
        i += 2;
        // Needed so that the brace held in c is not appended after the value: without it, and with
        // i already moved on, "by {1}." would come out with a stray brace between the value and
        // the full stop.
        continue;
      }
    }
    // Takes each byte that does not start a filled placeholder, line breaks and lone braces
    // included. There is no escape sequence: a doubled brace is not reduced to one, and "{{1}"
    // gives a brace followed by the value, since the first brace fails the three-byte test and the
    // second one passes it. A text that must show "{1}" literally cannot do so when a first value
    // is given.
    out += c;
  }
  return out;
}

}  // namespace dovra
