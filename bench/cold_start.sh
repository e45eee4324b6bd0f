#!/bin/sh
# Cold start of the app, each run a fresh process in a private XDG folder:
#   gate: a fresh profile, process start to the privacy gate's first frame;
#   home: N stored records (sealed with the device key), process start to the
#         home view's first frame.
# For each: median and range of the wall-clock time, of the processor time
# (every thread) and of the resident memory at that frame. The app writes the
# marks when QZ_STARTUP_TRACE is set and quits after the gate's or the home
# view's first frame with QZ_STARTUP_TRACE=quit.
#
#   bench/cold_start.sh [BUILD_DIR] [RECORDS] [RUNS]
# On a shared machine pin the runs, e.g. `taskset -c 6,7 bench/cold_start.sh`.
set -eu
BUILD_DIR=${1:-build}
RECORDS=${2:-1000}
RUNS=${3:-7}
APP="$BUILD_DIR/host/qz_totp_app"
SEED="$BUILD_DIR/bench/cold_start_seed"
for program in "$APP" "$SEED"; do
  [ -x "$program" ] || { echo "missing $program (build qz_totp_app and cold_start_seed)" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# No keyring in a private session: the key file stands in, as on such desktops.
unset DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} QT_LOGGING_RULES='*.debug=false'

# Points the XDG folders at a profile of its own under $WORK.
use_profile() {
  export XDG_DATA_HOME="$WORK/$1/data" XDG_CONFIG_HOME="$WORK/$1/config" XDG_CACHE_HOME="$WORK/$1/cache"
  export XDG_RUNTIME_DIR="$WORK/$1/runtime"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# One start; prints its trace lines, each mark named "<scenario>:<mark>".
run() {
  QZ_STARTUP_TRACE=quit timeout 30 "$APP" 2>&1 >/dev/null | grep '^qz-startup ' | sed "s/^qz-startup /qz-startup $1:/" || true
}

{
  i=0
  while [ "$i" -lt "$RUNS" ]; do
    # Every gate run starts from nothing: the gate itself writes no agreement.
    rm -rf "$WORK/fresh"
    use_profile fresh
    run gate
    i=$((i + 1))
  done
  use_profile seeded
  "$SEED" "$RECORDS" >/dev/null
  i=0
  while [ "$i" -lt "$RUNS" ]; do
    run home
    i=$((i + 1))
  done
} >"$WORK/trace"

echo "runs: $RUNS each, records: $RECORDS, platform: $QT_QPA_PLATFORM"
# Lines: qz-startup <what> <ms> ms <KiB> KiB <cpu ms> cpu-ms
awk '
  function sort(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
  }
  function median(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  function show(label, unit, a, n) {
    sort(a, n)
    printf "  %-5s median %7.1f %s  range %7.1f .. %7.1f\n", label, median(a, n), unit, a[1], a[n]
  }
  $1 == "qz-startup" {
    k = $2; n[k]++; if (!(k in order)) { order[k] = ++keys; name[keys] = k }
    wall[k, n[k]] = $3; rss[k, n[k]] = $5 / 1024; cpu[k, n[k]] = $7
  }
  END {
    for (i = 1; i <= keys; i++) {
      k = name[i]
      printf "%s (%d runs)\n", k, n[k]
      for (j = 1; j <= n[k]; j++) { w[j] = wall[k, j]; c[j] = cpu[k, j]; r[j] = rss[k, j] }
      show("wall", "ms ", w, n[k]); show("cpu", "ms ", c, n[k]); show("RSS", "MiB", r, n[k])
    }
  }' "$WORK/trace"
