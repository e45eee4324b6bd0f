#!/bin/sh
# Cold start of the app: process start to the first frame painted, and to the
# home view's first frame with N stored records (sealed with the device key),
# with resident memory at each point. Each run starts the program afresh in a
# private XDG folder; the app writes the marks when QZ_STARTUP_TRACE is set and
# quits after the home frame with QZ_STARTUP_TRACE=quit.
#
#   bench/cold_start.sh [BUILD_DIR] [RECORDS] [RUNS]
set -eu
BUILD_DIR=${1:-build}
RECORDS=${2:-1000}
RUNS=${3:-5}
APP="$BUILD_DIR/host/qz_totp_app"
SEED="$BUILD_DIR/bench/cold_start_seed"
for program in "$APP" "$SEED"; do
  [ -x "$program" ] || { echo "missing $program (build qz_totp_app and cold_start_seed)" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# No keyring in a private session: the key file stands in, as on such desktops.
unset DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} QT_LOGGING_RULES='*.debug=false'

"$SEED" "$RECORDS" >/dev/null

run() {
  QZ_STARTUP_TRACE=quit timeout 30 "$APP" 2>&1 >/dev/null | grep '^qz-startup ' || true
}

echo "runs: $RUNS, records: $RECORDS, platform: $QT_QPA_PLATFORM"
i=0
while [ "$i" -lt "$RUNS" ]; do
  run
  i=$((i + 1))
done | awk '
  { ms[$2] += $3; kib[$2] += $5; n[$2]++; if ($3 > max[$2]) max[$2] = $3 }
  END {
    for (k in n)
      printf "%-12s mean %6.0f ms  max %6.0f ms  RSS %7.1f MiB  (%d runs)\n", k, ms[k] / n[k], max[k], kib[k] / n[k] / 1024, n[k]
  }'
