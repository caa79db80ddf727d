#!/usr/bin/env bash
# End-to-end cases for deep links with the real mekado-desktop: deep_link_test.sh CASE APP CLIENT BUILD
# (BUILD: the build tree, for the case that installs the bundle). Run under tests/support/with-display
# (--wm where a case minimises the window).
set -uo pipefail
case_name=$1
app=$2
client=$3
build=${4:-}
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
  xdg_open_brings_the_installed_window_forward)
    # The installed bundle, its desktop entry made the handler of mekado links in this run's own XDG
    # folders (with-display gives each run its own), then the link opened the way the desktop opens it.
    prefix="$scratch/prefix"
    bash "$(dirname "${BASH_SOURCE[0]}")/install_bundle.sh" "$prefix" "$build" || fail "the install failed"
    export XDG_DATA_DIRS="$prefix/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
    xdg-mime default com.mekado.desktop.desktop x-scheme-handler/mekado || fail "xdg-mime could not register"
    [ "$(xdg-mime query default x-scheme-handler/mekado)" = com.mekado.desktop.desktop ] ||
      fail "mekado links go to '$(xdg-mime query default x-scheme-handler/mekado)'"
    app="$prefix/lib/mekado/mekado-desktop"
    start_app
    minimise
    xdg-open "mekado://anything" >"$scratch/xdg-open.log" 2>&1 || fail "xdg-open failed: $(cat "$scratch/xdg-open.log")"
    wait_restored
    [ "$(windows | wc -l)" = 1 ] || fail "more than one window: $(windows)"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS [$case_name]"
