#!/usr/bin/env bash
# guard_test.sh CASE APP ENGINE: the install-location guard of a copy of the real shell placed in a
# crafted folder, with ENGINE (the demo engine) as its engine. Run under tests/support/with-display.
# Cases that need a folder at the top of the file system ("/Volumes", "/volumes") end with 77 (skipped)
# where it cannot be made.
set -uo pipefail
case_name=$1
app=$2
engine=$3
scratch=
top_made=
mounted=
log=$(mktemp)
pid=

cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$mounted" ] && umount -l "$mounted" 2>/dev/null
  [ -n "$scratch" ] && rm -rf "$scratch"
  # Another case may be using the same top folder; it is removed only once empty.
  [ -n "$top_made" ] && rmdir "$top_made" 2>/dev/null
  rm -rf "$log" "$log.png" "$log.engine-data"
}
trap cleanup EXIT

fail() {
  echo "FAIL [$case_name]: $*" >&2
  echo "--- application output ---" >&2
  cat "$log" >&2
  exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/shell_common.sh"

# A fresh folder for this case, below `parent` (made when missing, and then removed again).
scratch_under() {
  local parent=$1
  if [ ! -d "$parent" ]; then
    mkdir "$parent" 2>/dev/null || [ -d "$parent" ] || { echo "SKIP [$case_name]: cannot make $parent"; exit 77; }
    top_made=$parent
  fi
  scratch=$(mktemp -d "$parent/mekado-guard.XXXXXX") || fail "no scratch folder under $parent"
}

# Copies the shell to BUNDLE/Contents/MacOS, where a bundle keeps its executable.
place_shell() {
  local macos="$1/Contents/MacOS"
  mkdir -p "$macos" && cp "$app" "$macos/mekado-desktop" || fail "cannot place the shell in $macos"
}

# Starts the shell placed in BUNDLE, with the demo engine.
run_shell() {
  export MEKADO_DESKTOP_SIDECAR="$engine" MEKADO_ENGINE_DATA_DIR="$log.engine-data"
  unset MEKADO_DESKTOP_RESOURCES MEKADO_DESKTOP_NODE
  "$1/Contents/MacOS/mekado-desktop" >"$log" 2>&1 &
  pid=$!
}

# Makes the scratch folder a read-only mount of itself: root writes through permission bits.
make_read_only() {
  mount --bind "$scratch" "$scratch" || { echo "SKIP [$case_name]: no bind mounts here"; exit 77; }
  mounted=$scratch
  mount -o remount,ro,bind "$scratch" || fail "cannot make $scratch read-only"
}

stop_line='[kurulum] paket yazilamaz bir yerden calisiyor, durduruldu'

# The guard refused: its line, and nothing of the set-up after it ran. The set-up hook has returned
# once the splash page is painted, so an engine would have been started by then.
expect_stopped() {
  wait_log "$stop_line"
  wait_painted
  kill -0 "$pid" 2>/dev/null || fail "the application ended instead of keeping the splash page"
  ! pgrep -P "$pid" -x node >/dev/null || fail "an engine process was started"
  ! grep -q '^\[sidecar\]\|^\[deep-link\]' "$log" || fail "set-up went on after the guard stopped it"
  [ "$(grep -cF "$stop_line" "$log")" = 1 ] || fail "the stop line was not written exactly once"
}

expect_passed() {
  wait_log '[sidecar] {"event":"ready"'
  pgrep -P "$pid" -x node >/dev/null || fail "no engine process"
  ! grep -qF "$stop_line" "$log" || fail "the guard stopped"
}

no_probe_in() {
  ! compgen -G "$1/.mekado-write-probe-*" >/dev/null || fail "a probe file was left in $1"
}

case "$case_name" in
  translocated_location_stops)
    scratch=$(mktemp -d)
    bundle="$scratch/AppTranslocation/ABCD/d/Mekado.app"
    place_shell "$bundle"
    run_shell "$bundle"
    expect_stopped
    no_probe_in "$scratch/AppTranslocation/ABCD/d"
    ;;
  volumes_not_at_the_start_passes)
    scratch=$(mktemp -d)
    place_shell "$scratch/Volumes/Mekado.app"
    # Read-only, so a probe would have stopped it: passing shows that none was made.
    make_read_only
    run_shell "$scratch/Volumes/Mekado.app"
    expect_passed
    ;;
  lower_case_volumes_passes)
    scratch_under /volumes
    place_shell "$scratch/Mekado.app"
    # As above: the prefix is case-sensitive, so no probe is made on this read-only folder.
    make_read_only
    run_shell "$scratch/Mekado.app"
    expect_passed
    ;;
  read_only_volume_stops)
    scratch_under /Volumes
    place_shell "$scratch/Mekado.app"
    make_read_only
    run_shell "$scratch/Mekado.app"
    expect_stopped
    no_probe_in "$scratch"
    ;;
  writable_volume_passes)
    scratch_under /Volumes
    place_shell "$scratch/Mekado.app"
    run_shell "$scratch/Mekado.app"
    expect_passed
    no_probe_in "$scratch"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
kill -TERM "$pid"
wait "$pid" || fail "status $? after SIGTERM"
pid=
echo "PASS [$case_name]"
