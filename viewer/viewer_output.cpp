// Whole-file writes through export's ReplacingFile.
#include "dovra/viewer_output.h"

#include <cerrno>
#include <cstdio>

#include "dovra/output_file.h"

namespace dovra::view {

Status WriteFileReplacing(const std::filesystem::path& target, const QByteArray& bytes) {
  auto file = ReplacingFile::Create(target);
  if (!file) return file.error();
  const std::string shown = PathText(target);
  FilePtr out = file->TakeStream();
  if (!out) return Error{"Cannot write " + shown + ": it is not open"};
  const auto size = static_cast<std::size_t>(bytes.size());
  errno = 0;
  const bool written = std::fwrite(bytes.constData(), 1, size, out.get()) == size;
  int err = errno;  // taken before fclose may change it
  errno = 0;
  const bool closed = std::fclose(out.release()) == 0;
  if (written && !closed) err = errno;
  if (!written || !closed) {
    if (err == 0) return Error{"Cannot write " + shown + ": the write failed"};
    return ErrnoError("Cannot write " + shown, err);
  }
  return file->Commit();
}

}  // namespace dovra::view
