#!/usr/bin/env bash
# The engine's pages in the real mekado-desktop, against the shell's permission table:
#   pages_test.sh CASE APP FAKE_NOTIFICATION_SERVER
# Run under tests/support/with-display and dbus-run-session, so the stand-in notification service and
# the shell share a private session bus.
set -uo pipefail
case_name=$1
app=$2
fake_server=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pid=
server_pid=

cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL [$case_name]: $*" >&2
  for file in reports received app.log; do
    echo "--- $file ---" >&2
    cat "$work/$file" >&2 2>/dev/null
  done
  exit 1
}

start_fake_service() {
  "$fake_server" "$work/received" >"$work/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    grep -qx ready "$work/server.out" && return 0
    kill -0 "$server_pid" 2>/dev/null || fail "the fake notification service ended: $(cat "$work/server.out")"
    sleep 0.1
  done
  fail "the fake notification service did not start"
}

# Runs the shell on the fixture engine until its page has reported every case.
run_pages() {
  export MEKADO_DESKTOP_SIDECAR="$here/fixtures/pages_engine.js"
  export PAGES_REPORT_FILE="$work/reports" PAGES_ENGINE_HOST="$1"
  unset MEKADO_DESKTOP_NODE
  "$app" >"$work/app.log" 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    grep -qxF '{"name":"done"}' "$work/reports" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || fail "the application ended before the page reported"
    sleep 0.1
  done
  grep -qxF '{"name":"done"}' "$work/reports" 2>/dev/null || fail "the engine's page never finished its cases"
  kill -TERM "$pid"
  wait "$pid" || fail "status $? after SIGTERM"
  pid=
}

# What the engine's page is told for everything but the notification itself.
refusals='{"name":"bridge","ok":true,"value":"object"}
{"name":"splash_failure","ok":false,"error":"Command splash_failure not allowed by ACL"}
{"name":"splash_locale","ok":false,"error":"Command splash_locale not allowed by ACL"}
{"name":"listen","ok":false,"error":"Command plugin:event|listen not allowed by ACL"}
{"name":"window_title","ok":false,"error":"Command plugin:window|title not allowed by ACL"}
{"name":"updater_check","ok":false,"error":"Command plugin:updater|check not allowed by ACL"}
{"name":"deep_link","ok":false,"error":"Command plugin:deep-link|get_current not allowed by ACL"}
{"name":"request_permission","ok":true,"value":"granted"}'

expect_reports() {
  local want
  want=$(printf '%s\n%s\n{"name":"done"}' "$refusals" "$1")
  [ "$(cat "$work/reports")" = "$want" ] || fail "reports differ: $(diff <(echo "$want") "$work/reports")"
}

case "$case_name" in
  notifications_from_127_0_0_1 | notifications_from_localhost)
    host=127.0.0.1
    [ "$case_name" = notifications_from_localhost ] && host=localhost
    start_fake_service
    run_pages "$host"
    expect_reports '{"name":"notify","ok":true,"value":null}'
    want="{\"app_name\":\"Mekado\",\"body\":\"$host\",\"title\":\"Engine page\"}"
    [ "$(cat "$work/received")" = "$want" ] || fail "the service received: $(cat "$work/received" 2>/dev/null)"
    ;;
  no_notification_service)
    # Nobody owns the name on this bus: the page hears why, and the shell goes on.
    run_pages 127.0.0.1
    notify=$(grep '"name":"notify"' "$work/reports")
    [[ "$notify" == '{"name":"notify","ok":false,"error":"the notification service did not take the notification: '* ]] ||
      fail "notify answered: $notify"
    expect_reports "$notify"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS [$case_name]"
