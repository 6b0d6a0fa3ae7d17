// Fills the viewer's night view from the night library's model.
#include "dovra/night_export.h"
#include "dovra/night_view.h"
#include "dovra/viewer_texts.h"

namespace dovra::view {

Result<NightView> OpenNightFile(const std::filesystem::path& path) {
  return Error{path.string() + ": cannot be read yet"};
}

QString MethodText() {
  return Text(Tx::kMethod).arg(3).arg(120).arg(10);
}

Result<ExportReport> ExportNight(const NightView&, ExportKind, const std::filesystem::path&) {
  return Error{"not available"};
}

}  // namespace dovra::view
