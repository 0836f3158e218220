# Shared by the third-party builds of scripts/deps.sh: one builder at a time
# per component, and a failure that shows the end of the build log.
# Source it, then call deps_begin NAME READY_FUNCTION; it returns 1 when the
# component is ready (nothing to do) and otherwise sets $log.

# fail MESSAGE...: says what failed, shows the log's last lines and exits.
fail() {
  echo "deps: $*" >&2
  echo "deps: the last lines of $log:" >&2
  tail -n 30 "$log" >&2 || true
  exit 1
}

# deps_lock NAME READY: waits for any other builder of NAME in this checkout;
# exits at once when READY (a function) says the component is already built,
# also after the wait (whoever waited finds the stamp written).
deps_lock() {
  local name=$1 ready=$2
  if "$ready"; then exit 0; fi
  mkdir -p "$deps"
  exec 9>"$deps/.$name.lock"
  flock 9
  if "$ready"; then exit 0; fi
  return 0
}
