# Helpers for the scripts that run the real mekado-desktop; sourced after they define `fail` and set
# `log` (the application's output) and, once it runs, `pid`.

# A copy that ends at once with status 0 and says nothing found another instance and handed over to it.
ended_before() {
  wait "$pid"
  local status=$?
  pid=
  [ "$status" = 0 ] && [ ! -s "$log" ] && fail "another instance of the shell was running; this one handed over to it"
  fail "the application ended (status $status) before logging: $1"
}

wait_log() {
  for _ in $(seq 300); do
    grep -qF -- "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || ended_before "$1"
    sleep 0.1
  done
  fail "never logged: $1"
}

# Share of the screen painted in the mark's colour: the splash page is on screen when it is not zero.
mark_share() {
  import -window root "$log.png" 2>/dev/null || { echo 0; return; }
  convert "$log.png" -fill black +opaque '#2a14b4' -fill white -opaque '#2a14b4' -format '%[fx:mean]' info:
}

wait_painted() {
  for _ in $(seq 150); do
    awk -v s="$(mark_share)" 'BEGIN { exit !(s > 0.0005) }' && return 0
    sleep 0.2
  done
  fail "the splash page never appeared on the screen"
}

# A process that is running (not gone, not a zombie nobody reaped yet).
running() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ "$state" != Z ]
}
