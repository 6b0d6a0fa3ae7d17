// SPDX-License-Identifier: MIT
// dovra-cli entry point.
#include "dovra/cli.h"

int main(int argc, char** argv) {
  return dovra::RunCli(argc, argv);
}
