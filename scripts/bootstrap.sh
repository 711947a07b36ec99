#!/usr/bin/env bash
# Installs the Debian packages that the build and the program need; with
# --test also the independent readers that only the tests use (office
# suite, Python modules, PDF tools), so that ./run.sh stays quick on a new
# machine. Idempotent: asks dpkg first and touches apt only when something
# is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpugixml-dev
  libfreetype-dev libfontconfig-dev libharfbuzz-dev libfribidi-dev
  libpng-dev libjpeg62-turbo-dev libpixman-1-dev libgif-dev libtiff-dev libdeflate-dev libisal-dev
  qt6-base-dev libxcb1-dev
  fonts-liberation fonts-dejavu-core icc-profiles-free fonts-noto-core fonts-wqy-microhei
  python3 time
)

# Readers the tests check outputs with.
TEST_PACKAGES=(
  qpdf poppler-utils python3-pypdf python3-fonttools python3-pikepdf emf2svg clang
  python3-openpyxl python3-pil libxml2-utils libreoffice-calc-nogui tzdata
  libreoffice-writer-nogui libreoffice-impress-nogui python3-docx python3-odf python-odf-tools
  python3-html5lib chromium chromium-driver python3-selenium libtiff-tools xvfb xauth python3-olefile python3-xlrd x11-utils python3-msoffcrypto-tool parallel
  librsvg2-bin
)

if [ "${1:-}" = "--test" ]; then
  PACKAGES+=("${TEST_PACKAGES[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >&2
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
