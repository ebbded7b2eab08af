#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: prints
# nothing and touches nothing when every package is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git ccache
  libpugixml-dev libpcre2-dev nlohmann-json3-dev libzip-dev libcurl4-openssl-dev libutf8proc-dev libxxhash-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb x11-utils webkit2gtk-driver python3-selenium fonts-noto-cjk
  clang libfuzzer-14-dev libclang-rt-14-dev unzip
  dpkg-dev lintian help2man librsvg2-bin desktop-file-utils man-db bash-completion
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
