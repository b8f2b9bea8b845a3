#!/usr/bin/env bash
# Installs the Debian packages the build needs that a fresh machine may lack. Packages already
# present are left alone; without root it only says what to install. Extra packages may be
# named as arguments: the optional peer comparison (make peer-bench, bench/compare-commands.sh)
# takes libopencv-dev libimagequant-dev libvips-tools pngquant. Chromium and node run the
# browser tests; Debian's nodejs comes without npm, and a node that brings its own npm needs no
# npm package.
set -euo pipefail

packages=(cmake make g++ pkg-config libpng-dev libdeflate-dev libisal-dev libjpeg-dev libwebp-dev libtiff-dev
  libexif-dev liblcms2-dev libgtest-dev libgmock-dev libbenchmark-dev libmicrohttpd-dev
  nlohmann-json3-dev libexiv2-dev libgif-dev libheif-dev libjxl-dev zlib1g-dev
  libimage-exiftool-perl libheif-examples libjxl-tools libjpeg-turbo-progs man-db zsh parallel
  pybind11-dev python3-dev python3-numpy python3-pytest python3-distributed chromium nodejs gimp
  libgimp2.0-dev xvfb xdotool imagemagick "$@")
command -v npm >/dev/null || packages+=(npm)
# The Krita plug-in's tests run inside Krita (kritarunner), its dialog on PyQt5.
packages+=(krita python3-pyqt5)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
