#!/usr/bin/env bash
# Builds the show and its data (release preset) and plays it. Arguments go to
# velmora: ./play.sh -gdi plays in a window, ./play.sh -info shows the credits.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
need_packages "$VELMORA_PACKAGES"

cmake --preset release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)"
show=build/release/show
if [ ! -x build/release/demo/velmora ]; then
  echo "play.sh: the show program is not built yet; see README.md (What is built)." >&2
  exit 1
fi
cd "$show"
exec ../demo/velmora "$@"
