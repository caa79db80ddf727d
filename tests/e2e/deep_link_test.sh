#!/usr/bin/env bash
# End-to-end cases for deep links with the real mekado-desktop: deep_link_test.sh CASE APP CLIENT.
# Run under tests/support/with-display (--wm where a case minimises the window).
set -uo pipefail
case_name=$1
app=$2
client=$3
source "$(dirname "${BASH_SOURCE[0]}")/instance_common.sh"

case "$case_name" in
  every_start_logs_the_failed_registration)
    for _ in 1 2; do
      start_app
      for _ in $(seq 100); do grep -q 'deep-link' "$log" && break; sleep 0.1; done
      [ "$(grep -c '^\[deep-link\] kayit basarisiz: unsupported platform$' "$log")" = 1 ] ||
        fail "want one line '[deep-link] kayit basarisiz: unsupported platform'"
      kill -TERM "$pid"
      wait "$pid" || fail "status $? after SIGTERM"
    done
    ;;
  link_to_a_running_instance_changes_no_page)
    # The demo engine, so that a page change would show in its request log.
    export MEKADO_ENGINE_DATA_DIR="$scratch/engine-data"
    unset MEKADO_DESKTOP_NODE MEKADO_DESKTOP_SIDECAR
    start_app
    for _ in $(seq 200); do
      grep -q 'GET / 200' "$MEKADO_ENGINE_DATA_DIR/engine.log" 2>/dev/null && break
      sleep 0.1
    done
    grep -q 'GET / 200' "$MEKADO_ENGINE_DATA_DIR/engine.log" 2>/dev/null || fail "the engine's page never loaded"
    sleep 1
    before=$(grep -c 'GET ' "$MEKADO_ENGINE_DATA_DIR/engine.log")
    minimise
    launch_again "mekado://x" || fail "the launch with a link ended with status $?"
    [ ! -s "$scratch/second.log" ] || fail "the second launch wrote: $(cat "$scratch/second.log")"
    wait_restored
    sleep 1
    after=$(grep -c 'GET ' "$MEKADO_ENGINE_DATA_DIR/engine.log")
    [ "$before" = "$after" ] || fail "the page changed: $before requests before the link, $after after"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS [$case_name]"
