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
    # screen reader support: ATK and its AT-SPI2 bridge (the accessibility module builds on
    # them; they bring GLib and libdbus), and for its tests a session bus, the accessibility
    # bus, Orca, speech-dispatcher speaking to nowhere and pyatspi for Debian's python3
    libatk1.0-dev libatk-bridge2.0-dev libatspi2.0-dev libdbus-1-dev
    dbus-daemon at-spi2-core orca speech-dispatcher python3-pyatspi python3-speechd
    gir1.2-atspi-2.0 gir1.2-gtk-3.0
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
