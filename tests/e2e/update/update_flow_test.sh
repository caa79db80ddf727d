#!/usr/bin/env bash
# The whole update flow of a test deployment of the shell, on a private display and session bus:
# update_flow_test.sh APP NEXT_APP DEPLOYMENT_DIR PORT NEXT_VERSION NOTIFICATION_SERVER
# APP checks https://127.0.0.1:PORT/latest.json and trusts DEPLOYMENT_DIR/ca/ca.pem; NEXT_APP is the same
# shell at NEXT_VERSION, released with DEPLOYMENT_DIR/release.key. The offer is found and shown, a first
# install (asked for by the engine) meets an archive whose signature does not match and fails, the retry
# from the tray installs the release and the shell restarts into it, which clears the engine's marker.
# A stand-in notification service on the same bus sees the one announcement of the offer.
set -uo pipefail
app=$1 next_app=$2 deployment=$3 port=$4 next_version=$5 notification_server=$6
source_dir=${MEKADO_SOURCE_DIR:?}
work=$(mktemp -d)
log=$work/app.log
pid= server= case_name=update_flow

fail() {
  echo "FAIL [$case_name]: $*" >&2
  echo "--- application output ---" >&2
  cat "$log" >&2 2
  [ -n "$pid" ] && kill -KILL "$pid" 2
  exit 1
}
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2
  [ -n "$server" ] && kill "$server" 2
  [ -n "${HOST_PID:-}" ] && kill "$HOST_PID" 2
  rm -rf "$work"
}
trap cleanup EXIT
source "$source_dir/tests/e2e/shell_common.sh"

wait_for() {  # DESCRIPTION COMMAND...: polls for up to 60 s
  local what=$1
  shift
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what"
}
marker_is() { [ "$(cat "$work/data/desktop-update.json" 2>/dev/null)" = "$1" ]; }
no_marker() { [ ! -e "$work/data/desktop-update.json" ]; }

# The stand-in status-notifier watcher and host, one JSON answer per command, left in $reply. (A coproc's
# descriptors do not reach subshells, so this is never called inside one.)
coproc HOST { exec /usr/bin/python3 "$source_dir/tests/support/fake_tray_host.py" --timeout 60; }
ask() {
  echo "$1" >&"${HOST[1]}"
  read -r -t 70 reply <&"${HOST[0]}" || fail "the tray host did not answer: $1"
  case "$reply" in *'"error"'*) fail "tray host, $1: $reply" ;; esac
}
ask wait-watcher
"$notification_server" "$work/notifications" >"$work/notifications.out" 2>&1 &
notifications=$!
wait_for "the notification service did not start" grep -q ready "$work/notifications.out"

# The release: the next version's shell in a bundle folder of its own, signed with the test key.
bash "$source_dir/tests/support/make_test_ca.sh" "$deployment/ca" >/dev/null || fail "no test CA"
mkdir -p "$work/next/app" "$work/www"
cp "$next_app" "$work/next/app/mekado-desktop"
bash "$source_dir/scripts/release" --bundle "$work/next/app" --version "$next_version" \
  --key "$deployment/release.key" --base-url "https://127.0.0.1:$port" --out "$work/release" >/dev/null ||
  fail "scripts/release failed"
archive=$(cd "$work/release" && ls ./*.tar.gz)
archive=${archive#./}
cp "$work/release/latest.json" "$work/www/"
# First the archive is served with one byte changed: its signature cannot match.
cp "$work/release/$archive" "$work/www/$archive"
size=$(stat -c %s "$work/www/$archive")
printf '\x00' | dd of="$work/www/$archive" bs=1 seek=$((size / 2)) conv=notrunc status=none

/usr/bin/python3 "$source_dir/tests/support/https_server.py" --cert "$deployment/ca/server.pem" \
  --key "$deployment/ca/server.key" --root "$work/www" --port "$port" >"$work/server.out" 2>&1 &
server=$!
wait_for "the HTTPS server never listened" grep -q . "$work/server.out"

# The installed shell: a bundle folder holding its executable; the demo engine with its data here.
mkdir -p "$work/app" "$work/data"
cp "$app" "$work/app/mekado-desktop"
export MEKADO_DESKTOP_SIDECAR="$source_dir/engine/sidecar.js" MEKADO_ENGINE_DATA_DIR="$work/data"
unset MEKADO_DESKTOP_NODE
"$work/app/mekado-desktop" >"$log" 2>&1 &
pid=$!

# Found: the log line, the marker for the engine, the tray's item, arrow, tooltip and badge.
wait_log "[updater] yeni surum: $next_version"
wait_for "no available marker" marker_is "{\"state\":\"available\",\"version\":\"$next_version\"}"
ask wait-item
ask "wait-layout [\"Update to $next_version\",\"Show\",\"Quit\"]"
ask "wait-label ↑"
ask "wait-badge 1"
[[ $reply == *'"app_uri": "application://com.mekado.desktop.desktop"'* ]] || fail "badge of another entry: $reply"
ask props
[[ $reply == *"\"ToolTip\": \"Update to $next_version\""* ]] || fail "the tooltip is not the item's text: $reply"
announcement="{\"app_name\":\"Mekado\",\"body\":\"Version $next_version is ready to download. Install it from the tray icon.\",\"title\":\"A Mekado update is ready\"}"
wait_for "no announcement of the update: $(cat "$work/notifications" 2>/dev/null)" grep -qxF "$announcement" "$work/notifications"

# The engine's own page asks for the install; the tampered archive fails the signature check.
engine_url=$(grep -o '"url":"http://127.0.0.1:[0-9]*' "$log" | head -n1 | cut -d'"' -f4)
[ -n "$engine_url" ] || fail "no engine address in the log"
curl -sf -X POST -H "Origin: $engine_url" "$engine_url/api/install-update" >/dev/null ||
  fail "the engine refused the install request"
wait_log "[updater] kurulum basarisiz: "
wait_for "no failed marker" marker_is "{\"state\":\"failed\",\"version\":\"$next_version\"}"
ask "wait-layout [\"Update failed — try again\",\"Show\",\"Quit\"]"
ask "wait-label ↑"
ask "wait-badge 1"

# The retry from the tray downloads anew, now the real archive: the bundle is replaced and the shell
# restarts into it in the same process.
cp "$work/release/$archive" "$work/www/$archive"
ask "click Update failed — try again"
wait_for "the bundle was not replaced" cmp -s "$work/app/mekado-desktop" "$next_app"
wait_for "the restarted shell is not the new version" cmp -s "/proc/$pid/exe" "$next_app"
running "$pid" || fail "the shell is gone after the install"
# The new run's engine reports its folder while no update is pending: the stale marker goes.
wait_for "the installing marker was not removed" no_marker
ask "wait-layout [\"Show\",\"Quit\"]"
[ "$(grep -c '\[updater\] yeni surum' "$log")" = 1 ] || fail "the new version found an update again"
[ "$(wc -l <"$work/notifications")" = 1 ] || fail "announced more than once: $(cat "$work/notifications")"
ls -a "$work" | grep -q '^\.app\.' && fail "leftovers of the swap beside the bundle: $(ls -a "$work")"

# Quit from the tray stops the engine and ends the process with status 0.
engine_pid=$(pgrep -f -n "$source_dir/engine/sidecar.js" || true)
ask "click Quit"
for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Quit did not end the shell"
wait "$pid"
status=$?
pid=
[ "$status" = 0 ] || fail "the shell ended with status $status after Quit"
[ -z "$engine_pid" ] || ! running "$engine_pid" || fail "the engine outlived the shell"
echo "update flow: found, failed, retried, installed, restarted into $next_version, quit"
