#!/usr/bin/env bash
# Builds the show and its data (release preset) and plays it. Arguments go to
# velmora: ./play.sh -gdi plays in a window, ./play.sh -info shows the credits.
# ./play.sh --web [--port N] builds the web preset as well and serves the show
# on http://127.0.0.1 for a browser.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
web=0
if [ "${1:-}" = "--web" ]; then
  web=1
  shift
  need_packages "$VELMORA_PACKAGES"
  need_web_packages
else
  need_packages "$VELMORA_PACKAGES"
fi

cmake --preset release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)"
if [ "$web" = 1 ]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
  cmake --preset web -DVELMORA_NATIVE_BUILD="$PWD/build/release" >/dev/null
  cmake --build --preset web -j "$(nproc)"
  exec node web/serve.mjs "$@" build/web/site
fi
show=build/release/show
if [ ! -x build/release/demo/velmora ]; then
  echo "play.sh: the show program is not built yet; see README.md (What is built)." >&2
  exit 1
fi
cd "$show"
exec ../demo/velmora "$@"
