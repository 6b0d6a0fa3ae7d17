// SPDX-License-Identifier: MIT
// dovra-sim entry point.
#include "dovra/simulator.h"

int main(int argc, char** argv) {
  return dovra::RunSimulator(argc, argv);
}
