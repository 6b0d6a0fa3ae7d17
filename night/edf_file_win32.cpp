// SPDX-License-Identifier: MIT
// The EDF+ writer's platform needs on Windows. EDFlib's fopen takes names in the ANSI code page
// (UTF-8 where the program's manifest has the system make it so): a name that the code page
// cannot hold is given by its short (8.3) form where the volume keeps one, and refused
// otherwise, never changed into a look-alike that would name another file.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "dovra/replacing_file.h"
#include "dovra/wide_text.h"
#include "edf_file.h"

namespace dovra::edf_file {

namespace {

bool InCodePage(const std::wstring& wide, std::string& narrow) {
  bool lost = false;
  narrow = NarrowText(wide, kAnsiCodePage, &lost);
  return !lost;
}

}  // namespace

Result<std::string> LibraryName(const std::filesystem::path& path) {
  std::string narrow;
  if (InCodePage(path.native(), narrow)) return narrow;
  const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (size > 0) {
    std::wstring shortName(size, L'\0');
    const DWORD got = GetShortPathNameW(path.c_str(), shortName.data(), size);
    shortName.resize(got);
    if (got > 0 && got < size && InCodePage(shortName, narrow)) return narrow;
  }
  return CannotWrite(path,
                     "EDFlib cannot open a file under this folder's name on this system "
                     "(characters outside its code page); choose a folder with another name");
}

bool ReadStart(int fd, std::string& bytes, long long& length) {
  struct _stat64 st {};
  if (_lseeki64(fd, 0, SEEK_SET) != 0 || _fstat64(fd, &st) != 0) return false;
  std::size_t got = 0;
  while (got < bytes.size()) {
    const int n = _read(fd, bytes.data() + got, static_cast<unsigned>(bytes.size() - got));
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  length = static_cast<long long>(st.st_size);
  return true;
}

}  // namespace dovra::edf_file
