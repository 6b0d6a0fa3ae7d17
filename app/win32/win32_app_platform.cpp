// SPDX-License-Identifier: MIT
// Start-up's platform on Win32: the Save-As common dialog (in the folder used last), the
// application's message box, the confirmation of a written file that keeps its nights in the
// history, with Undo and "Save for OSCAR", and the wait for the worker at the end.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <cderr.h>
#include <commdlg.h>
#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dovra/download_history.h"
#include "dovra/replacing_file.h"
#include "dovra/wide_text.h"
#include "dovra/win32_download_dialog.h"
#include "dovra/win32_platform.h"
#include "dovra/win32_text.h"
#include "win32_confirmation.h"
#include "win32_settings.h"

namespace dovra {
namespace {

// The dialog's file-name buffer: a path of at most 259 UTF-16 characters and its terminating
// zero, as the dialog itself takes them (its UTF-8 fits TransferState's 2048 bytes).
constexpr std::size_t kFileNameBuffer = 260;
constexpr UINT kAppMessageBox = MB_OK | MB_ICONEXCLAMATION;
// The two prompts are the program's own (see SaveAsHook), not the dialog's.
constexpr DWORD kSystemPrompts = OFN_OVERWRITEPROMPT | OFN_CREATEPROMPT;

// "CSV File (*.csv)|*.csv|All FIles|*.*|" as the dialog wants it: each bar a zero character,
// and one more zero after the closing one.
std::wstring FilterWithZeros(const std::string& filter) {
  std::wstring zeros = win32::WideFromUtf8(filter);
  for (wchar_t& c : zeros) {
    if (c == L'|') c = L'\0';
  }
  zeros.push_back(L'\0');
  return zeros;
}

// The dialog wants the default extension without its period.
std::wstring WithoutPeriod(const std::string& extension) {
  return win32::WideFromUtf8(!extension.empty() && extension.front() == '.' ? extension.substr(1)
                                                                            : extension);
}

// Asks before replacing or creating the chosen file, with the Save-As window as the prompt's
// owner: it stays open and in its place behind the prompt, and "No" returns to it.
bool ConfirmChoice(HWND saveAs, const std::wstring& path, const Texts& texts) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::string name = NarrowText(slash == std::wstring::npos ? path : path.substr(slash + 1));
  const std::string text =
      texts.Format(exists ? TextId::kOverwritePrompt : TextId::kCreatePrompt, {name});
  const UINT type = MB_YESNO | (exists ? MB_ICONEXCLAMATION | MB_DEFBUTTON2 : MB_ICONQUESTION);
  return win32::ShowMessageBox(saveAs, text, kApplicationName, type) == IDYES;
}

// The explorer-style dialog's hook: a child of the Save-As window, told when a name is chosen.
UINT_PTR CALLBACK SaveAsHook(HWND hook, UINT message, WPARAM /*wParam*/, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* dialog = reinterpret_cast<const OPENFILENAMEW*>(lParam);
    SetWindowLongPtrW(hook, GWLP_USERDATA, dialog->lCustData);
    return TRUE;
  }
  if (message != WM_NOTIFY) return 0;
  const auto* notify = reinterpret_cast<const OFNOTIFYW*>(lParam);
  if (notify->hdr.code != static_cast<UINT>(CDN_FILEOK)) return 0;
  const auto* texts = reinterpret_cast<const Texts*>(GetWindowLongPtrW(hook, GWLP_USERDATA));
  if (ConfirmChoice(GetParent(hook), notify->lpOFN->lpstrFile, *texts)) return 0;
  SetWindowLongPtrW(hook, DWLP_MSGRESULT, 1);  // keeps the dialog open
  return 1;
}

// Explorer from the Windows folder, never one found through the current folder or PATH; false
// when it could not be started.
bool ShowInExplorer(const std::string& nativePath) {
  std::array<wchar_t, MAX_PATH> windows{};
  const UINT length = GetWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
  if (length == 0 || length >= windows.size()) return false;
  const std::wstring explorer = std::wstring(windows.data()) + L"\\explorer.exe";
  std::wstring command =
      L"\"" + explorer + L"\" /select,\"" + PathFromNativeBytes(nativePath).wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(explorer.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
  }
  return false;
}

// The common item dialog in its folder-picking mode (Windows Vista and later), over `owner` and
// starting in `startIn`; none when the user cancelled or it could not be shown.
std::optional<std::filesystem::path> ChooseFolder(HWND owner, const std::string& title,
                                                  const std::filesystem::path& startIn) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::optional<std::filesystem::path> chosen;
  IFileOpenDialog* dialog = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog)))) {
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    const std::wstring wideTitle = win32::WideFromUtf8(title);
    dialog->SetTitle(wideTitle.c_str());
    IShellItem* start = nullptr;
    if (SUCCEEDED(SHCreateItemFromParsingName(startIn.c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(&start)))) {
      dialog->SetFolder(start);
      start->Release();
    }
    IShellItem* item = nullptr;
    if (SUCCEEDED(dialog->Show(owner)) && SUCCEEDED(dialog->GetResult(&item))) {
      PWSTR path = nullptr;
      if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        chosen = std::filesystem::path(path);
        CoTaskMemFree(path);
      }
      item->Release();
    }
    dialog->Release();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return chosen;
}

