#!/usr/bin/env bash
# Installs, on Debian 12, every package the build, the tests and the
# benchmarks need. Idempotent: with everything present it prints nothing and
# asks apt nothing.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config ccache
  # clang and its libFuzzer and sanitizer runtimes, for the sanitizer and fuzz presets
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the deliverables link
  libtinyxml-dev zlib1g-dev libzip-dev libusb-1.0-0-dev liburiparser-dev
  libcrypto++-dev libboost-dev libboost-thread-dev libboost-date-time-dev libboost-filesystem-dev
  libboost-regex-dev libboost-program-options-dev
  flex bison
  # test peers and checkers
  libxml2-utils iproute2 nftables tshark aravis-tools
  # the firmware verification key check reads PKCS#12 files with it
  openssl
  umockdev libumockdev-dev libglib2.0-dev
  python3 python3-numpy python3-opencv python3-pil libdc1394-dev libopencv-dev
  libaravis-dev
  # Qt 5 and Qwt for the tab plug-ins and their host; Xvfb to look at a real window
  qtbase5-dev qtbase5-dev-tools libqwt-qt5-dev xvfb xauth
  # X11's, OpenGL's and Linux's headers: the class generator's test compiles a generated class
  # after them (and after GLib's, Qt's and libusb's, installed above)
  libx11-dev libgl-dev linux-libc-dev
  # Qt 6 for the example programs
  qt6-base-dev qt6-base-dev-tools
  binutils procps
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# tshark asks whether non-root users may capture; answer before it asks.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $sudo debconf-set-selections
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
