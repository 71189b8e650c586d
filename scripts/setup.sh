#!/usr/bin/env bash
# Installs whatever of the build and test dependencies this Debian machine lacks.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config python3
    freeglut3-dev libglew-dev libglu1-mesa-dev libx11-dev libxtst-dev libsdl2-dev
    # dead keys and the Compose key: the compose tables, and the Compose files they read
    libxkbcommon-dev libx11-data
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb openbox xdotool x11-utils x11-xserver-utils x11-xkb-utils
    # sets and reads the X selections in the copy and paste tests, and the hostile selection
    # client they run with Debian's /usr/bin/python3
    xclip python3-xlib
    # the Debian package (dpkg-shlibdeps, file), the check of its menu entry, and of the package
    dpkg-dev file desktop-file-utils lintian
    # a nested X server whose screen size can change, for the full-screen tests
    xserver-xephyr
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
