// SPDX-License-Identifier: MIT
// The CSV text of the walk over the sample ring. Lines are built into a buffer and written in large
// blocks: a full image holds up to 62336 records, and one formatted print per field is far too
// slow. The CSV file goes to its path through a ReplacingFile, like every file the program writes.
#include "dovra/csv_export.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dovra/replacing_file.h"

namespace dovra {
namespace {

constexpr std::size_t kBlockSize = std::size_t{256} * 1024;
constexpr std::size_t kLongestLine = 64;  // "Last record time,20255/255/255 255:255:255\r\n" is 44

// A field of a sample line, padded to eight bytes so that one fixed-size copy writes it.
struct Field {
  char text[8];
  std::uint8_t length;
};

constexpr Field MakeField(unsigned value, bool withDigits, std::string_view tail) {
  Field f{};
  if (withDigits) {
    if (value >= 100) f.text[f.length++] = static_cast<char>('0' + value / 100);
    if (value >= 10) f.text[f.length++] = static_cast<char>('0' + value / 10 % 10);
    f.text[f.length++] = static_cast<char>('0' + value % 10);
  }
  for (char c : tail) f.text[f.length++] = c;
  return f;
}

using FieldTable = std::array<Field, 256>;

constexpr FieldTable MakeDigitTable() {
  FieldTable table{};
  for (unsigned v = 0; v < 256; ++v) table[v] = MakeField(v, true, "");
  return table;
}

// "98," for byte 0 of a sample.
constexpr FieldTable MakeSpo2Table() {
  FieldTable table{};
  for (unsigned v = 0; v < 256; ++v) table[v] = MakeField(v, true, ",");
  return table;
}

// "72\r\n" for byte 1 of a sample, or just the line end when the pulse is not shown.
constexpr FieldTable MakePulseTable() {
  FieldTable table{};
  for (unsigned v = 0; v < 256; ++v) {
    table[v] = MakeField(v, v >= kLowestShownPulse && v <= kHighestShownPulse, "\r\n");
  }
  return table;
}

constexpr FieldTable kDigits = MakeDigitTable();
constexpr FieldTable kSpo2Field = MakeSpo2Table();
constexpr FieldTable kPulseField = MakePulseTable();

// Collects the text in a buffer; with a stream it hands each full block on to the stream.
// Every line has room reserved for it in advance, so the writes themselves check no bounds.
class CsvText {
 public:
  explicit CsvText(std::FILE* file = nullptr) : file_(file) {
    Resize(file ? kBlockSize + kLongestLine : std::size_t{2} * 1024 * 1024);
  }

  void Put(std::string_view s) {
    if (s.empty()) return;  // an empty view may have no data pointer, which memcpy must not see
    std::memcpy(cur_, s.data(), s.size());
    cur_ += s.size();
  }

  void PutField(const Field& field) {
    std::memcpy(cur_, field.text, sizeof field.text);
    cur_ += field.length;
  }

  void PutNumber(std::uint8_t value) { PutField(kDigits[value]); }

  // The hot path: one whole sample line, line end included.
  void PutSampleLine(std::uint8_t spo2, std::uint8_t pulse) {
    PutField(kSpo2Field[spo2]);
    PutField(kPulseField[pulse]);
    if (cur_ >= limit_) MakeRoom();
  }

  void EndLine() {
    cur_[0] = '\r';
    cur_[1] = '\n';
    cur_ += 2;
    if (cur_ >= limit_) MakeRoom();
  }

  void Flush() {
    const std::size_t used = Used();
    cur_ = text_.data();
    if (used == 0) return;
    errno = 0;
    if (std::fwrite(text_.data(), 1, used, file_) != used) NoteError("writing");
  }

  // Only the reason: the caller's sentence names the file, in the user's language.
  void NoteError(const char* what) {
    if (!error_.empty()) return;
    const int err = errno;
    error_ = err != 0 ? ErrnoText(err) : std::string(what) + " failed";
  }

