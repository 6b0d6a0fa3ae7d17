// SPDX-License-Identifier: MIT
// dovra-view: the night viewer and report writer.
#include "dovra/version.h"
#include "dovra/viewer_main.h"

int main(int argc, char** argv) {
  return dovra::view::ViewerMain(argc, argv, DOVRA_VERSION);
}
