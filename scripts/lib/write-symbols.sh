#!/usr/bin/env bash
# write-symbols.sh [--replace] [--name NAME] DUMP_SYMS BINARY SYMBOLS_DIR [DEBUG_DIR...]
#
# Writes BINARY's symbol file where minidump_stackwalk looks for it:
# SYMBOLS_DIR/<module>/<module id>/<module>.sym, the module and id being those
# on the file's first line ("MODULE <os> <cpu> <id> <module>"); dump_syms
# takes the id from the binary's build id. --name gives the module another
# name (the one a dump lists it under). With --replace the module's files of
# other ids are removed, so that a build keeps only its current symbols.
# DEBUG_DIRs are searched for separate debug files. Prints the path of the
# symbol file; the dumper's own warnings go to standard error.
set -euo pipefail
replace=0 name_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --replace) replace=1; shift ;;
    --name) name_args=(-n "$2"); shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 3 ] || { echo "usage: $0 [--replace] [--name NAME] DUMP_SYMS BINARY SYMBOLS_DIR [DEBUG_DIR...]" >&2; exit 2; }
dump_syms="$1" binary="$2" symbols="$3"
shift 3

mkdir -p "$symbols"
tmp="$(mktemp "$symbols/.sym.XXXXXX")"
trap 'rm -f "$tmp"' EXIT
"$dump_syms" "${name_args[@]}" "$binary" "$@" >"$tmp"

read -r word _os _cpu id module <"$tmp" || true
if [ "${word:-}" != MODULE ] || [ -z "${id:-}" ] || [ -z "${module:-}" ] || [[ "$module" == */* ]]; then
  echo "$0: $dump_syms wrote no MODULE line for $binary" >&2
  exit 1
fi
if [ "$replace" = 1 ] && [ -d "$symbols/$module" ]; then
  find "$symbols/$module" -mindepth 1 -maxdepth 1 -type d ! -name "$id" -exec rm -rf {} +
fi
mkdir -p "$symbols/$module/$id"
chmod 644 "$tmp"
mv -f "$tmp" "$symbols/$module/$id/$module.sym"
trap - EXIT
echo "$symbols/$module/$id/$module.sym"
