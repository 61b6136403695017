#!/usr/bin/env bash
# Installs what Quorvel needs to build, test and run on Debian 12. Run as root.
set -euo pipefail
packages=(
  build-essential cmake ninja-build git
  qt6-base-dev qt6-base-dev-tools libqt6serialport6-dev libgl-dev qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  xvfb xauth x11-utils socat unzip zlib1g-dev
  python3 libx11-dev cutecom locales
  libqt6sql6-sqlite libqt6sql6-psql postgresql
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Technicians' machines run a Brazilian locale (a comma for the decimal point): the tests try the
# tools under it.
if ! locale -a 2>/dev/null | grep -qix 'pt_BR\.utf-\?8'; then
  grep -q '^pt_BR\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'pt_BR.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen
fi
