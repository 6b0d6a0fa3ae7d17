// Whole-file writes through export's ReplacingFile.
#include "dovra/viewer_output.h"

#include <cerrno>
#include <cstdio>

#include "dovra/output_file.h"

namespace dovra::view {

Status WriteFileReplacing(const std::filesystem::path& target, const QByteArray& bytes) {
  std::string error;
  auto file = ReplacingFile::Create(target, error);
  if (!file) return Error{error};
  FilePtr stream = file->TakeStream();
  const auto size = static_cast<std::size_t>(bytes.size());
  errno = 0;
  const bool written = std::fwrite(bytes.constData(), 1, size, stream.get()) == size;
  const int write_errno = errno;
  const bool closed = std::fclose(stream.release()) == 0;
  const int close_errno = errno;
  if (!written || !closed) {
    return ErrnoError(PathText(target) + ": cannot write (left as it was)",
                      written ? close_errno : write_errno);
  }
  if (!file->Commit(error)) return Error{error};
  return {};
}

}  // namespace dovra::view
