# What the single-instance and deep-link cases share; sourced by instance_test.sh and
# deep_link_test.sh with case_name, app and client set. The endpoint is named after the compiled-in
# identifier, so every case that runs the real binary holds one CTest resource lock.
endpoint=/tmp/com_mekado_desktop_si.sock
scratch=$(mktemp -d)
log=$scratch/first.log
pid=
started=()  # every process a case starts, ended by id when it is over

cleanup() {
  for p in "${started[@]}"; do { kill -KILL "$p" && wait "$p"; } 2>/dev/null; done
  # Another user's socket would keep every later launch from listening.
  [ -e "$endpoint" ] && [ "$(stat -c %u "$endpoint")" != "$(id -u)" ] && rm -f "$endpoint"
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL [$case_name]: $*" >&2
  echo "--- application output ---" >&2
  cat "$log" >&2 2>/dev/null
  exit 1
}

# An engine that never becomes ready: the splash page stays and nothing else moves.
printf 'read -r _\n' >"$scratch/engine.sh"
export MEKADO_DESKTOP_NODE=/bin/sh MEKADO_DESKTOP_SIDECAR="$scratch/engine.sh"

windows() { xdotool search --onlyvisible --name '^Mekado$' 2>/dev/null; }

start_app() {
  "$app" "$@" >"$log" 2>&1 &
  pid=$!
  started+=("$pid")
  wid=
  for _ in $(seq 200); do
    wid=$(windows | head -n1)
    [ -n "$wid" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the application ended before its window appeared"
    sleep 0.1
  done
  fail "no visible window titled Mekado"
}

# Ends with the launch's status, or fails when it is still running after 15 s.
launch_again() {
  "$app" "$@" >"$scratch/second.log" 2>&1 &
  local second=$!
  started+=("$second")
  for _ in $(seq 150); do
    if ! kill -0 "$second" 2>/dev/null; then
      wait "$second"
      return $?
    fi
    sleep 0.1
  done
  kill -KILL "$second"
  fail "the second launch did not end"
}

hidden() { xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }

minimise() {
  xdotool windowminimize --sync "$wid" 2>/dev/null
  for _ in $(seq 50); do
    hidden && return 0
    sleep 0.1
  done
  fail "the window manager never minimised the window"
}

wait_restored() {
  for _ in $(seq 100); do
    ! hidden && [ "$(xdotool getactivewindow 2>/dev/null)" = "$wid" ] && return 0
    sleep 0.1
  done
  fail "the window was not restored and focused: $(xprop -id "$wid" _NET_WM_STATE)"
}

# The window stays minimised for a while (a refused hand-over must not bring it forward).
stays_hidden() {
  for _ in $(seq 10); do
    hidden || fail "the window came forward"
    sleep 0.1
  done
}

# The stand-in, runnable by a second user wherever the build tree is.
user_client() {
  install -m 0755 "$client" "$scratch/client"
  chmod 0755 "$scratch"
}

