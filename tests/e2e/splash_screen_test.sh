#!/usr/bin/env bash
# The real mekado-desktop, started with an engine script that does not exist, shows the failure on its
# splash page: splash_screen_test.sh APP SCREENSHOT_DIR. Run under tests/support/with-display.
set -uo pipefail
app=$1
shot="$2/splash-binary-not-built.png"
mkdir -p "$2"
log=$(mktemp)
pid=

fail() {
  echo "FAIL: $*" >&2
  cat "$log" >&2
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  exit 1
}

# Share of the screen in one colour (1 % fuzz for the renderer's rounding).
share() {
  convert "$shot" -fuzz 1% -fill black +opaque "$1" -fill white -opaque "$1" -format '%[fx:mean]' info:
}

MEKADO_DESKTOP_SIDECAR=/nonexistent/x.js "$app" >"$log" 2>&1 &
pid=$!
# The reason box: the danger colour mixed 12 % into the white background. It is on screen only in
# the failed state, next to the mark in its own blue.
for _ in $(seq 150); do
  kill -0 "$pid" 2>/dev/null || fail "the application ended"
  if import -window root "$shot" 2>/dev/null &&
    awk -v box="$(share '#f6e5e4')" -v mark="$(share '#2a14b4')" 'BEGIN { exit !(box > 0.002 && mark > 0.0005) }'; then
    kill -TERM "$pid"
    wait "$pid" || fail "status $? after SIGTERM"
    rm -f "$log"
    echo "PASS: the splash page shows the failure ($shot)"
    exit 0
  fi
  sleep 0.2
done
fail "no failure box on the screen; the last screenshot is $shot"
