#!/usr/bin/env bash
# How long the show takes from its start to its first frame: velmora in its
# own Xvfb with no sound card, timed from just before exec to the moment it
# prints "Running demo" (its last line before the loop's first present), then
# ended with SIGTERM. Prints every run and the median.
#
#   bench/show/startup_time.sh [--runs N] [VELMORA [SHOW_DIR]] [-- velmora options]
#
# VELMORA defaults to build/release/demo/velmora, SHOW_DIR to the show folder
# beside it (packed archives; show-loose is the loose tree).
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=11
if [ "${1:-}" = "--runs" ]; then runs="$2"; shift 2; fi
. bench/show/common.sh
show_args startup_time "$@"
set -- "${rest[@]}"

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work"

times=()
for run in $(seq "$runs"); do
  mkfifo "$work/out.$run"
  start=$EPOCHREALTIME
  (cd "$show" && exec env DISPLAY="$display" SDL_AUDIODRIVER=dummy "$velmora" "$@") >"$work/out.$run" 2>/dev/null &
  pid=$!
  first=""
  while IFS= read -r line; do
    if [ "$line" = "Running demo" ]; then first=$EPOCHREALTIME; break; fi
  done <"$work/out.$run"
  kill -TERM "$pid" 2>/dev/null || true
  # A show that does not answer SIGTERM is killed after five seconds.
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" || true
  [ -n "$first" ] || { echo "startup_time: run $run never reached the loop" >&2; exit 1; }
  ms=$(awk -v a="$start" -v b="$first" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
  times+=("$ms")
done
printf '%s ms\n' "${times[@]}" | tr '\n' ' '; echo
printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "median %.1f ms over %d runs\n", v[int((NR + 1) / 2)], NR }'
