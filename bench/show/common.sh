# Shared by the scripts that time the real program (sourced, not run): the
# program and show folder from the command line, and an X server of its own.
#
#   show_args NAME [VELMORA [SHOW_DIR]] [-- velmora options]
#     sets velmora and show (SHOW_DIR defaults to the show folder beside the
#     program), and rest to the velmora options; NAME prefixes any error.
#   start_xvfb DIR
#     starts Xvfb on a display number it picks (its number lands in
#     DIR/display); sets xvfb_pid and display.

show_args() {
  local name="$1"
  shift
  velmora="build/release/demo/velmora"
  show=""
  if [ $# -gt 0 ] && [ "$1" != "--" ]; then velmora="$1"; shift; fi
  if [ $# -gt 0 ] && [ "$1" != "--" ]; then show="$1"; shift; fi
  [ "${1:-}" = "--" ] && shift
  velmora=$(realpath "$velmora")
  [ -n "$show" ] || show="$(dirname "$(dirname "$velmora")")/show"
  [ -x "$velmora" ] || { echo "$name: no program $velmora" >&2; exit 1; }
  [ -f "$show/velmora.xm" ] || { echo "$name: no show in $show" >&2; exit 1; }
  command -v Xvfb >/dev/null || { echo "$name: Xvfb is needed (apt-get install xvfb)" >&2; exit 1; }
  rest=("$@")
}

start_xvfb() {
  local dir="$1"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$dir/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$dir/display" ] && break; sleep 0.1; done
  [ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  display=":$(head -1 "$dir/display")"
}
