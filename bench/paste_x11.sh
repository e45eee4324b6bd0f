#!/bin/sh
# A paste and an import in the app itself, through the real X11 clipboard:
# a private X server (Xvfb), the app on it (QT_QPA_PLATFORM=xcb) with a
# stored vault, a separate program owning the clipboard with a file of links,
# and key presses and clicks sent through XTEST as a user's (x11_drive).
# The app writes its UI thread's stalls (QZ_STALL_TRACE): every gap of 16 ms
# or more between two turns of its event loop, with the UI thread's own
# processor time in it (a loaded machine stretches the wall gap, not that).
#
#   bench/paste_x11.sh [BUILD_DIR] [RUNS]
#   VERBOSE=1: every stall line too; SCENARIOS="paste import-10000": only those
#
# Scenarios, each run in a fresh profile of 20 records:
#   paste-20MB: 20 MB of links (about 280,000) pasted; from the click on "Import from
#               Clipboard" until a second after the import preview showed (the
#               paste read, recognised and previewed);
#   import-N:   N links pasted, shown in the preview and imported; from the
#               click on "Confirm Import" until two seconds after the import.
# For each: the longest wall gap and the largest processor time of the UI
# thread in one gap, per run. Needs qz_totp_app, cold_start_seed,
# qz_clipboard_owner and x11_drive built.
set -eu
BUILD_DIR=${1:-build}
RUNS=${2:-3}
APP="$BUILD_DIR/host/qz_totp_app"
SEED="$BUILD_DIR/bench/cold_start_seed"
OWNER="$BUILD_DIR/tests/qz_clipboard_owner"
DRIVE="$BUILD_DIR/bench/x11_drive"
for program in "$APP" "$SEED" "$OWNER" "$DRIVE"; do
  [ -x "$program" ] || { echo "missing $program" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }

WORK=$(mktemp -d)
XVFB_PID=
APP_PID=
OWNER_PID=
stop() {
  for pid in "$@"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
}
cleanup() {
  stop "$APP_PID" "$OWNER_PID" "$XVFB_PID"
  rm -rf "$WORK"
}
trap cleanup EXIT
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
export QT_LOGGING_RULES='*.debug=false'

# The server picks a free display and writes its number.
Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XVFB_PID=$!
i=0
while [ ! -s "$WORK/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
export DISPLAY=":$(cat "$WORK/display")"

# Distinct links, one a line: `count` of them, or as many as fit in `bytes`.
make_links() {
  awk -v n="$1" -v bytes="${3:-0}" 'BEGIN {
    a = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"
    for (i = 0; n == 0 || i < n; i++) {
      s = ""; v = i * 7919 + 12345
      for (k = 0; k < 16; k++) { s = s substr(a, v % 32 + 1, 1); v = int(v / 32) + k * 131 + i }
      line = sprintf("otpauth://totp/Svc%d:u%d?secret=%s&issuer=Svc%d", i, i, s, i)
      if (bytes > 0 && total + length(line) + 1 > bytes) break
      total += length(line) + 1
      print line
    }
  }' >"$2"
}

# Waits until the app's log has the line `pattern` (up to `seconds`).
wait_for() {
  i=0
  while ! grep -q "$1" "$WORK/app.log" 2>/dev/null; do
    i=$((i + 1))
    [ $i -gt $(($2 * 10)) ] && { echo "timed out waiting for $1" >&2; return 1; }
    sleep 0.1
  done
}

# The longest gap and the most processor time in one gap of the stall lines
# after line `from` (up to the line that matches `until`, or the end).
report() {
  [ -n "${VERBOSE:-}" ] && tail -n +"$2" "$WORK/app.log" | grep '^qz-'
  tail -n +"$2" "$WORK/app.log" | awk -v label="$1" -v until="$3" '
    until != "" && $0 ~ until { stop = 1 }
    !stop && $1 == "qz-stall" { if ($2 > gap) gap = $2; if ($7 > cpu) cpu = $7 }
    END { printf "%-12s longest gap %4d ms, most UI-thread cpu in a gap %4d ms\n", label, gap, cpu }'
}

# One run: a fresh profile, the app, the owner of `links`, the steps.
run() {
  scenario=$1
  links=$2
  rm -rf "$WORK/profile"
  export XDG_DATA_HOME="$WORK/profile/data" XDG_CONFIG_HOME="$WORK/profile/config"
  export XDG_CACHE_HOME="$WORK/profile/cache" XDG_RUNTIME_DIR="$WORK/profile/runtime"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  QT_QPA_PLATFORM=offscreen "$SEED" 20 >/dev/null 2>&1
  QT_QPA_PLATFORM=xcb "$OWNER" "$links" --stay >"$WORK/owner.log" 2>/dev/null &
  OWNER_PID=$!
  i=0
  while ! grep -q READY "$WORK/owner.log" 2>/dev/null; do i=$((i + 1)); [ $i -gt 600 ] && break; sleep 0.1; done
  QT_QPA_PLATFORM=xcb QZ_STALL_TRACE=1 QZ_STARTUP_TRACE=1 "$APP" >"$WORK/app.log" 2>&1 &
  APP_PID=$!
  wait_for "qz-startup home-frame" 30
  sleep 2
  # The quick actions (Ctrl+N), then "Import from Clipboard".
  "$DRIVE" "$DISPLAY" key:ctrl+n sleep:700
  from=$(($(wc -l <"$WORK/app.log") + 1))
  "$DRIVE" "$DISPLAY" click:640,462
  wait_for "qz-mark import-preview" 120
  if [ "$scenario" = paste ]; then
    # Until the preview has drawn its first frames.
    sleep 1
    report "paste" "$from" ""
  else
    sleep 2
    from=$(($(wc -l <"$WORK/app.log") + 1))
    # "Confirm Import".
    "$DRIVE" "$DISPLAY" click:743,640
    wait_for "qz-mark import-done" 120
    sleep 2
    report "import" "$from" ""
  fi
  stop "$APP_PID" "$OWNER_PID"
  APP_PID=
  OWNER_PID=
}

SCENARIOS=${SCENARIOS:-"paste import-10000 import-20000"}
for scenario in $SCENARIOS; do
  case $scenario in
  paste)
    make_links 0 "$WORK/links-20MB.txt" 20000000
    echo "paste-20MB ($(wc -c <"$WORK/links-20MB.txt") bytes), $RUNS runs:"
    for r in $(seq "$RUNS"); do run paste "$WORK/links-20MB.txt"; done
    ;;
  import-*)
    n=${scenario#import-}
    make_links "$n" "$WORK/links-$n.txt"
    echo "import-$n, $RUNS runs:"
    for r in $(seq "$RUNS"); do run import "$WORK/links-$n.txt"; done
    ;;
  esac
done
