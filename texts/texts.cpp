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
