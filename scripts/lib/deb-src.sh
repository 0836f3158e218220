#!/usr/bin/env bash
# Debian's source package lists, which `apt-get source` needs.
#   deb-src.sh check    exit 0 when some source list is configured
#   deb-src.sh enable   add source entries mirroring the configured Debian
#                       binary entries (the same mirrors, suites, components
#                       and keys), in /etc/apt/sources.list.d/numbra-deb-src.*
# Only entries whose address names a Debian archive are mirrored; other
# repositories are left alone.
set -euo pipefail
lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)

case "${1:-}" in
  check)
    for f in "${lists[@]}"; do
      [ -f "$f" ] || continue
      if grep -qE '^[[:space:]]*(deb-src[[:space:]]|Types:.*\bdeb-src\b)' "$f"; then exit 0; fi
    done
    exit 1
    ;;
  enable)
    out_sources=/etc/apt/sources.list.d/numbra-deb-src.sources
    out_list=/etc/apt/sources.list.d/numbra-deb-src.list
    stanzas=""
    lines=""
    for f in "${lists[@]}"; do
      [ -f "$f" ] || continue
      case "$f" in
        *.sources)
          # deb822: one stanza per paragraph; a "Types: deb" stanza whose URIs
          # name a Debian archive is repeated as "Types: deb-src".
          stanzas+="$(awk 'BEGIN { RS = ""; ORS = "\n\n" }
            /(^|\n)Types:([^\n]*[ \t])?deb([ \t][^\n]*)?(\n|$)/ && /(^|\n)URIs:[^\n]*debian/ && !/(^|\n)Enabled: *no/ {
              sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f")"$'\n'
          ;;
        *)
          lines+="$(sed -nE 's/^[[:space:]]*deb([[:space:]]+.*debian.*)$/deb-src\1/p' "$f")"$'\n'
          ;;
      esac
    done
    if [ -n "${stanzas//[[:space:]]/}" ]; then printf '%s' "$stanzas" >"$out_sources"; fi
    if [ -n "${lines//[[:space:]]/}" ]; then printf '%s' "$lines" >"$out_list"; fi
    if [ -z "${stanzas//[[:space:]]/}" ] && [ -z "${lines//[[:space:]]/}" ]; then
      echo "deb-src.sh: no Debian archive entry to mirror as a source list" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 check|enable" >&2
    exit 2
    ;;
esac
