#!/usr/bin/env bash
# The browser tests (called by .ci/run after test.sh has built the default
# preset): installs the web packages, builds the web preset with its data from
# build/default, checks the web build's SSE2 header under Node and runs
# web/tests/browser_test.mjs against the site in headless Chromium. Skips,
# saying why, only where Emscripten or Chromium cannot be installed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
if ! need_web_packages; then
  echo "== web: SKIPPED: the packages for the web build (emscripten, chromium) cannot be installed here"
  exit 0
fi
jobs=$(nproc)
echo "== web"
(cd web && npm ci --no-audit --no-fund --loglevel=error)
cmake --preset web -DVELMORA_NATIVE_BUILD="$PWD/build/default" >/dev/null
cmake --build --preset web -j "$jobs" >build/web-build.log 2>&1 || { tail -50 build/web-build.log; exit 1; }
if grep -q 'warning:' build/web-build.log; then
  grep 'warning:' build/web-build.log >&2; echo "web/test.sh: the web build printed warnings" >&2; exit 1
fi
node build/web/tests/velmora_web_simd_test.js
node web/tests/browser_test.mjs --site build/web/site --native build/default \
  --screenshot build/web/screenshot.png
