#!/usr/bin/env bash
# crash-report.sh DUMP
#
# Reads a crash dump of the host (or of its upload helper), for example one
# fetched from the object store: prints the crash reason, the crash address
# and the stack of the crashed thread, each frame with its function, source
# file and line where symbols exist.
#
# Symbols come from the build ($NUMBRA_BUILD_DIR, default build/), whose
# symbols/ folder holds the symbol files the build writes for its programs.
# A system library on the crashed thread's stack is looked up on this machine
# by the path the dump lists; when the copy here has the same module id, its
# symbol file (names and unwind tables) is made on the fly and cached in the
# same folder. A dump whose program module id differs from this build's is
# reported as such: its frames then carry no source lines.
#
# Environment: NUMBRA_BUILD_DIR, NUMBRA_DEPS_DIR (Breakpad's tools,
# default .deps/).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NUMBRA_BUILD_DIR:-$here/build}"
tools="${NUMBRA_DEPS_DIR:-$here/.deps}/breakpad/bin"
symbols="$build/symbols"
stackwalk="$tools/minidump_stackwalk"
dumper="$tools/minidump_dump"
dump_syms="$tools/dump_syms"

if [ $# -ne 1 ]; then
  echo "usage: $0 DUMP" >&2
  exit 2
fi
dump="$1"
[ -f "$dump" ] || { echo "crash-report: no such file: $dump" >&2; exit 2; }
for tool in "$stackwalk" "$dumper" "$dump_syms"; do
  [ -x "$tool" ] || { echo "crash-report: $tool is missing (scripts/deps.sh builds it)" >&2; exit 2; }
done
mkdir -p "$symbols"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The stack walk in machine-readable form: "Crash|reason|address|thread",
# "Module|code file|version|debug file|id|base|end|main", then one line per
# frame: "thread|frame|module|function|file|line|offset".
walk() { "$stackwalk" -m "$dump" "$symbols" 2>"$work/walk.err" >"$work/walk.txt"; }
walk || { echo "crash-report: minidump_stackwalk cannot read $dump:" >&2; tail -n 5 "$work/walk.err" >&2; exit 1; }

# The full path of each module's file, by module id, from the dump itself.
"$dumper" "$dump" 2>/dev/null | awk '
  /^ *\(code_file\)/        { sub(/^[^"]*"/, ""); sub(/"$/, ""); file = $0 }
  /^ *\(debug_identifier\)/ { sub(/^[^"]*"/, ""); sub(/"$/, ""); if (file != "") print $0 "|" file; file = "" }
' >"$work/paths.txt" || true

crashed_thread() { awk -F'|' '$1 == "Crash" { print $4; exit }' "$work/walk.txt"; }
# Module file names (as the walk prints them) of the crashed thread's frames.
stack_modules() {
  local thread
  thread="$(crashed_thread)"
  [ -n "$thread" ] || return 0
  awk -F'|' -v t="$thread" '$1 == t && $3 != "" { print $3 }' "$work/walk.txt" | sort -u
}

notes=()
# The build's own programs (those it writes symbols for) in the dump must be
# this very build.
ours() { [ -n "$1" ] && [ -f "$build/bin/$1" ] && [ -d "$symbols/$1" ]; }
while IFS='|' read -r _ _code _version debug_file id _rest; do
  ours "$debug_file" || continue
  [ -f "$symbols/$debug_file/$id/$debug_file.sym" ] && continue
  have="$(find "$symbols/$debug_file" -mindepth 1 -maxdepth 1 -type d -printf '%f ' 2>/dev/null || true)"
  have="${have% }"
  notes+=("$debug_file in the dump has module id $id, which does not match this build's ${have:+($have) }in $build: the dump is not from this build, so its frames in $debug_file have no source lines")
done < <(awk -F'|' '$1 == "Module"' "$work/walk.txt")

declare -A tried=()
# Makes symbols for the modules of the crashed thread that have none, then
# walks again; new frames may name further modules, so this repeats a few times.
for _pass in 1 2 3 4; do
  made=0
  while read -r name; do
    [ -n "$name" ] && [ -z "${tried[$name]:-}" ] || continue
    tried[$name]=1
    line="$(awk -F'|' -v n="$name" '$1 == "Module" && $2 == n { print; exit }' "$work/walk.txt")"
    [ -n "$line" ] || continue
    IFS='|' read -r _ _code _version debug_file id _base _end _main <<<"$line"
    [ -n "$id" ] && [ -n "$debug_file" ] && [[ "$id" != *[!0]* ]] && continue
    [ -n "$id" ] && [ -n "$debug_file" ] || continue
    [ -f "$symbols/$debug_file/$id/$debug_file.sym" ] && continue

    # The build's own programs were checked above; their symbols cannot be remade.
    ours "$debug_file" && continue
    path="$(awk -F'|' -v i="$id" '$1 == i { print $2; exit }' "$work/paths.txt")"
    if [ -z "$path" ] || [ ! -f "$path" ]; then
      notes+=("$debug_file: not on this machine${path:+ ($path)}; no symbols for it")
      continue
    fi
    here_id="$("$dump_syms" -i "$path" 2>/dev/null | awk '$1 == "MODULE" { print $4; exit }')"
    if [ "$here_id" != "$id" ]; then
      notes+=("$debug_file: this machine's $path has module id ${here_id:-unknown}, the dump's has $id; no symbols for it")
      continue
    fi
    # With the separate debug file where a debug package installed one, else
    # from the library alone (exported names and unwind tables).
    if "$here/scripts/lib/write-symbols.sh" --name "$debug_file" "$dump_syms" "$path" "$symbols" /usr/lib/debug \
      >/dev/null 2>&1 ||
      "$here/scripts/lib/write-symbols.sh" --name "$debug_file" "$dump_syms" "$path" "$symbols" >/dev/null 2>&1; then
      made=1
    else
      notes+=("$debug_file: dump_syms failed on $path")
    fi
  done < <(stack_modules)
  [ "$made" = 1 ] || break
  walk || break
done

awk -F'|' -v dump="$dump" '
  $1 == "Crash" {
    reason = $2; address = $3; thread = $4
    print "Crash dump:    " dump
    print "Crash reason:  " reason
    print "Crash address: " address
    if (thread == "") { print "No crashed thread in the dump."; exit }
    print ""
    print "Thread " thread " (crashed)"
    next
  }
  thread != "" && $1 == thread {
    frame = $2; module = $3; fn = $4; file = $5; line = $6; offset = $7
    if (fn != "" && file != "")
      printf "%3d  %s  at %s:%s  (%s)\n", frame, fn, file, line, module
    else if (fn != "")
      printf "%3d  %s + %s  (%s)\n", frame, fn, offset, module
    else if (module != "")
      printf "%3d  %s + %s\n", frame, module, offset
    else
      printf "%3d  %s\n", frame, offset
  }
' "$work/walk.txt"

if [ ${#notes[@]} -gt 0 ]; then
  echo
  printf 'Note: %s\n' "${notes[@]}"
fi
