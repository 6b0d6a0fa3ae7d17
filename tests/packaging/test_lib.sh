# SPDX-License-Identifier: MIT
# Sourced by the package tests: how a case reports a skip (exit 77, which ctest counts as
# skipped) or a failure, with the reason.
skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
