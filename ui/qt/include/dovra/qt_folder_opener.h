// SPDX-License-Identifier: MIT
// Opening a folder in the desktop's file manager and learning whether that worked: the
// desktop's opener (xdg-open) is started and its exit status waited for in the background, so
// the window that asked stays usable, and a failure is said rather than lost.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dovra {

class FolderOpener : public QObject {
 public:
  FolderOpener();
  ~FolderOpener() override;  // a wait still running is let go: nothing is said of it
  FolderOpener(const FolderOpener&) = delete;
  FolderOpener& operator=(const FolderOpener&) = delete;

  // Starts the opener on `folder`; `ended` comes later on this object's thread with an empty
  // text when the opener succeeded, or why not (in the words of `why`: the opener's name and
  // status, or none found). Never called once this object is gone.
  struct Failure {
    std::string opener;  // empty: no opener was found
    int status = 0;
  };
  void Open(const std::string& folder, std::function<void(std::optional<Failure>)> ended);

  bool Waiting() const { return waiting_ > 0; }

 protected:
  void customEvent(QEvent* event) override;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  int waiting_ = 0;
};

}  // namespace dovra
