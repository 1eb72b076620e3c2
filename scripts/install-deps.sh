#!/bin/sh
# Installs what building and testing need on a Debian machine (run as root).
# Usage: install-deps.sh [main|test]. Skips everything already present.
set -eu
kind=${1:-test}

need=""
want() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed" || need="$need $1"; }

for p in build-essential cmake python3 zlib1g-dev musl-tools; do want "$p"; done
if [ "$kind" = test ]; then
  for p in clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libssl-dev openssl \
           mingw-w64 xvfb xdotool x11-utils imagemagick openbox python3-ppmd nsis; do want "$p"; done
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    apt_update=1
  fi
  want wine
  want wine32:i386
  want osslsigncode
  want libsodium-dev
fi

if [ -n "$need" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $need
elif [ "${apt_update:-0}" = 1 ]; then
  apt-get update -qq
fi
