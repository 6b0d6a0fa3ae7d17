// SPDX-License-Identifier: MIT
// The rules that hold for the CSV text of any image: printable ASCII, CR LF line ends, the
// header first, only known kinds of line in the order footers allow, and exactly one line for
// each sample or status record.
#include "csv_invariants.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

namespace dovra::test {
namespace {

constexpr std::size_t kHeaderLines = 4;         // model line, "", column line, ""
constexpr std::size_t kFooterLines = 3;         // time stamp, interval, ""
constexpr std::size_t kClosingFooterLines = 2;  // time stamp, interval
constexpr unsigned kLowestShownPulse = 30;
constexpr unsigned kHighestShownPulse = 240;
// A mark in the ring's second byte points 8 bytes back, the furthest any mark points.
constexpr std::size_t kLowestStampOffset = kTimeStampRingOffset + 1 - kTimeStampSlotSize;

std::string Describe(std::size_t index, std::string_view line, std::string_view what) {
  constexpr std::size_t kShown = 60;
  return "line " + std::to_string(index + 1) + " \"" + std::string(line.substr(0, kShown)) + "\" " +
         std::string(what);
}

std::string CheckBytes(std::string_view text) {
  const auto bad = std::find_if(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\r' && c != '\n') || c > 0x7E;
  });
  if (bad == text.end()) return {};
  return "byte " + std::to_string(static_cast<unsigned char>(*bad)) + " at offset " +
         std::to_string(bad - text.begin()) + " is not printable ASCII";
}

// Cuts the text at each CR LF; a lone CR or LF, or a last line without CR LF, is an error.
std::string SplitLines(std::string_view text, std::vector<std::string_view>& lines) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) return "the text does not end with CR LF";
    if (text[end] == '\n') return "bare LF at offset " + std::to_string(end);
    if (end + 1 == text.size() || text[end + 1] != '\n') {
      return "bare CR at offset " + std::to_string(end);
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return {};
}

std::string CheckHeader(const std::vector<std::string_view>& lines) {
  static constexpr std::string_view kModelLines[] = {"Model,", "Model,k", "Model,kv", "Model,kvz"};
  if (lines.size() < kHeaderLines) return "the text is shorter than the header";
  if (std::find(std::begin(kModelLines), std::end(kModelLines), lines[0]) ==
      std::end(kModelLines)) {
    return Describe(0, lines[0], "is not a model line");
  }
  if (!lines[1].empty() || lines[2] != "SpO2,HR" || !lines[3].empty()) {
    return "the model line is not followed by \"\", \"SpO2,HR\", \"\"";
  }
  return {};
}

// Takes a byte value (0-255) in decimal from the front of `s`: no sign, and no leading zero
// beyond padding to `width` digits.
std::optional<unsigned> TakeNumber(std::string_view& s, std::size_t width = 1) {
  std::size_t digits = 0;
  unsigned value = 0;
  while (digits < s.size() && digits < 4 && s[digits] >= '0' && s[digits] <= '9') {
    value = value * 10 + unsigned(s[digits] - '0');
    ++digits;
  }
  const std::size_t needed = value < 10 ? 1 : value < 100 ? 2 : 3;
  if (value > 255 || digits != std::max(needed, width)) return std::nullopt;
  s.remove_prefix(digits);
  return value;
}

