#!/usr/bin/env bash
# Start-up and memory of the console commands, which must not load the window toolkit:
#  - `TervoKVXExporter ?`: median wall time over RUNS runs (default 200), peak resident memory over
#    ROUNDS runs (default 5) and the shared libraries it maps, beside a program that only links
#    SQLite, ODBC and libcurl (the floor any console start of this program pays);
#  - `TervoKVXExporter /AUTO<DAYS>` (default 2) against the demo stand-ins of scripts/run (SQL Server
#    stand-in with two points of sale, local FTP server): peak resident memory over ROUNDS runs.
# Wall times are taken with bash's EPOCHREALTIME around each start, so they include the fork and
# exec of the shell; both programs pay the same.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVX_BUILD_DIR:-$root/build}"
# The same build as the demo and the tests, which trust the demo update key.
export KVX_UPDATE_PUBLIC_KEY_FILE="$root/keys/update-demo.pub"
runs="${RUNS:-200}"
rounds="${ROUNDS:-5}"
days="${DAYS:-2}"
bash "$root/scripts/build" TervoKVXExporter TervoKVXExporterOkna kvx_tds_standin kvx_dravo_standin \
  kvx_startup_floor \
  >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  exec 3>&- || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

app="$work/app"
mkdir -p -m 700 "$app/Dane"
cp "$build/TervoKVXExporter" "$build/TervoKVXExporterOkna.so" "$app/"
exe="$app/TervoKVXExporter"
floor="$build/bench/kvx_startup_floor"
export LC_ALL=C.UTF-8
unset TDSVER TDSPORT TDSHOST
"$exe" ? >/dev/null  # the first start creates the configuration file

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
largest() { sort -n | tail -1; }
elapsed_ms() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{printf "%.3f\n", ($2 - $1) * 1000}'
}
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
libraries() { LD_DEBUG=libs "$@" 2>&1 >/dev/null | grep 'calling init:' | awk '{print $NF}'; }

# Alternating, so that a busy moment of the machine falls on both.
for _ in $(seq "$runs"); do
  elapsed_ms "$exe" ? >> "$work/help.ms"
  elapsed_ms "$floor" >> "$work/floor.ms"
done
for _ in $(seq "$rounds"); do
  peak_kb "$exe" ? >> "$work/help.kb"
  peak_kb "$floor" >> "$work/floor.kb"
done
libraries "$exe" ? > "$work/help.libs"
libraries "$floor" > "$work/floor.libs"
window_libs=$(grep -cE 'libQt|libX11|libxcb|libGL|libEGL|libOpenGL|libicu|TervoKVXExporterOkna' \
  "$work/help.libs" || true)

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $runs runs for time, $rounds for memory"
printf '%-26s %14s %18s %18s %10s\n' program "median wall ms" "median peak KiB" "largest peak KiB" libraries
printf '%-26s %14s %18s %18s %10s\n' "TervoKVXExporter ?" "$(median < "$work/help.ms")" \
  "$(median < "$work/help.kb")" "$(largest < "$work/help.kb")" "$(wc -l < "$work/help.libs")"
printf '%-26s %14s %18s %18s %10s\n' "floor (sqlite+odbc+curl)" "$(median < "$work/floor.ms")" \
  "$(median < "$work/floor.kb")" "$(largest < "$work/floor.kb")" "$(wc -l < "$work/floor.libs")"
echo "window libraries mapped by ?: $window_libs"

# The demo stand-ins and configuration of scripts/run.
source "$root/scripts/demo-standins"
start_demo_standins "$work"
configure_demo_location "$exe"
"$exe" /INSTALL >/dev/null

for _ in $(seq "$rounds"); do
  /usr/bin/time -o "$work/time" -f "%e %M" "$exe" "/AUTO$days" >/dev/null
  read -r wall rss < "$work/time"
  echo "$wall" >> "$work/auto.s"
  echo "$rss" >> "$work/auto.kb"
done
libraries "$exe" "/AUTO$days" > "$work/auto.libs"
printf '%-26s %14s %18s %18s %10s\n' "/AUTO$days" "$(median < "$work/auto.s") s" \
  "$(median < "$work/auto.kb")" "$(largest < "$work/auto.kb")" "$(wc -l < "$work/auto.libs")"
echo "files delivered over the rounds: $(ls "$work/ftp/in" | wc -l)"