int CALLBACK NoteFace(const LOGFONTW* font, const TEXTMETRICW* /*metrics*/, DWORD /*type*/,
                      LPARAM faces) {
  reinterpret_cast<std::vector<std::wstring>*>(faces)->push_back(font->lfFaceName);
  return 1;  // every one
}

// Every character beyond ASCII of the program's Japanese texts, its prompts among them.
std::wstring JapaneseCharacters() {
  std::wstring all;
  for (const TextEntry& entry : TextTable()) {
    for (const wchar_t c : win32::WideFromUtf8(entry.japanese)) {
      if (c > 0x7F && all.find(c) == std::wstring::npos) all += c;
    }
  }
  return all;
}

// Whether the font `face` has a glyph for every character of `text`.
bool FaceDraws(HDC screen, const std::wstring& face, const std::wstring& text) {
  LOGFONTW wanted{};
  wanted.lfCharSet = SHIFTJIS_CHARSET;
  face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
  const HFONT font = CreateFontIndirectW(&wanted);
  if (font == nullptr) return false;
  const HGDIOBJ old = SelectObject(screen, font);
  std::vector<WORD> glyphs(text.size());
  const DWORD found = GetGlyphIndicesW(screen, text.c_str(), static_cast<int>(text.size()),
                                       glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(screen, old);
  DeleteObject(font);
  return found != GDI_ERROR &&
         std::none_of(glyphs.begin(), glyphs.end(), [](WORD g) { return g == 0xFFFF; });
}

// Whether an installed font draws every Japanese text of the program; Windows links such a font
// in for the dialogs' own font when that one lacks the characters. A font that only claims the
// Japanese character set (a fresh Wine prefix has such) is not enough: its glyphs are looked up.
bool JapaneseFontInstalled() {
  const HDC screen = GetDC(nullptr);
  LOGFONTW wanted{};
  wanted.lfCharSet = SHIFTJIS_CHARSET;
  std::vector<std::wstring> faces;
  EnumFontFamiliesExW(screen, &wanted, NoteFace, reinterpret_cast<LPARAM>(&faces), 0);
  const std::wstring text = JapaneseCharacters();
  const bool found = std::any_of(faces.begin(), faces.end(), [&](const std::wstring& face) {
    return FaceDraws(screen, face, text);
  });
  ReleaseDC(nullptr, screen);
  return found;
}

}  // namespace

Language ChooseWin32Language() {
  const bool japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
  const Language chosen = ChooseLanguage(std::getenv(kLanguageVariable), japanese ? "ja" : "");
  // English rather than boxes where no font can draw the Japanese texts.
  return chosen == Language::kJapanese && !JapaneseFontInstalled() ? Language::kEnglish : chosen;
}

Win32AppPlatform::Win32AppPlatform(HINSTANCE instance, Texts texts)
    : instance_(instance),
      texts_(texts),
      relay_([this](const std::string& text) { ShowAppMessage(text); }) {
  relay_.SetWake([this] { wake_.Post(); });
}

Win32AppPlatform::~Win32AppPlatform() {
  WaitForWorker();
}

std::optional<std::string> Win32AppPlatform::RunSaveAs(const SaveAsOptions& options) {
  // The wide dialog: every name that the user can type comes back as it was typed, and is kept
  // in UTF-8; the ANSI one would hand a character that the code page lacks over as a look-alike
  // ("cafe.csv" for "café.csv" on a Japanese system), another file's name.
  const std::wstring filter = FilterWithZeros(options.filter);
  const std::wstring extension = WithoutPeriod(options.defaultExtension);
  std::array<wchar_t, kFileNameBuffer> file{};
  win32::WideFromUtf8(options.initialName).copy(file.data(), file.size() - 1);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = nullptr;
  dialog.hInstance = instance_;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrDefExt = extension.c_str();
  dialog.Flags = (options.flags & ~kSystemPrompts) | OFN_ENABLEHOOK | OFN_ENABLESIZING;
  dialog.lpfnHook = SaveAsHook;
  dialog.lCustData = reinterpret_cast<LPARAM>(&texts_);
  // A bare name starts in the folder used last, where it is still there; a path given starts in
  // its own.
  const std::wstring lastFolder = win32::LastSaveFolder();
  const bool bareName = options.initialName.find_first_of("\\/:") == std::string::npos;
  const DWORD attributes =
      lastFolder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(lastFolder.c_str());
  if (bareName && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    dialog.lpstrInitialDir = lastFolder.c_str();
  }
  if (GetSaveFileNameW(&dialog)) {
    const std::filesystem::path chosen(file.data());
    win32::KeepSaveFolder(chosen.parent_path().wstring());
    return NarrowText(file.data());
  }

  // A cancel ends the program in silence; a dialog that failed says why before it does.
  const DWORD failure = CommDlgExtendedError();
  if (failure == FNERR_BUFFERTOOSMALL) {
    ShowAppMessage(
        texts_.Format(TextId::kSaveAsPathTooLong, {std::to_string(kFileNameBuffer - 1)}));
  } else if (failure != 0) {
    ShowAppMessage(texts_.Format(TextId::kSaveAsFailed, {std::to_string(failure)}));
  }
  return std::nullopt;
}