  std::string TakeText() {
    text_.resize(Used());
    return std::move(text_);
  }
  const std::string& Error() const { return error_; }

 private:
  std::size_t Used() const { return static_cast<std::size_t>(cur_ - text_.data()); }

  void Resize(std::size_t size) {
    const std::size_t used = text_.empty() ? 0 : Used();
    text_.resize(size);
    cur_ = text_.data() + used;
    limit_ = text_.data() + size - kLongestLine;
  }

  void MakeRoom() {
    if (file_) {
      Flush();
    } else {
      Resize(text_.size() * 2);
    }
  }

  std::FILE* file_;
  std::string text_;
  char* cur_ = nullptr;
  char* limit_ = nullptr;
  std::string error_;
};

void PutModelLine(CsvText& out, std::uint8_t modelCode) {
  out.Put(kCsvModelLabel);
  out.Put(ModelName(modelCode));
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
  out.Put(kCsvTimeStampLabel);
  out.Put("20");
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
  const std::optional<unsigned> seconds = IntervalSeconds(intervalCode);
  if (!seconds) return;  // no interval given: no line
  out.Put(kCsvIntervalLabel);
  out.PutNumber(static_cast<std::uint8_t>(*seconds));
  out.EndLine();
}

// Writes the lines of the walk: one a record, and each recording's footer.
class CsvWriter {
 public:
  CsvWriter(CsvText& out, const MemoryImage& image) : out_(out), image_(image) {}

  void OnRecord(RecordKind kind, std::uint8_t b0, std::uint8_t b1) {
    if (kind == RecordKind::kSample) {
      out_.PutSampleLine(b0, b1);
      return;
    }
    out_.Put(kCsvStatusPrefix);
    out_.Put(CsvStatusText(kind));
    out_.EndLine();
  }

  void OnRecordingEnd(const RecordingEnd& end) {
    if (end.stampOffset) PutTimeStampLine(out_, image_, *end.stampOffset);
    PutIntervalLine(out_, end.intervalCode);
    if (end.closed) out_.EndLine();  // the still open newest recording ends the file
  }

 private:
  CsvText& out_;
  const MemoryImage& image_;
};

void WriteCsv(CsvText& out, const MemoryImage& image) {
  PutModelLine(out, image[kModelCodeOffset]);
  out.Put(kCsvColumnLine);
  out.EndLine();
  out.EndLine();
  CsvWriter writer(out, image);
  WalkImage(image, writer);
}

}  // namespace

std::string_view CsvStatusText(RecordKind kind) {
  switch (kind) {
    case RecordKind::kNotCalculated:
      return "Not calculated";
    case RecordKind::kFingerOff:
      return "Finger off";
    case RecordKind::kProbeDisconnected:
      return "Probe disconnected";
    case RecordKind::kSample:
      break;
  }
  return {};
}

std::string FormatCsv(const MemoryImage& image) {
  CsvText out;
  WriteCsv(out, image);
  return out.TakeText();
}

Status ExportCsv(const MemoryImage& image, FilePtr out) {
  if (!out) return Error{"it is not open", ErrorCode::kCannotWrite};
  CsvText text(out.get());
  WriteCsv(text, image);
  text.Flush();
  errno = 0;
  if (std::fflush(out.get()) != 0) text.NoteError("writing");
  errno = 0;
  if (std::fclose(out.release()) != 0) text.NoteError("closing");
  if (text.Error().empty()) return {};
  return dovra::Error{text.Error(), ErrorCode::kCannotWrite};
}

Status ExportCsvFile(const MemoryImage& image, const std::filesystem::path& target) {
  auto file = ReplacingFile::Create(target);
  if (!file) return file.error();
  if (Status exported = ExportCsv(image, file->TakeStream()); !exported) {
    return CannotWrite(target, exported.message());  // the file is as it was
  }
  return file->Commit();
}

}  // namespace dovra
