// SPDX-License-Identifier: MIT
// The texts the program shows to its user, in Japanese and in English, and the choice between
// the two. One table for every user interface of the project (the Qt and Win32 programs, and
// any later one); no toolkit here. Texts are UTF-8. The CSV file's texts are file format, not
// interface, and are not in this table.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace dovra {

// The caption of the application's message boxes, in every language.
inline constexpr const char* kApplicationName = "DOVRA Reader";

enum class Language { kJapanese, kEnglish };

// The environment variable that overrides the interface language: "ja" or "en".
inline constexpr const char* kLanguageVariable = "DOVRA_LANG";

// Placeholders {1}, {2}, ... are filled by Texts::Format, as the languages order words
// differently.
enum class TextId {
  kOkButton,
  kCancelButton,
  kStatusPlaceholder,
  kThreadUnavailable,
  kTimerUnavailable,
  kDeviceMessage,
  kLinkLostStatus,   // {1} bytes received
  kLinkLostMessage,  // {1} bytes received, {2} the chosen file
  kSavedMessage,     // {1} the file
  kSavedNoRecordings,
  kSavedOneRecording,
  kSavedRecordings,    // {1} how many
  kSavedTimeSpan,      // {1} first record time, {2} last record time
  kSavedFigures,       // {1} ODI3, {2} T90, {3} lowest SpO2 (each a figure or kSavedNoFigure)
  kSavedNightFigures,  // the same, of the newest night
  kSavedNoFigure,
  kOpenFolderButton,
  kCloseButton,
  kShowInFolderQuestion,
  kCreatePrompt,       // {1} the file's name
  kOverwritePrompt,    // {1} the file's name
  kSaveAsPathTooLong,  // {1} the longest path in characters
  kSaveAsFailed,       // {1} the dialog's error code
  kCsvNotCreated,      // {1} the reason
  kCsvNotWritten,      // {1} the chosen file, {2} the reason
  kLineBusy,           // {1} seconds
  kBytesLost,          // {1} seconds
  kReadsDiffer,        // {1} the first offset that differs
  kNothingWritten,     // {1} the chosen file
  kBytesLostOnTheWay,
  kLoggerRecording,
  kImageFlawWarning,  // {1} what looked wrong, {2} its offset
  kFlawSpO2AboveRange,
  kFlawNoWriteMarker,
  kFlawEntryNotATime,
  kFlawEntryInterval,
  kFlawTimesGoBack,
  kFlawStampMarkOffSlot,
  kFlawNewestStamp,
  kFlawSettings,
  kShowNightButton,
  kSaveForOscarButton,
  kOscarFolderTitle,
  kOscarSaved,  // {1} how many files, {2} the folder
  kOscarNothingSaved,
  kOscarSkipped,   // {1} the recording and why
  kOscarNotSaved,  // {1} the reason
  kOscarHowToImport,
  kViewerNotStarted,         // {1} the viewer program
  kHistoryKeptOf,            // {1} how many nights, {2} the person's name
  kHistoryKept,              // {1} how many nights
  kHistoryKeptRecordingsOf,  // {1} how many recordings (none of them a night), {2} the name
  kHistoryKeptRecordings,    // {1} how many recordings (none of them a night)
  kHistoryNotKept,           // {1} why
  kUndoButton,
  // The night viewer, dovra-view.
  kViewProgramName,
  kViewMenuFile,
  kViewMenuView,
  kViewMenuHelp,
  kViewOpen,
  kViewSaveReport,
  kViewSavePicture,
  kViewExportEdf,
  kViewExportOscar,
  kViewExportTimeline,
  kViewQuit,
  kViewZoomIn,
  kViewZoomOut,
  kViewZoomAll,
  kViewAbout,
  kViewOpenTitle,
  kViewOpenFilter,
  kViewPdfFilter,
  kViewPngFilter,
  kViewCsvFilter,
  kViewChooseFolder,
  kViewDropHint,
  kViewColumnRecording,
  kViewColumnStart,
  kViewColumnLength,
  kViewColumnInterval,
  kViewColumnOdi3,
  kViewColumnT90,
  kViewColumnSpo2Min,
  kViewSpo2Axis,
  kViewPulseAxis,
  kViewClockAxis,
  kViewRelativeAxis,
  kViewRecordAxis,
  kViewNoClockNote,
  kViewNoIntervalNote,
  kViewLegend90,
  kViewLegendEvent,
  kViewFingerOff,
  kViewNotCalculated,
  kViewProbeDisconnected,
  kViewFigureStart,
  kViewFigureEnd,
  kViewFigureRecords,
  kViewFigureInterval,
  kViewFigureValidTime,
  kViewFigureSpo2Mean,
  kViewFigureSpo2Min,
  kViewFigureT90,
  kViewFigureOdi3,
  kViewFigureOdi4,
  kViewFigurePulseMean,
  kViewFigurePulseRange,
  kViewFigureFingerOff,
  kViewFigureNotCalculated,
  kViewFigureProbeDisconnected,
  kViewNoValue,
  kViewReportTitle,
  kViewReportModel,
  kViewReportRecording,
  kViewReportHistogram,
  kViewReportSource,
  kViewReportVersion,
  kViewReportPage,
  kViewMethod,
  kViewFigureRecordingTime,
  kViewFigureSpo2Median,
  kViewFigureT88,
  kViewFigureT88Longest,
  kViewFigureNadirMean,
  kViewFigureLongestEvent,
  kViewFigurePulseBelow40,
  kViewFigurePulseAbove100,
  kViewUnitPulse,
  kViewUnitPerHour,
  kViewReportDateFormat,
  kViewReportNightOf,
  kViewReportRecordingOf,
  kViewReportSleepOf,
  kViewReportRecordingNoClock,
  kViewReportPatient,
  kViewReportBorn,
  kViewReportPatientId,
  kViewReportReferrer,
  kViewReportDate,
  kViewReportOverview,
  kViewReportContinued,
  kViewReportColDate,
  kViewReportColRecorded,
  kViewReportColAnalysed,
  kViewReportColSpo2Min,
  kViewReportColSpo2Mean,
  kViewReportColPulseMean,
  kViewReportTableNote,
  kViewReportTrend,
  kViewReportInterpretation,
  kViewReportSignature,
  kViewReportSignatureDate,
  kViewReportScreening,
  kViewReportPulseBands,
  kViewReportBandTotal,
  kViewReportEvents,
  kViewReportColNadir,
  kViewReportColDepth,
  kViewReportNoEvents,
  kViewReportDialogRecordings,
  kViewReportAllRecordings,
  kViewReportSelectedRecording,
  kViewReportEventsOption,
  kViewReportBornHint,
  kViewReportBadDate,
  kViewOptionPatient,
  kViewOptionBorn,
  kViewOptionPatientId,
  kViewOptionReferrer,
  kViewOptionEvents,
  kViewSaved,
  kViewExported,
  kViewCannotOpen,
  kViewCannotSave,
  kViewNoRecordings,
  kViewNoRecordingSelected,
  kViewRecordingOutOfRange,
  kViewSkipped,
  kViewUsageDescription,
  kViewOptionPdf,
  kViewOptionRecording,
  kViewOptionPng,
  // The viewer's history of nights.
  kViewHistoryTitle,
  kViewHistoryOf,  // {1} the person's name
  kViewImport,
  kViewImportTitle,
  kViewRemoveNight,
  kViewRemoveQuestion,  // {1} the night's date
  kViewImportLine,      // {1} the file, {2} new, {3} extended, {4} known, {5} conflicting
  kViewNoNights,
  kViewColumnNight,
  kViewColumnOdi4,
  kViewColumnSpo2Mean,
  kViewTrendOdi,
  kViewTrendT90,
  kViewTrendMean,
  kViewTrendLowest,
  kViewOptionStore,
  kViewOptionNight,
  kViewConflictNote,  // {1} the other night's start
  kCannotWrite,  // {1} the file, {2} the reason: every message about a file that was not written
  // What the user can do next, in the reader.
  kWaitingForQuietStatus,
  kSilentLoggerHint,
  kOpenFolderFailed,   // {1} the folder
  kFolderNotWritable,  // {1} the reason
  kCancelledKept,      // {1} the chosen file
  // What the user can do next, in the viewer.
  kViewReplacePrompt,   // {1} the files that exist
  kViewPictureCaption,  // {1} the recording's number, {2} how many, {3} its start
  kViewReportConflictNote,
  kViewOptionFrom,
  kViewOptionTo,
  kViewReportAllNights,       // {1} how many
  kViewReportSelectedNights,  // {1} how many
  kViewNoNightsInRange,       // {1} the store, {2} the first night, {3} the last
  // What the figures of a night can say, and the prolonged desaturations.
  kViewNotAssessable,
  kViewNotAssessableShort,  // in the narrow columns of tables
  kViewNotAssessableNote,
  kViewShortNightMark,
  kViewCoarseIntervalMark,
  kViewFigureArtefact,
  kViewFigureProlonged,
  kViewEventProlonged,
  // The desktop's whole path: the confirmation that stays, the download kept, the advice.
  kUndoneOf,                // {1} how many nights, {2} whose history
  kUndone,                  // {1} how many nights
  kUndoneRecordingsOf,      // {1} how many recordings, {2} whose history
  kUndoneRecordings,        // {1} how many recordings
  kOpenFolderOpenerFailed,  // {1} the folder, {2} the opener, {3} its exit status
  kKeepDownloadOffer,       // {1} what the history took, or nothing
  kKeptDownloadDropped,
  kSaveAsCsvFilter,  // the Save-As filter's entries by name
  kSaveAsAllFilter,
  kNoCableAdvice,
  kPortRightsHead,          // {1} the port, {2} its owner, {3} its group, {4} its mode
  kPortRuleMissing,         // {1} the udev rule
  kPortRuleInstalled,       // {1} the udev rule
  kPortJoinGroup,           // {1} the group
  kPortGroupNotYetInForce,  // {1} the group
  kPortInGroupButRefused,   // {1} the group, {2} the mode
  kOscarReplacePrompt,      // {1} the files that exist
  kHelpButton,
  kUserGuide,
  kHistoryFolder,
  kAboutReader,
  kAboutReaderText,  // {1} the version
  kGuideNotFound,    // {1} where it was looked for
  kViewAboutText,
  kFolderNotOpened,  // {1} the folder, {2} why
  // As kLinkLostMessage, kCsvNotWritten, kNothingWritten and kCancelledKept, for a chosen file
  // that did not exist: nothing was created.
  kLinkLostNotCreated,       // {1} the count, {2} the chosen file
  kCsvNotWrittenNotCreated,  // {1} the chosen file, {2} the reason
  kNothingCreated,           // {1} the chosen file
  kCancelledNotCreated,      // {1} the chosen file
  // The report's key figures, hours, trace and list of events. A table column's text is broken
  // into lines at its spaces only.
  kViewReportKeyFigures,
  kViewReportNadirAt,  // {1} the lowest SpO2, {2} its clock time
  kViewReportT88Mark,
  kViewReportColValid,
  kViewReportColT88Longest,
  kViewReportColNadir2,
  kViewReportColNadirAt,
  kViewReportColMedian,
  kViewReportHours,
  kViewReportColHour,
  kViewReportColEvents3,
  kViewReportColEvents4,
  kViewReportColLowest,
  kViewReportAllHours,
  kViewReportTraceTitle,
  kViewReportColNumber,
  kViewReportColNight,
  kViewReportColChart,
  kViewReportDrawnAt,  // {1} the page, {2} the row's hour
  kViewReportTrendOdi,
  kViewReportTrendT90,
  // The people of a history, the report's header from the person, and the study's conditions.
  kViewReportSex,
  kViewSexFemale,
  kViewSexMale,
  kViewSexNotGiven,
  kViewReportAge,
  kViewReportAgeValue,  // {1} whole years
  kViewReportHeight,
  kViewReportWeight,
  kViewReportBmi,
  kViewReportConditions,
  kViewConditionsRoomAir,
  kViewConditionsOxygen,  // {1} the flow in L/min
  kViewConditionsNotStated,
  kViewConditionsEachNight,
  kViewConditionsOxygenChoice,
  kViewConditionsDiffer,
  kViewFlowUnit,
  kViewPersonLabel,
  kViewPersonItem,     // {1} the person's number, {2} their name
  kViewPersonUnnamed,  // {1} the person's number
  kViewPersonMenu,
  kViewPersonEdit,
  kViewPersonAdd,
  kViewPersonEditTitle,  // {1} the person's number
  kViewPersonAddTitle,
  kViewUnknownValue,
  kViewOptionPerson,
  // After kHistoryNotKept: the command that keeps the CSV's nights later.
  kHistoryImportLater,  // {1} the CSV written
  // After the line of what was kept, where the history is on a server.
  kHistoryOnServer,  // {1} "host H, database D, user U"
  // The history window's choice of where the history is kept.
  kViewStorePlaceMenu,
  kViewStorePlaceNow,  // {1} the file's path, or the server as host, database and user
  kViewStorePlaceField,
  kViewStorePlaceBrowse,
  kViewStorePlaceBrowseTitle,
  kViewStorePlaceDefault,
  kViewStorePlaceByEnvironment,  // {1} where DOVRA_STORE keeps it
  kViewStorePlaceEmpty,
  kViewStorePlaceNotFull,
  kViewStorePlaceFolder,     // {1} the folder's path
  kViewStorePlaceNotOpened,  // {1} why
  // kHistoryImportLater where the desktop's setting names the history: a file, a server.
  kHistoryImportLaterInto,          // {1} the history's file, {2} the CSV written
  kHistoryImportLaterOnServer,      // {1} the CSV written
  kViewStorePlaceNotOpenedAtStart,  // {1} why
  kCount
};

struct TextEntry {
  TextId id;
  const char* japanese;
  const char* english;
};

// Every entry, in TextId order.
std::span<const TextEntry> TextTable();

// The user's choice, once at start-up: `override` (the value of DOVRA_LANG, or null) when it
// is "ja" or "en"; otherwise Japanese when the interface language (a tag such as "ja-JP" or a
// locale name such as "ja_JP.UTF-8") is Japanese, and English for every other.
Language ChooseLanguage(const char* override, std::string_view interfaceLanguage);
// "ja" or "en".
const char* LanguageCode(Language language);

// The texts of one language; cheap to copy.
class Texts {
 public:
  explicit Texts(Language language) : language_(language) {}
  Language language() const { return language_; }

  std::string_view Get(TextId id) const;
  // The text with {1}, {2}, ... replaced by `values` in that order.
  std::string Format(TextId id, std::initializer_list<std::string_view> values) const;

 private:
  Language language_;
};

// Fills {1}, {2}, ... of `pattern`; a placeholder without a value stays as it is.
std::string FillPlaceholders(std::string_view pattern,
                             std::initializer_list<std::string_view> values);

}  // namespace dovra
