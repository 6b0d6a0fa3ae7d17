// The CSV walk over the sample ring. Lines are built into a buffer and written in large blocks:
// a full image holds up to 62336 records, and one formatted print per field is far too slow.
#include "dovra/csv_export.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dovra {
namespace {

constexpr std::size_t kFlushThreshold = 64 * 1024;
constexpr std::uint8_t kLowestShownPulse = 30;
constexpr std::uint8_t kHighestShownPulse = 240;

// Collects the text; with a stream it hands the text on whenever a block is full.
class CsvText {
 public:
  explicit CsvText(std::FILE* file = nullptr) : file_(file) {
    text_.reserve(file ? kFlushThreshold + 256 : 2 * 1024 * 1024);
  }

  void Put(std::string_view s) { text_.append(s); }

  void PutNumber(unsigned value) {
    char digits[4];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    text_.append(digits, end);
  }

  void EndLine() {
    text_.append("\r\n");
    if (file_ && text_.size() >= kFlushThreshold) Flush();
  }

  void Flush() {
    if (text_.empty()) return;
    errno = 0;
    if (std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size()) NoteError("writing");
    text_.clear();
  }

  void NoteError(const char* what) {
    if (!error_.empty()) return;
    const int err = errno;
    error_ = std::string(what) + " the CSV file failed";
    if (err != 0) error_ += std::string(": ") + std::strerror(err);
  }

  std::string& Text() { return text_; }
  const std::string& Error() const { return error_; }

 private:
  std::FILE* file_;
  std::string text_;
  std::string error_;
};

void PutModelLine(CsvText& out, std::uint8_t modelCode) {
  static constexpr std::string_view kModels[] = {"k", "kv", "kvz"};
  out.Put("Model,");
  if (modelCode < std::size(kModels)) out.Put(kModels[modelCode]);
  out.EndLine();
  out.EndLine();
}

// A number below 10 gets one leading zero, as minutes and seconds are shown.
void PutTwoDigits(CsvText& out, std::uint8_t value) {
  if (value < 10) out.Put("0");
  out.PutNumber(value);
}

void PutTimeStampLine(CsvText& out, const MemoryImage& image, std::size_t at) {
  const std::uint8_t* t = image.data() + at;
  out.Put("Last record time,20");
  PutTwoDigits(out, t[0]);  // year 9 is 2009, year 100 is 20100
  out.Put("/");
  out.PutNumber(t[1]);
  out.Put("/");
  out.PutNumber(t[2]);
  out.Put(" ");
  out.PutNumber(t[3]);
  out.Put(":");
  PutTwoDigits(out, t[4]);
  out.Put(":");
  PutTwoDigits(out, t[5]);
  out.EndLine();
}

void PutIntervalLine(CsvText& out, std::uint8_t intervalCode) {
  static constexpr std::string_view kSeconds[] = {"2", "6", "30"};
  if (intervalCode >= std::size(kSeconds)) return;  // no interval given: no line
  out.Put("Record interval (sec),");
  out.Put(kSeconds[intervalCode]);
  out.EndLine();
}

void PutRecordingFooter(CsvText& out, const MemoryImage& image, std::uint8_t index) {
  const std::size_t entry = RecordingEntryOffset(index);
  PutTimeStampLine(out, image, entry);
  PutIntervalLine(out, image[entry + kEntryIntervalByte]);
  out.EndLine();
}

// Writes one sample or status line; returns false for records that write nothing here.
bool PutRecordLine(CsvText& out, std::uint8_t b0, std::uint8_t b1) {
  switch (b0) {
    case kMarkerCode:
    case kBlankCode:
    case kEndOfRecordingCode:
      return false;
    case kNotCalculatedCode:
      out.Put(",,Not calculated");
      break;
    case kFingerOffCode:
      out.Put(",,Finger off");
      break;
    case kProbeDisconnectedCode:
      out.Put(",,Probe disconnected");
      break;
    default:
      out.PutNumber(b0);
      out.Put(",");
      if (b1 >= kLowestShownPulse && b1 <= kHighestShownPulse) out.PutNumber(b1);
      break;
  }
  out.EndLine();
  return true;
}

void WriteCsv(CsvText& out, const MemoryImage& image) {
  PutModelLine(out, image[kModelCodeOffset]);
  out.Put("SpO2,HR");
  out.EndLine();
  out.EndLine();

  std::size_t position = FindWalkStart(image);
  unsigned lineCount = 0;
  unsigned footerMark = 0;
  for (std::size_t step = 0; step < kRecordCount; ++step, position = NextRecord(position)) {
    const std::uint8_t b0 = image[position];
    const std::uint8_t b1 = image[position + 1];
    if (b0 == kEndOfRecordingCode) {
      // A recording that wrote no line gets no footer.
      if (lineCount > footerMark) PutRecordingFooter(out, image, b1);
      footerMark = lineCount;
    } else if (PutRecordLine(out, b0, b1)) {
      ++lineCount;
    }
  }

  if (lineCount > footerMark) {  // the newest recording is still open
    if (auto stamp = FindNewestTimeStamp(image)) PutTimeStampLine(out, image, *stamp);
    PutIntervalLine(out, image[kCurrentIntervalOffset]);
  }
}

}  // namespace

std::string FormatCsv(const MemoryImage& image) {
  CsvText out;
  WriteCsv(out, image);
  return std::move(out.Text());
}

ExportResult ExportCsv(const MemoryImage& image, FilePtr out) {
  CsvText text(out.get());
  WriteCsv(text, image);
  text.Flush();
  errno = 0;
  if (std::fflush(out.get()) != 0) text.NoteError("writing");
  errno = 0;
  if (std::fclose(out.release()) != 0) text.NoteError("closing");
  if (text.Error().empty()) return {};
  return {false, text.Error()};
}

}  // namespace dovra
