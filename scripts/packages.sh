# Debian packages the build, the show and the tests need; sourced by play.sh
# and test.sh. need_packages installs what is missing when run as root and
# otherwise prints the one apt-get line to run.
VELMORA_PACKAGES="g++ cmake ninja-build pkg-config libgtest-dev libbenchmark-dev liblzo2-dev \
libsdl2-dev libopenmpt-dev libfreetype-dev fonts-dejavu-core libpng-dev"
# The tests also measure the whole show and draw its timeline with Debian's
# python3 (numpy, Pillow, matplotlib).
VELMORA_TEST_PACKAGES="clang libclang-rt-14-dev xvfb xdotool x11-apps libx11-dev ffmpeg python3-numpy python3-pil python3-matplotlib"
# The web build and its browser tests (./play.sh --web, .ci/run): Emscripten
# and its optimiser's parser, and Chromium to drive. npm (for chiptune3 and
# the browser driver) comes with the machine's Node where that is not
# Debian's; need_web_packages adds Debian's npm only when there is none.
VELMORA_WEB_PACKAGES="emscripten binaryen node-acorn chromium"

need_packages() {
  local wanted="$1" missing="" p
  for p in $wanted; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq $missing >/dev/null || {
      echo "apt-get could not install:$missing" >&2; return 1; }
  else
    echo "Missing Debian packages. Run this once, then try again:" >&2
    echo "  sudo apt-get install -y$missing" >&2
    return 1
  fi
}

need_web_packages() {
  local wanted="$VELMORA_WEB_PACKAGES"
  command -v npm >/dev/null 2>&1 || wanted="$wanted npm"
  need_packages "$wanted"
}
