#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the demo need.
# Idempotent: running it again installs nothing new.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    clang libclang-rt-14-dev clang-format clang-tidy
    juce-modules-source juce-tools
    libfftw3-dev libkissfft-dev libluajit-5.1-dev libzstd-dev liblzma-dev zstd xz-utils
    zlib1g-dev libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev
    libasound2-dev libjack-jackd2-dev libcurl4-openssl-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libxcomposite-dev libgl-dev libglu1-mesa-dev mesa-common-dev
    lv2-dev liblilv-dev x42-plugins
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    fluidsynth timgm6mb-soundfont musescore-general-soundfont python3-mir-eval
    fonts-bebas-neue fonts-dejavu-core fonts-play
    xvfb xauth libgl1-mesa-dri tesseract-ocr tesseract-ocr-eng
    ardour python3
    xdotool
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
