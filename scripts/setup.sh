#!/usr/bin/env bash
# Installs what building, running and testing the host need. Idempotent:
# packages already present are not touched, third-party builds are reused.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtwebengine5-dev
  libqt5concurrent5 qtquickcontrols2-5-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev libquazip1-qt5-dev libtinyxml2-dev
  # QML modules the front end imports
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls2
  qml-module-qtquick-layouts qml-module-qtquick-templates2 qml-module-qtwebengine
  qml-module-qtmultimedia qml-module-qttest qml-module-qt-labs-settings qml-module-qt-labs-platform
  # data and assets
  pci.ids fonts-dejavu-core
  # tests, tools and benchmarks
  xvfb xauth x11-apps imagemagick nginx-light googletest libgtest-dev libgmock-dev
  libbenchmark-dev g++-mingw-w64-i686 python3 openssl xz-utils liblzma-dev
  iputils-ping curl procps
)

# Each area may list further packages in scripts/packages.d/*.list (one per line, # comments).
for list in "$here"/scripts/packages.d/*.list; do
  [ -e "$list" ] || continue
  while read -r p _; do
    case "$p" in ""|\#*) continue ;; esac
    packages+=("$p")
  done < "$list"
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The npm registry carries Breakpad's source; a machine may already have
# Node.js from elsewhere, whose npm must not be replaced by Debian's.
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
refresh=0

# 32-bit packages (name:i386) need their architecture before the package lists are read.
for p in "${missing[@]}"; do
  if [[ "$p" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: adding the i386 architecture"
    $SUDO dpkg --add-architecture i386
    refresh=1
    break
  fi
done

# scripts/deps.sh builds some dependencies from Debian's source packages
# (apt-get source), which needs the archive's source lists.
# (Without them, deps.sh fetches the pinned sources from snapshot.debian.org.)
if ! "$here/scripts/lib/deb-src.sh" check; then
  echo "setup: enabling Debian's source package lists"
  if $SUDO "$here/scripts/lib/deb-src.sh" enable; then refresh=1; fi
fi

if ((${#missing[@]})) || ((refresh)); then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The system's own nginx service (if any) is left alone: tests start private
# servers on ports of their own.
"$here/scripts/deps.sh"