bool TakeChar(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

bool TakePrefix(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// Byte 0 values that stand for a record kind and so never appear as an SpO2 value.
bool IsRecordCode(unsigned b0) {
  return b0 == kMarkerCode || b0 == kBlankCode ||
         (b0 >= kNotCalculatedCode && b0 <= kEndOfRecordingCode);
}

bool IsSampleLine(std::string_view s) {
  const auto spo2 = TakeNumber(s);
  if (!spo2 || IsRecordCode(*spo2) || !TakeChar(s, ',')) return false;
  if (s.empty()) return true;
  const auto pulse = TakeNumber(s);
  return pulse && s.empty() && *pulse >= kLowestShownPulse && *pulse <= kHighestShownPulse;
}

bool IsStatusLine(std::string_view s) {
  return s == ",,Not calculated" || s == ",,Finger off" || s == ",,Probe disconnected";
}

// "Last record time,20YY/M/D H:MM:SS", each field a byte value; YY, MM and SS at least two
// digits.
bool IsTimeStampLine(std::string_view s) {
  return TakePrefix(s, "Last record time,20") && TakeNumber(s, 2) && TakeChar(s, '/') &&
         TakeNumber(s) && TakeChar(s, '/') && TakeNumber(s) && TakeChar(s, ' ') && TakeNumber(s) &&
         TakeChar(s, ':') && TakeNumber(s, 2) && TakeChar(s, ':') && TakeNumber(s, 2) && s.empty();
}

bool IsIntervalLine(std::string_view s) {
  return s == "Record interval (sec),2" || s == "Record interval (sec),6" ||
         s == "Record interval (sec),30";
}

enum class LineKind { kRecord, kTimeStamp, kInterval, kEmpty, kUnknown };

LineKind Classify(std::string_view line) {
  if (line.empty()) return LineKind::kEmpty;
  if (IsSampleLine(line) || IsStatusLine(line)) return LineKind::kRecord;
  if (IsTimeStampLine(line)) return LineKind::kTimeStamp;
  if (IsIntervalLine(line)) return LineKind::kInterval;
  return LineKind::kUnknown;
}

struct RecordCounts {
  std::size_t lines = 0;  // sample and status records: each must give one line
  std::size_t ends = 0;   // end-of-recording records: each gives at most one footer
};

RecordCounts CountRecords(const MemoryImage& image) {
  RecordCounts counts;
  for (std::size_t p = 0; p <= kLastRecordOffset; p += kRecordSize) {
    const std::uint8_t b0 = image[p];
    if (b0 == kEndOfRecordingCode) {
      ++counts.ends;
    } else if (b0 != kMarkerCode && b0 != kBlankCode) {
      ++counts.lines;
    }
  }
  return counts;
}

// A recording footer is a time stamp, perhaps an interval, and an empty line; the closing
// footer, last in the text, is a time stamp or an interval or both. Either needs a sample or
// status line since the previous footer.
std::string CheckBody(const MemoryImage& image, const std::vector<std::string_view>& lines) {
  std::size_t recordLines = 0;
  std::size_t footers = 0;
  LineKind previous = LineKind::kEmpty;  // the header's last line
  for (std::size_t i = kHeaderLines; i < lines.size(); ++i) {
    const LineKind kind = Classify(lines[i]);
    const bool last = i + 1 == lines.size();
    switch (kind) {
      case LineKind::kUnknown:
        return Describe(i, lines[i], "is none of the kinds of line the CSV holds");
      case LineKind::kRecord:
        if (previous != LineKind::kRecord && previous != LineKind::kEmpty) {
          return Describe(i, lines[i], "breaks into a footer");
        }
        ++recordLines;
        break;
      case LineKind::kTimeStamp:
        if (previous != LineKind::kRecord) {
          return Describe(i, lines[i], "starts a footer without a line since the last footer");
        }
        break;
      case LineKind::kInterval:
        if (previous != LineKind::kTimeStamp && !(previous == LineKind::kRecord && last)) {
          return Describe(i, lines[i], "is an interval line out of place");
        }
        break;
      case LineKind::kEmpty:
        if (previous != LineKind::kTimeStamp && previous != LineKind::kInterval) {
          return Describe(i, lines[i], "is an empty line outside a recording footer");
        }
        ++footers;
        break;
    }
    previous = kind;
  }

  const RecordCounts records = CountRecords(image);
  if (recordLines != records.lines) {
    return std::to_string(recordLines) + " sample and status lines for " +
           std::to_string(records.lines) + " sample and status records";
  }
  if (footers > records.ends) {
    return std::to_string(footers) + " recording footers for " + std::to_string(records.ends) +
           " end-of-recording records";
  }
  // Each record gives at most one line, each footer needs a line before it, and the closing
  // footer adds two: never more than 4 + 31168 * 4 + 2 = 124678 lines.
  const std::size_t most = kHeaderLines + records.lines +
                           kFooterLines * std::min(records.ends, records.lines) +
                           kClosingFooterLines;
  if (lines.size() > most) {
    return std::to_string(lines.size()) + " lines, more than the " + std::to_string(most) +
           " that the records allow";
  }
  return {};
}

std::string CheckLookups(const MemoryImage& image) {
  const std::size_t start = FindWalkStart(image);
  if (start % kRecordSize != 0 || start > kLastRecordOffset) {
    return "the walk starts at " + std::to_string(start) + ", not at a record of the ring";
  }
  if (const auto stamp = FindNewestTimeStamp(image)) {
    if (*stamp < kLowestStampOffset || *stamp + kTimeStampLength > kTimeStampRingEnd) {
      return "the newest time stamp at " + std::to_string(*stamp) + " lies outside the ring";
    }
  }
  return {};
}

}  // namespace

void FillImageFromBytes(std::span<const std::uint8_t> bytes, MemoryImage& image) {
  const std::size_t used = std::min(bytes.size(), image.size());
  const auto end = std::copy_n(bytes.begin(), used, image.begin());
  std::fill(end, image.end(), kBlankCode);
}

std::string CheckCsvText(const MemoryImage& image, std::string_view text) {
  if (std::string broken = CheckBytes(text); !broken.empty()) return broken;
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 4);
  if (std::string broken = SplitLines(text, lines); !broken.empty()) return broken;
  if (std::string broken = CheckHeader(lines); !broken.empty()) return broken;
  return CheckBody(image, lines);
}

std::string CheckExport(const MemoryImage& image) {
  if (std::string broken = CheckLookups(image); !broken.empty()) return broken;
  const std::string text = FormatCsv(image);
  if (std::string broken = CheckCsvText(image, text); !broken.empty()) return broken;
  const CapturedExport exported = CaptureExport(image);
  if (!exported.result) return "ExportCsv failed: " + exported.result.message();
  if (exported.bytes != text) {
    const auto diverge =
        std::mismatch(text.begin(), text.end(), exported.bytes.begin(), exported.bytes.end());
    return "ExportCsv wrote " + std::to_string(exported.bytes.size()) +
           " bytes, FormatCsv returned " + std::to_string(text.size()) +
           "; they differ from offset " + std::to_string(diverge.first - text.begin());
  }
  return {};
}

}  // namespace dovra::test
