#!/usr/bin/env bash
# Builds everything (default preset) and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
need_packages "$VELMORA_PACKAGES $VELMORA_TEST_PACKAGES"

jobs=$(nproc)
cmake --preset default >/dev/null
mkdir -p build/default
# A clean build prints no warnings: fail the run when one appears.
cmake --build --preset default -j "$jobs" 2>&1 | tee build/default/build.log | grep -v '^\[' || true
if grep -q 'warning:' build/default/build.log; then
  echo "test.sh: the build printed warnings" >&2; exit 1
fi
if grep -q -E 'FAILED:|error:' build/default/build.log; then
  echo "test.sh: the build failed" >&2; exit 1
fi
ctest --preset default -j "$jobs"
