#!/usr/bin/env bash
# Packs a front end's folder into a binary resource pack for the host.
#
#   scripts/pack.sh FOLDER [OUT.rcc]
#
# Every file under FOLDER (QML, JavaScript, images, fonts, ...) goes into the
# pack under its path relative to FOLDER, so FOLDER/common/Main.qml becomes
# qrc:///common/Main.qml, the file the host loads. Hidden files and folders
# and editor backups (names ending in ~) are left out. OUT defaults to
# build/packs/<name of FOLDER>/ui.rcc ($NUMBRA_BUILD_DIR instead of build).
# The pack is written aside and renamed into place, so a host that has the
# old one registered never sees half a file.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  echo "usage: scripts/pack.sh FOLDER [OUT.rcc]" >&2
  exit 2
fi
if [ ! -d "$1" ]; then
  echo "pack.sh: $1 is not a folder" >&2
  exit 2
fi
folder="$(cd "$1" && pwd)"
if [ ! -f "$folder/common/Main.qml" ]; then
  echo "pack.sh: $1 has no common/Main.qml; the host starts a front end from qrc:///common/Main.qml," \
       "so FOLDER/common/Main.qml must exist" >&2
  exit 2
fi
out="${2:-${NUMBRA_BUILD_DIR:-$here/build}/packs/$(basename "$folder")/ui.rcc}"

# The resource compiler of Qt 5.
rcc=""
for candidate in "$(qmake -query QT_HOST_BINS 2>/dev/null || true)/rcc" /usr/lib/qt5/bin/rcc \
                 /usr/lib/x86_64-linux-gnu/qt5/bin/rcc; do
  if [ -x "$candidate" ]; then rcc="$candidate"; break; fi
done
if [ -z "$rcc" ]; then
  echo "pack.sh: Qt 5's rcc was not found (Debian package qtbase5-dev-tools; scripts/setup.sh installs it)" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# In bash 5.2 "&" in a replacement stands for the match; here it is literal.
shopt -u patsub_replacement 2>/dev/null || true
xml_escape() {
  local s="$1"
  s="${s//&/&amp;}"; s="${s//</&lt;}"; s="${s//>/&gt;}"; s="${s//\"/&quot;}"
  printf '%s' "$s"
}

{
  echo '<!DOCTYPE RCC><RCC version="1.0"><qresource prefix="/">'
  while IFS= read -r -d '' file; do
    rel="${file#"$folder"/}"
    case "$rel" in *$'\n'*) echo "pack.sh: skipping a file name with a line break: $rel" >&2; continue ;; esac
    printf '<file alias="%s">%s</file>\n' "$(xml_escape "$rel")" "$(xml_escape "$file")"
  done < <(find "$folder" -mindepth 1 \( -name '.*' -prune \) -o \( -type f ! -name '*~' -print0 \) | sort -z)
  echo '</qresource></RCC>'
} > "$work/pack.qrc"

mkdir -p "$(dirname "$out")"
tmp="$(dirname "$out")/.$(basename "$out").$$"
if ! "$rcc" -binary "$work/pack.qrc" -o "$tmp"; then
  rm -f "$tmp"
  echo "pack.sh: rcc failed" >&2
  exit 1
fi
mv -f "$tmp" "$out"
echo "pack.sh: packed $folder into $out"
