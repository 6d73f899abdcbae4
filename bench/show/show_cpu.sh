#!/usr/bin/env bash
# What the show costs the machine while it plays: velmora in its own Xvfb with
# no sound card (SDL's dummy audio driver), watched for a while; prints the
# user and system CPU time of the process and their share of one core.
#
#   bench/show/show_cpu.sh [--seconds N] [--perf FILE] [VELMORA [SHOW_DIR]] [-- velmora options]
#
# VELMORA defaults to build/release/demo/velmora, SHOW_DIR to the show folder
# beside it. --perf records the process with `perf record -e cpu-clock` for the
# same time into FILE (perf must be installed). The show is ended with SIGTERM,
# as a user's kill would, and must end by itself with its statistics.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=10
perf_file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --perf) perf_file="$2"; shift 2 ;;
    *) break ;;
  esac
done
. bench/show/common.sh
show_args show_cpu "$@"
set -- "${rest[@]}"

work=$(mktemp -d)
xvfb_pid=""
show_pid=""
cleanup() {
  [ -n "$show_pid" ] && kill -KILL "$show_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# An X server of our own, on a display number it picks.
start_xvfb "$work"

(cd "$show" && exec env DISPLAY="$display" SDL_AUDIODRIVER=dummy ${SHOW_CPU_ENV:-} "$velmora" "$@") >"$work/out" 2>"$work/err" &
show_pid=$!
for _ in $(seq 100); do grep -q "Running demo" "$work/out" 2>/dev/null && break; sleep 0.1; done
grep -q "Running demo" "$work/out" || { echo "show_cpu: the show did not start:" >&2; cat "$work/out" "$work/err" >&2; exit 1; }

ticks=$(getconf CLK_TCK)
cpu_of() { awk '{ print $14, $15 }' "/proc/$1/stat"; }
read -r user0 system0 < <(cpu_of "$show_pid")
if [ -n "$perf_file" ]; then
  perf record -e cpu-clock -g -o "$perf_file" -p "$show_pid" -- sleep "$seconds" >/dev/null 2>&1
else
  sleep "$seconds"
fi
read -r user1 system1 < <(cpu_of "$show_pid")
kill -TERM "$show_pid"
status=0
wait "$show_pid" || status=$?
show_pid=""
user=$(( user1 - user0 )); system=$(( system1 - system0 ))
awk -v u="$user" -v s="$system" -v t="$ticks" -v n="$seconds" 'BEGIN {
  printf "over %d s: user %.2f s, system %.2f s, %.1f %% of one core\n", n, u / t, s / t, 100 * (u + s) / t / n }'
grep -q "^Framecount" "$work/out" || { echo "show_cpu: no statistics after SIGTERM (exit $status)" >&2; exit 1; }
echo "ended with exit code $status after SIGTERM"; tail -3 "$work/out"