std::unique_ptr<ModalDialog> Win32AppPlatform::CreateDownloadDialog(TransferState& state,
                                                                    std::function<void()> worker) {
  return std::make_unique<Win32DownloadDialog>(instance_, wake_, state, relay_, worker_,
                                               std::move(worker), texts_);
}

void Win32AppPlatform::SetMainWindow(ModalDialog* dialog) {
  mainWindow_ = dynamic_cast<Win32DownloadDialog*>(dialog);
}

void Win32AppPlatform::ShowAppMessage(const std::string& text) {
  const HWND owner = mainWindow_ != nullptr ? mainWindow_->Handle() : nullptr;
  win32::ShowMessageBox(owner, text, kApplicationName, kAppMessageBox);
}

bool Win32AppPlatform::MayReplace(const std::vector<std::filesystem::path>& existing) {
  std::string names;
  for (const std::filesystem::path& file : existing) {
    names += (names.empty() ? "" : "\n") + PathText(file.filename());
  }
  const std::string question = texts_.Format(TextId::kOscarReplacePrompt, {names});
  return win32::ShowMessageBox(front_, question, kApplicationName,
                               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

std::string Win32AppPlatform::KeepUnsavedInHistory(const MemoryImage& image) {
  // No desktop setting on Windows: DOVRA_STORE or the data folder's file.
  return KeepImageInHistory(texts_, {}, image, "DOVRA_memory.csv").line;
}

void Win32AppPlatform::ShowSaved(const std::string& text, const std::string& nativePath,
                                 const OscarSaver& saveForOscar) {
  const std::filesystem::path file = PathFromNativeBytes(nativePath);
  KeptNights kept = KeepInHistory(texts_, {}, file);
  const auto wide = [this](TextId id) { return win32::WideFromUtf8(texts_.Get(id)); };
  win32::Confirmation confirmation(win32::WideFromUtf8(kApplicationName), win32::WideFromUtf8(text),
                                   win32::WideFromUtf8(kept.line), kept.warning,
                                   wide(TextId::kCloseButton));
  // Each action does its job over the confirmation, which stays; what fails is said over it.
  const auto tell = [&](const std::string& told, UINT icon) {
    win32::ShowMessageBox(confirmation.Window(), told, kApplicationName, MB_OK | icon);
  };
  if (kept.importId != 0) {
    confirmation.AddAction(win32::kUndoId, wide(TextId::kUndoButton), [&] {
      if (const std::string failed = UndoKeptNights(kept); !failed.empty()) {
        return tell(failed, MB_ICONEXCLAMATION);
      }
      confirmation.SetNote(win32::WideFromUtf8(UndoneLine(texts_, kept)), false);
      kept.importId = 0;
      confirmation.DisableAction(win32::kUndoId);
    });
  }
  confirmation.AddAction(win32::kOpenFolderId, wide(TextId::kOpenFolderButton), [&] {
    if (ShowInExplorer(nativePath)) return;
    tell(texts_.Format(TextId::kOpenFolderFailed, {PathText(file.parent_path())}),
         MB_ICONEXCLAMATION);
  });
  // No "Show the Night": the viewer is not built for Windows.
  confirmation.AddAction(win32::kSaveForOscarId, wide(TextId::kSaveForOscarButton), [&] {
    const auto folder =
        ChooseFolder(confirmation.Window(), std::string(texts_.Get(TextId::kOscarFolderTitle)),
                     file.parent_path());
    if (!folder) return;
    front_ = confirmation.Window();
    const std::string said = saveForOscar(*folder);
    front_ = nullptr;
    if (!said.empty()) tell(said, MB_ICONINFORMATION);  // empty: the files there were kept
  });
  confirmation.Run();
}

void Win32AppPlatform::WaitForWorker() {
  relay_.ServeUntil([this] { return worker_.Finished(); });
  worker_.Join();
}

}  // namespace dovra
