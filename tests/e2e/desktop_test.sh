#!/usr/bin/env bash
# End-to-end cases for the real mekado-desktop on a private display: desktop_test.sh CASE APP.
# Run under tests/support/with-display (with --wm for the cases that need a window manager).
set -uo pipefail
case_name=$1
app=$2
log=$(mktemp)
pid=

fail() {
  echo "FAIL [$case_name]: $*" >&2
  echo "--- application output ---" >&2
  cat "$log" >&2
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/shell_common.sh"

start_app() {
  "$app" >"$log" 2>&1 &
  pid=$!
  wid=
  for _ in $(seq 200); do
    wid=$(xdotool search --onlyvisible --name '^Mekado$' 2>/dev/null | head -n1)
    [ -n "$wid" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the application ended before its window appeared"
    sleep 0.1
  done
  fail "no visible window titled Mekado"
}

# The exit status of the application, or a failure when it does not end within 15 s.
wait_exit() {
  for _ in $(seq 150); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      return $?
    fi
    sleep 0.1
  done
  fail "the application did not end"
}

# An engine that never becomes ready and stops at the end of its input: the splash page stays.
quiet_engine() {
  printf 'read -r _\n' >"$log.engine.sh"
  export MEKADO_DESKTOP_NODE=/bin/sh MEKADO_DESKTOP_SIDECAR="$log.engine.sh"
}

# The demo engine, with its data in a folder of this run.
demo_engine() {
  export MEKADO_ENGINE_DATA_DIR="$log.engine-data"
  unset MEKADO_DESKTOP_NODE MEKADO_DESKTOP_SIDECAR
}

case "$case_name" in
  window_opens_centred_on_the_splash_page)
    # No window manager: the window's own geometry is what the application asked for.
    quiet_engine
    start_app
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    [ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 840 ] || fail "size ${WIDTH}x${HEIGHT}, want 1280x840"
    [ "$X" = 320 ] && [ "$Y" = 120 ] || fail "position $X,$Y, want 320,120 (centred on 1920x1080)"
    wait_painted
    kill -TERM "$pid"
    wait_exit || fail "status $? after SIGTERM"
    ;;
  window_cannot_be_made_smaller_than_its_minimum)
    start_app
    xprop -id "$wid" WM_NORMAL_HINTS | grep -q 'minimum size: 960 by 600' ||
      fail "no minimum size of 960x600 in WM_NORMAL_HINTS: $(xprop -id "$wid" WM_NORMAL_HINTS)"
    xdotool windowsize "$wid" 500 300
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    ((WIDTH >= 960 && HEIGHT >= 600)) || fail "shrunk to ${WIDTH}x${HEIGHT}"
    xdotool windowsize "$wid" 1600 1000
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    ((WIDTH == 1600 && HEIGHT == 1000)) || fail "could not grow beyond the start size: ${WIDTH}x${HEIGHT}"
    kill -TERM "$pid"
    wait_exit || fail "status $? after SIGTERM"
    ;;
  closing_the_window_ends_the_process_with_zero)
    demo_engine
    start_app
    wait_painted
    wmctrl -c Mekado || fail "wmctrl could not ask the window manager to close the window"
    wait_exit || fail "status $? after the window was closed"
    ;;
  the_engine_page_replaces_the_splash)
    demo_engine
    start_app
    wait_log '[sidecar] {"event":"ready","url":"http://127.0.0.1:'
    wait_log '[sidecar] acilis ekrani adresi: app://localhost/'
    for _ in $(seq 100); do
      grep -q 'GET / 200' "$MEKADO_ENGINE_DATA_DIR/engine.log" 2>/dev/null && break
      sleep 0.1
    done
    grep -q 'GET / 200' "$MEKADO_ENGINE_DATA_DIR/engine.log" || fail "the window never asked the engine for its page"
    engine_pid=$(pgrep -P "$pid" -x node) || fail "no engine process"
    kill -TERM "$pid"
    wait_exit || fail "status $? after SIGTERM"
    ! running "$engine_pid" || fail "the engine outlived the application"
    ;;
  a_killed_shell_leaves_no_engine)
    demo_engine
    start_app
    wait_log '[sidecar] {"event":"ready"'
    engine_pid=$(pgrep -P "$pid" -x node) || fail "no engine process"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    # The engine sees the end of its input as soon as the shell is gone.
    for _ in $(seq 10); do
      running "$engine_pid" || break
      sleep 0.1
    done
    ! running "$engine_pid" || { kill -KILL "$engine_pid"; fail "the engine was still running a second after the shell was killed"; }
    ;;
  a_termination_signal_ends_the_process_with_zero)
    for signal in TERM INT HUP; do
      start_app
      kill -"$signal" "$pid"
      wait_exit || fail "status $? after SIG$signal"
    done
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
rm -rf "$log" "$log.png" "$log.engine.sh" "$log.engine-data"
echo "PASS [$case_name]"
