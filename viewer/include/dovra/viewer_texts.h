// The viewer's texts in English and Japanese, in one table, chosen once at start-up.
#pragma once

#include <QString>

namespace dovra::view {

enum class Language { kEnglish, kJapanese };

enum class Tx {
  kProgramName,
  kMenuFile,
  kMenuView,
  kMenuHelp,
  kOpen,
  kSaveReport,
  kSavePicture,
  kExportEdf,
  kExportOscar,
  kExportTimeline,
  kQuit,
  kZoomIn,
  kZoomOut,
  kZoomAll,
  kAbout,
  kOpenTitle,
  kOpenFilter,
  kPdfFilter,
  kPngFilter,
  kCsvFilter,
  kChooseFolder,
  kDropHint,
  kColumnRecording,
  kColumnStart,
  kColumnLength,
  kColumnInterval,
  kColumnOdi3,
  kColumnT90,
  kColumnSpo2Min,
  kSpo2Axis,
  kPulseAxis,
  kClockAxis,
  kRelativeAxis,
  kRecordAxis,
  kNoClockNote,
  kNoIntervalNote,
  kLegendSpo2,
  kLegend90,
  kLegendEvent,
  kFingerOff,
  kNotCalculated,
  kProbeDisconnected,
  kFigureStart,
  kFigureEnd,
  kFigureRecords,
  kFigureInterval,
  kFigureValidTime,
  kFigureSpo2Mean,
  kFigureSpo2Min,
  kFigureT90,
  kFigureOdi3,
  kFigureOdi4,
  kFigurePulseMean,
  kFigurePulseRange,
  kFigureFingerOff,
  kFigureNotCalculated,
  kFigureProbeDisconnected,
  kNoValue,
  kReportTitle,
  kReportModel,
  kReportRecording,
  kReportHistogram,
  kReportSource,
  kReportVersion,
  kReportPage,
  kMethod,
  kSaved,
  kExported,
  kCannotOpen,
  kCannotSave,
  kNoRecordings,
  kNoRecordingSelected,
  kRecordingOutOfRange,
  kSkipped,
  kUsageDescription,
  kOptionPdf,
  kOptionRecording,
  kOptionPng,
  kCount
};

// Japanese when the interface language is Japanese, English otherwise; DOVRA_LANG=ja|en
// overrides.
Language LanguageFromEnvironment();
void SetLanguage(Language language);
Language CurrentLanguage();

QString Text(Tx id);

}  // namespace dovra::view
