// SPDX-License-Identifier: MIT
// Reads back the CSV text that the export writes, line by line, into the same Night that the
// memory gives. Only what the export can write is accepted, so that a damaged or foreign file
// is named with its line instead of being read as something it is not.
#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include "dovra/csv_export.h"
#include "dovra/image_file.h"
#include "dovra/input_file.h"
#include "dovra/night.h"
#include "dovra/replacing_file.h"

namespace dovra {
namespace {

// A plain decimal byte value as "%d" prints it: no sign, no leading zero.
std::optional<std::uint8_t> ParseByte(std::string_view text) {
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// A byte value that gets a leading zero below 10, as minutes, seconds and the year's last
// digits are written.
std::optional<std::uint8_t> ParseTwoDigits(std::string_view text) {
  if (text.size() == 2 && text[0] == '0') {
    if (text[1] < '0' || text[1] > '9') return std::nullopt;
    return static_cast<std::uint8_t>(text[1] - '0');
  }
  std::optional<std::uint8_t> value = ParseByte(text);
  if (value && *value < 10) return std::nullopt;
  return value;
}

// Splits off the text up to `separator`; false when it is not there.
bool TakeUntil(std::string_view& rest, char separator, std::string_view& field) {
  const std::size_t at = rest.find(separator);
  if (at == std::string_view::npos) return false;
  field = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  return true;
}

// "2009/12/31 23:59:58" as the export writes a time stamp.
std::optional<TimeStamp> ParseTimeStamp(std::string_view text) {
  if (!text.starts_with("20")) return std::nullopt;
  text.remove_prefix(2);
  std::string_view year, month, day, hour, minute;
  if (!TakeUntil(text, '/', year) || !TakeUntil(text, '/', month) || !TakeUntil(text, ' ', day) ||
      !TakeUntil(text, ':', hour) || !TakeUntil(text, ':', minute)) {
    return std::nullopt;
  }
  const auto y = ParseTwoDigits(year), mo = ParseByte(month), d = ParseByte(day),
             h = ParseByte(hour), mi = ParseTwoDigits(minute), s = ParseTwoDigits(text);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  return TimeStamp{*y, *mo, *d, *h, *mi, *s};
}

std::optional<unsigned> ParseInterval(std::string_view text) {
  for (std::uint8_t code = 0;; ++code) {
    const std::optional<unsigned> seconds = IntervalSeconds(code);
    if (!seconds) return std::nullopt;
    if (text == std::to_string(*seconds)) return seconds;
  }
}

// A sample line "98,72" or "98,", or a status line ",,Finger off".
std::optional<NightRecord> ParseRecord(std::string_view line) {
  if (line.starts_with(kCsvStatusPrefix)) {
    const std::string_view text = line.substr(kCsvStatusPrefix.size());
    for (RecordKind kind :
         {RecordKind::kNotCalculated, RecordKind::kFingerOff, RecordKind::kProbeDisconnected}) {
      if (text == CsvStatusText(kind)) return NightRecord{kind, 0, 0};
    }
    return std::nullopt;
  }
  std::string_view spo2Text;
  if (!TakeUntil(line, ',', spo2Text)) return std::nullopt;
  const std::optional<std::uint8_t> spo2 = ParseByte(spo2Text);
  // Byte values that mean something else than SpO2 never appear on a sample line.
  if (!spo2 || KindOfRecord(*spo2) != RecordKind::kSample) return std::nullopt;
  NightRecord record{RecordKind::kSample, *spo2, 0};
  if (!line.empty()) {
    const std::optional<std::uint8_t> pulse = ParseByte(line);
    if (!pulse || *pulse < kLowestShownPulse || *pulse > kHighestShownPulse) return std::nullopt;
    record.pulse = *pulse;
  }
  return record;
}

std::string Quoted(std::string_view line) {
  constexpr std::size_t kShown = 40;
  std::string text = "\"" + std::string(line.substr(0, kShown));
  if (line.size() > kShown) text += "...";
  return text + "\"";
}

class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : rest_(text) {}

  Result<Night> Read() {
    // Every line the export writes ends with its line end, the last one included: a file
    // without one was cut short, and its last line may have lost a value or its footer.
    if (!rest_.empty() && rest_.back() != '\n') {
      lineNumber_ = static_cast<std::size_t>(std::count(rest_.begin(), rest_.end(), '\n')) + 1;
      return Fail("the file is cut short: its last line has no line end");
    }
    Night night;
    std::string_view line;
    if (!NextLine(line) || !line.starts_with(kCsvModelLabel)) {
      return Fail("the file does not start with \"Model,\": not a CSV file of this program");
    }
    night.model = std::string(line.substr(kCsvModelLabel.size()));
    if (!IsModelName(night.model))
      return Fail(Quoted(line) + " names no model this program writes");
    if (!NextLine(line) || !line.empty()) return Fail("an empty line was expected after the model");
    if (!NextLine(line) || line != kCsvColumnLine) return Fail("\"SpO2,HR\" was expected");
    if (!NextLine(line) || !line.empty())
      return Fail("an empty line was expected after \"SpO2,HR\"");

    enum class State { kRecords, kAfterStamp, kAfterInterval, kDone } state = State::kRecords;
    Recording current;
    while (NextLine(line)) {
      if (state == State::kDone) return Fail("nothing may follow the open recording's footer");
      if (state == State::kRecords) {
        if (std::optional<NightRecord> record = ParseRecord(line)) {
          current.records.push_back(*record);
          continue;
        }
      }
      const bool footerAllowed = !current.records.empty();
      if (footerAllowed && state == State::kRecords && line.starts_with(kCsvTimeStampLabel)) {
        current.lastRecordStamp = ParseTimeStamp(line.substr(kCsvTimeStampLabel.size()));
        if (!current.lastRecordStamp) return Fail(Quoted(line) + " holds no time stamp");
        state = State::kAfterStamp;
      } else if (footerAllowed && state != State::kAfterInterval &&
                 line.starts_with(kCsvIntervalLabel)) {
        current.intervalSeconds = ParseInterval(line.substr(kCsvIntervalLabel.size()));
        if (!current.intervalSeconds) return Fail(Quoted(line) + " gives no record interval");
        // Without a time stamp this can only be the closing footer of the open recording.
        state = current.lastRecordStamp ? State::kAfterInterval : State::kDone;
      } else if (line.empty() && current.lastRecordStamp && state != State::kRecords) {
        current.closed = true;
        Add(night, current);
        state = State::kRecords;
      } else if (state == State::kRecords) {
        return Fail(Quoted(line) + (footerAllowed ? " is neither a record nor a footer line"
                                                  : " is not a record line"));
      } else {
        return Fail(Quoted(line) + " does not belong in a recording's footer");
      }
    }
    if (!current.records.empty()) Add(night, current);  // the newest recording, still open
    return night;
  }

 private:
  static bool IsModelName(std::string_view name) {
    for (std::uint8_t code = 0; code <= 3; ++code) {
      if (name == ModelName(code)) return true;
    }
    return false;
  }

  // The next line without its LF or CR LF.
  bool NextLine(std::string_view& line) {
    if (rest_.empty()) return false;
    ++lineNumber_;
    const std::size_t end = rest_.find('\n');
    line = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return true;
  }

  static void Add(Night& night, Recording& recording) {
    recording.index = static_cast<int>(night.recordings.size()) + 1;
    if (recording.lastRecordStamp) {
      recording.lastRecordTime = ToClockTime(*recording.lastRecordStamp);
    }
    night.recordings.push_back(std::move(recording));
    recording = Recording{};
  }

  Error Fail(const std::string& what) const {
    return Error{"line " + std::to_string(lineNumber_) + ": " + what, ErrorCode::kBadInput};
  }

  std::string_view rest_;
  std::size_t lineNumber_ = 0;
};

// The file's bytes when it starts like a CSV or has an image's size; anything else is refused.
// Nothing past the largest CSV is read, and a larger file not at all.
Result<std::string> ReadNightFile(const std::filesystem::path& path) {
  Result<std::string> bytes =
      ReadInputFile(path, kLargestCsvBytes,
                    "is larger than 16 MiB, more than any CSV file written by DOVRA Reader (a "
                    "whole memory's is under 0.5 MiB) or a memory image (131072 bytes)");
  if (!bytes) return bytes.error();
  if (!bytes->starts_with(kCsvModelLabel) && bytes->size() != kImageSize) {
    return Error{
        PathText(path) +
            ": neither a logger memory image (exactly 131072 bytes) nor a CSV file written "
            "by DOVRA Reader (which starts with \"Model,\")",
        ErrorCode::kBadInput};
  }
  return bytes;
}

}  // namespace

Result<Night> NightFromCsv(std::string_view text) {
  return CsvReader(text).Read();
}

Result<Night> ReadNight(const std::filesystem::path& path, std::string* bytesOut) {
  Result<std::string> bytes = ReadNightFile(path);
  if (!bytes) return bytes.error();
  if (bytesOut != nullptr) *bytesOut = *bytes;
  if (bytes->starts_with(kCsvModelLabel)) {
    Result<Night> night = NightFromCsv(*bytes);
    if (!night) return Error{PathText(path) + ": " + night.message(), night.code()};
    return night;
  }
  MemoryImage image;
  std::copy(bytes->begin(), bytes->end(), reinterpret_cast<char*>(image.data()));
  return NightFromImage(image);
}

}  // namespace dovra
