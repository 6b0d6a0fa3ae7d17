// SPDX-License-Identifier: MIT
// The resources of "DOVRA Reader.exe" as Windows reads them: dialog template 131 field by
// field, the version record, icon group 128 and the manifest; dovra-cli.exe's version record and
// the same manifest.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <cwctype>
#include <filesystem>
#include <string>
#include <vector>

#include "dovra/version.h"

namespace dovra {
namespace {

// The tests read the built programs as data, without running them, and compare what is stored with
// literal values. The fixture opens the reader program for each of its tests and hands out copies
// of single resources, which a small cursor class or a packed struct then decodes. Version records
// take another way: the version API reads them by path into a buffer, and every pointer it returns
// points into that buffer. The manifest test opens each program itself. The programs must lie in
// the test executable's own folder.
constexpr WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);  // 0x0411

// A predefined control class is stored either as its atom or as its name: the same class.
std::wstring ClassName(const std::wstring& stored) {
  // Atoms 0x80 and 0x82, which OrdinalOrString returns as "#128" and "#130". Names are lowered
  // because Windows compares class names without case; an atom not listed here comes back as its
  // number.
  if (stored == L"#128") return L"button";
  if (stored == L"#130") return L"static";
  std::wstring lower = stored;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
  return lower;
}

// A program of the build, beside this test.
std::filesystem::path ProgramPath(const wchar_t* name = L"DOVRA Reader.exe") {
  wchar_t self[MAX_PATH] = {};
  // A null module means the running executable, so the result doesn't depend on the working
  // directory.
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / name;
}

class ProgramResources : public testing::Test {
 protected:
  void SetUp() override {
    // Mapped as data: no entry point runs and no imports are resolved.
    module_ = LoadLibraryExW(ProgramPath().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot open " << ProgramPath().string();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so the handle can still be
    // null here.
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // The bytes of resource `name` of `type` in `language`; empty when there is none.
  std::vector<unsigned char> Resource(LPCSTR type, WORD name, WORD language) const {
    // The Ex function takes the type before the name, the reverse of FindResourceW in
    // ResourceText.
    const HRSRC found = FindResourceExA(module_, type, MAKEINTRESOURCEA(name), language);
    if (found == nullptr) return {};
    const auto* data =
        static_cast<const unsigned char*>(LockResource(LoadResource(module_, found)));
    // Copied, because the locked pointer is into the mapped module and ends with FreeLibrary.
    // Nothing has to be unlocked.
    return std::vector<unsigned char>(data, data + SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

// Reads a DLGTEMPLATEEX: words, double words, strings and "ordinal or string" fields.
class TemplateReader {
 public:
  // Keeps a reference, so the vector must outlive the reader; don't pass a temporary.
  explicit TemplateReader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}

  WORD Word() {
    // Copy leaves this zero when the bytes run out, so a short read gives 0 and not garbage.
    WORD value = 0;
    Copy(&value, sizeof value);
    return value;
  }
  DWORD Dword() {
    DWORD value = 0;
    Copy(&value, sizeof value);
    return value;
  }
  std::wstring String() {
    std::wstring text;
    // Consumes the terminating zero too. Past the end Word gives 0, so the loop also stops on a
    // template that is cut short.
    for (WORD c = Word(); c != 0; c = Word()) text.push_back(static_cast<wchar_t>(c));
    return text;
  }
  // 0xFFFF and an ordinal, or a string; an ordinal comes back as "#<number>".
  std::wstring OrdinalOrString() {
    // The bytes FF FF 80 00 give "#128". A lone zero word is an absent field: String consumes it
    // and returns an empty text.
    if (Peek() == 0xFFFF) {
      Word();
      return L"#" + std::to_wstring(Word());
    }
    return String();
  }
  // Rounds up to a multiple of four counted from the template's start: 66 becomes 68, and 68
  // stays.
  void AlignToDword() { position_ = (position_ + 3) & ~std::size_t{3}; }
  bool Failed() const { return failed_; }

 private:
  // Restores the position but not failed_: peeking past the end counts as a failed read.
  WORD Peek() {
    const std::size_t at = position_;
    const WORD value = Word();
    position_ = at;
    return value;
  }
  void Copy(void* out, std::size_t size) {
    // A read that doesn't fit moves nothing. The flag is never cleared, so a caller can read
    // everything and ask Failed once at the end.
    if (position_ + size > bytes_.size()) {
      failed_ = true;
      return;
    }
    std::memcpy(out, bytes_.data() + position_, size);
    position_ += size;
  }

  const std::vector<unsigned char>& bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

// The expected table fills this by position, so reordering the fields changes the meaning of its
// rows.
struct Control {
  DWORD exStyle, style;
  short x, y, cx, cy;
  DWORD id;
  std::wstring windowClass, title;
};

TEST_F(ProgramResources, DialogTemplate131IsTheDownloadDialog) {
  const std::vector<unsigned char> bytes = Resource(RT_DIALOG, 131, kJapanese);
  ASSERT_FALSE(bytes.empty()) << "no Japanese dialog 131";
  TemplateReader t(bytes);
  EXPECT_EQ(t.Word(), 1) << "dlgVer";
  EXPECT_EQ(t.Word(), 0xFFFF) << "an extended template";
  t.Dword();  // help id
  EXPECT_EQ(t.Dword(), 0u) << "no extended style";
  // Compares the whole style, so one extra bit fails. DS_SETFONT also decides the layout: only
  // with it do the size, weight, italic, charset and typeface fields read below exist.
  EXPECT_EQ(t.Dword(), static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                          DS_SETFONT | DS_FIXEDSYS));
  const WORD count = t.Word();
  // Fatal, because the comparison loop indexes the controls read by the four expected rows.
  ASSERT_EQ(count, 4);
  t.Word();  // x
  t.Word();  // y
  EXPECT_EQ(t.Word(), 274);
  EXPECT_EQ(t.Word(), 101);
  EXPECT_EQ(t.OrdinalOrString(), L"") << "no menu";
  EXPECT_EQ(t.OrdinalOrString(), L"") << "no window class of its own";
  EXPECT_EQ(t.String(), L"DOVRA Reader [version " DOVRA_VERSION "]");
  EXPECT_EQ(t.Word(), 8) << "points";
  EXPECT_EQ(t.Word(), FW_NORMAL);
  // Two byte fields read as one little-endian word: italic is the low byte, the charset the high
  // one. 0x0100 means not italic, charset 1.
  const WORD italicAndCharset = t.Word();
  EXPECT_EQ(italicAndCharset & 0xFF, 0) << "not italic";
  EXPECT_EQ(italicAndCharset >> 8, DEFAULT_CHARSET);
  EXPECT_EQ(t.String(), L"MS Shell Dlg");

  std::vector<Control> controls;
  for (WORD i = 0; i < count; ++i) {
    // Each control starts on a DWORD boundary, but the strings before it can end on any word.
    t.AlignToDword();
    Control c{};
    t.Dword();  // help id
    c.exStyle = t.Dword();
    c.style = t.Dword();
    c.x = static_cast<short>(t.Word());
    c.y = static_cast<short>(t.Word());
    c.cx = static_cast<short>(t.Word());
    c.cy = static_cast<short>(t.Word());
    c.id = t.Dword();
    c.windowClass = t.OrdinalOrString();
    c.title = t.OrdinalOrString();
    const WORD extra = t.Word();
    for (WORD e = 0; e < extra; ++e) t.Word();
    controls.push_back(c);
  }
  // Checked before the comparisons, as fields missing at the end would otherwise show up as
  // misleading zeros.
  ASSERT_FALSE(t.Failed()) << "the template is cut short";

  // In tab order: OK (never shown), Cancel, the status line, the progress bar.
  const std::vector<Control> expected = {
      {0, WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON, 204, 54, 50, 14, IDOK, L"button", L"OK"},
      {0, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 204, 72, 50, 14, IDCANCEL, L"button", L"キャンセル"},
      {WS_EX_STATICEDGE, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_CENTERIMAGE, 18, 72, 114,
       14, 1000, L"static", L"Static"},
      {0, WS_CHILD | WS_VISIBLE | WS_BORDER, 18, 30, 233, 14, 1018, L"msctls_progress32", L""},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Control& c = controls[i];
    const Control& e = expected[i];
    SCOPED_TRACE("control " + std::to_string(e.id));
    EXPECT_EQ(c.id, e.id);
    EXPECT_EQ(c.exStyle, e.exStyle);
    EXPECT_EQ(c.style, e.style);
    // Compared as one vector, so a failure prints the whole rectangle.
    EXPECT_EQ((std::vector<short>{c.x, c.y, c.cx, c.cy}),
              (std::vector<short>{e.x, e.y, e.cx, e.cy}));
    EXPECT_EQ(ClassName(c.windowClass), e.windowClass);
    EXPECT_EQ(c.title, e.title);
  }
}

std::wstring VersionString(const std::vector<unsigned char>& info, const wchar_t* name,
                           const wchar_t* block = L"041104b0") {
  void* value = nullptr;
  UINT length = 0;
  // For FileVersion this makes \StringFileInfo\041104b0\FileVersion: language 0x0411, then code
  // page 0x04b0, which is 1200, UTF-16.
  const std::wstring key = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + name;
  // A missing or empty string becomes "?", which matches none of the expected texts.
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return L"?";
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST_F(ProgramResources, VersionRecordIs1004InJapanese) {
  const std::wstring path = ProgramPath().wstring();
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The macro expands to a comma-separated list. Numbers 1, 0, 0, 4 would pack into 0x00010000 and
  // 0x00000004, two 16-bit parts to a double word.
  constexpr DWORD kParts[] = {DOVRA_VERSION_NUMBERS};
  constexpr DWORD kMostSignificant = kParts[0] << 16 | kParts[1];
  constexpr DWORD kLeastSignificant = kParts[2] << 16 | kParts[3];
  EXPECT_EQ(fixed->dwFileVersionMS, kMostSignificant);
  EXPECT_EQ(fixed->dwFileVersionLS, kLeastSignificant);
  EXPECT_EQ(fixed->dwProductVersionMS, kMostSignificant);
  EXPECT_EQ(fixed->dwProductVersionLS, kLeastSignificant);

  EXPECT_EQ(VersionString(info, L"FileVersion"), L"" DOVRA_VERSION_TEXT);
  EXPECT_EQ(VersionString(info, L"ProductVersion"), L"" DOVRA_VERSION_TEXT);
  EXPECT_EQ(VersionString(info, L"ProductName"), L"DOVRA Reader");
  EXPECT_EQ(VersionString(info, L"InternalName"), L"DOVRA Reader");
  EXPECT_EQ(VersionString(info, L"OriginalFilename"), L"DOVRA Reader.EXE");
  EXPECT_EQ(VersionString(info, L"FileDescription"), L"DOVRA Reader MFC ｱﾌﾟﾘｹｰｼｮﾝ");

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // The length is in bytes: one pair of language and code page takes four. The pair must agree
  // with the 041104b0 block that VersionString reads by default.
  ASSERT_GE(length, 4u);
  EXPECT_EQ(translation[0], 0x0411);
  EXPECT_EQ(translation[1], 1200);
}

#pragma pack(push, 2)
// Packed to 14 bytes, as stored in the group. Default alignment would pad the end to 16, and the
// second entry would be read from the wrong place.
struct IconDirEntry {
  BYTE width, height, colorCount, reserved;
  WORD planes, bitCount;
  DWORD bytesInRes;
  WORD id;
};
#pragma pack(pop)

TEST_F(ProgramResources, IconGroup128Has32And16PixelsIn16Colours) {
  const std::vector<unsigned char> group = Resource(RT_GROUP_ICON, 128, kJapanese);
  ASSERT_GE(group.size(), 6u);
  WORD header[3];
  std::memcpy(header, group.data(), sizeof header);
  EXPECT_EQ(header[1], 1) << "an icon, not a cursor";
  ASSERT_EQ(header[2], 2) << "two images";
  // A 6-byte header and two 14-byte entries: 34 bytes exactly.
  ASSERT_EQ(group.size(), 6 + 2 * sizeof(IconDirEntry));
  for (int i = 0; i < 2; ++i) {
    IconDirEntry entry{};
    // The entries start at offsets 6 and 20; the larger image must come first.
    std::memcpy(&entry, group.data() + 6 + static_cast<std::size_t>(i) * sizeof entry,
                sizeof entry);
    const int size = i == 0 ? 32 : 16;
    EXPECT_EQ(entry.width, size);
    EXPECT_EQ(entry.height, size);
    EXPECT_EQ(entry.colorCount, 16);
    EXPECT_EQ(entry.bitCount, 4);
    // The group holds only descriptions; the pixels are in a separate RT_ICON resource named by
    // this id.
    EXPECT_FALSE(Resource(RT_ICON, entry.id, kJapanese).empty()) << "image " << entry.id;
  }
}

// The resource bytes of `type` and `name` in any language of the program `file`.
std::string ResourceText(const wchar_t* file, WORD type, WORD name) {
  const HMODULE module = LoadLibraryExW(ProgramPath(file).c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  // A program that can't be opened and a resource that isn't there both give an empty text.
  if (module == nullptr) return {};
  std::string text;
  if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(name), MAKEINTRESOURCEW(type))) {
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    // Sized explicitly, since resource data needs no terminating zero, and copied before the
    // module is freed.
    text.assign(data, SizeofResource(module, found));
  }
  FreeLibrary(module);
  return text;
}

// Both programs: the user's own rights, UTF-8 as their ANSI code page, long paths, the common
// controls of version 6 and per-monitor DPI.
TEST(ProgramManifest, BothProgramsHaveTheOneManifest) {
  for (const wchar_t* program : {L"DOVRA Reader.exe", L"dovra-cli.exe"}) {
    SCOPED_TRACE(ProgramPath(program).string());
    const std::string manifest =
        ResourceText(program, 24, 1);  // RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID
    // Fatal for the whole test: if the first program has no manifest, the second isn't looked at.
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    // Plain substring searches. Those starting with ">" match an element's text and closing tag,
    // whatever attributes the opening tag has.
    for (const char* wanted :
         {R"(level="asInvoker")", R"(uiAccess="false")", ">UTF-8</activeCodePage>",
          ">true</longPathAware>", R"(name="Microsoft.Windows.Common-Controls")",
          R"(version="6.0.0.0")", ">PerMonitorV2, PerMonitor</dpiAwareness>",
          ">true/pm</dpiAware>"}) {
      EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted << " in " << manifest;
    }
  }
}

TEST(CliResources, VersionRecordIsTheProgramsInEnglish) {
  const std::wstring path = ProgramPath(L"dovra-cli.exe").wstring();
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u) << "no version record";
  std::vector<unsigned char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  constexpr DWORD kParts[] = {DOVRA_VERSION_NUMBERS};
  EXPECT_EQ(fixed->dwFileVersionMS, kParts[0] << 16 | kParts[1]);
  EXPECT_EQ(fixed->dwFileVersionLS, kParts[2] << 16 | kParts[3]);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  // The same code page 04b0 under language 0x0409, US English; the default block of VersionString
  // is the Japanese one.
  constexpr const wchar_t* kEnglish = L"040904b0";
  EXPECT_EQ(VersionString(info, L"FileVersion", kEnglish), L"" DOVRA_VERSION_TEXT);
  EXPECT_EQ(VersionString(info, L"ProductVersion", kEnglish), L"" DOVRA_VERSION_TEXT);
  EXPECT_EQ(VersionString(info, L"ProductName", kEnglish), L"DOVRA Reader");
  EXPECT_EQ(VersionString(info, L"OriginalFilename", kEnglish), L"dovra-cli.exe");
  EXPECT_EQ(VersionString(info, L"FileDescription", kEnglish), L"DOVRA Reader command line");
}

}  // namespace
}  // namespace dovra
