#!/usr/bin/env bash
# End-to-end cases for single instance with the real mekado-desktop and real processes:
# instance_test.sh CASE APP CLIENT (CLIENT: the instance_client stand-in). Run under
# tests/support/with-display (--wm where a case minimises the window).
set -uo pipefail
case_name=$1
app=$2
client=$3
source "$(dirname "${BASH_SOURCE[0]}")/instance_common.sh"

case "$case_name" in
  second_launch_brings_the_window_forward)
    start_app
    minimise
    launch_again --some-flag "an argument" || fail "the second launch ended with status $?"
    [ ! -s "$scratch/second.log" ] || fail "the second launch wrote: $(cat "$scratch/second.log")"
    wait_restored
    [ "$(windows | wc -l)" = 1 ] || fail "more than one window: $(windows)"
    kill -0 "$pid" || fail "the first instance ended"
    # Again: the listener serves every later launch, not only the first.
    minimise
    launch_again || fail "the third launch ended with status $?"
    wait_restored
    ;;
  stale_endpoint_is_taken_over)
    # A crash leaves the socket file behind, with nobody listening.
    start_app
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    [ -S "$endpoint" ] || fail "no socket file was left behind to take over"
    start_app
    minimise
    launch_again || fail "a launch next to the new instance ended with status $?"
    wait_restored
    ;;
  endpoint_of_another_user_is_left_alone)
    user_client
    # A crashed instance's file would be in the way: the second user could not replace it.
    rm -f "$endpoint"
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$scratch/client" listen "$endpoint" "$scratch/theirs" \
      2>"$scratch/client.log" &
    started+=($!)
    for _ in $(seq 50); do [ -S "$endpoint" ] && break; sleep 0.1; done
    [ "$(stat -c %U "$endpoint")" = nobody ] || fail "the other user's endpoint did not appear"
    # Neither handed over nor taken over: this launch runs alone.
    start_app
    sleep 1
    kill -0 "$pid" || fail "the launch ended"
    [ "$(stat -c %U "$endpoint")" = nobody ] || fail "the endpoint changed hands"
    [ ! -s "$scratch/theirs" ] || fail "the other user's listener received: $(od -c "$scratch/theirs" | head)"
    ;;
  connection_of_another_user_is_refused)
    user_client
    start_app
    [ "$(stat -c %a "$endpoint")" = 600 ] || fail "the endpoint's mode is $(stat -c %a "$endpoint")"
    minimise
    # The file's mode keeps a plain second user out ...
    if setpriv --reuid=nobody --regid=nogroup --clear-groups "$scratch/client" send "$endpoint" prog \
      2>"$scratch/err"; then
      fail "another user could connect"
    fi
    grep -q 'Permission denied' "$scratch/err" || fail "not refused for permission: $(cat "$scratch/err")"
    # ... and one that may override file permissions gets past it and is dropped by the listener.
    setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=+dac_override --ambient-caps=+dac_override \
      "$scratch/client" send "$endpoint" prog || fail "the privileged second user could not connect"
    stays_hidden
    "$scratch/client" send "$endpoint" prog || fail "the owner could not connect"
    wait_restored
    ;;
  twenty_launches_leave_one_instance)
    launches=()
    for _ in $(seq 20); do
      "$app" >>"$log" 2>&1 &
      launches+=($!)
      started+=($!)
    done
    # Nineteen hand over and end with 0; one stays.
    running=()
    for _ in $(seq 300); do
      running=()
      for p in "${launches[@]}"; do kill -0 "$p" 2>/dev/null && running+=("$p"); done
      ((${#running[@]} <= 1)) && [ -n "$(windows)" ] && break
      sleep 0.1
    done
    ((${#running[@]} == 1)) || fail "${#running[@]} instances still running"
    pid=${running[0]}
    for p in "${launches[@]}"; do
      [ "$p" = "$pid" ] && continue
      wait "$p" || fail "a later launch ended with status $?"
    done
    sleep 1
    [ "$(windows | wc -l)" = 1 ] || fail "$(windows | wc -l) windows"
    kill -0 "$pid" || fail "the one instance ended"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS [$case_name]"
