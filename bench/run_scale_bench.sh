#!/usr/bin/env bash
# /AUTO1 over many locations: the real program against the SQL Server stand-in serving a demo ERP
# database with N points of sale (--points-of-sale N) and the test FTP server (pyftpdlib), both on
# 127.0.0.1. For each N of COUNTS (default "1 10 50 200") a fresh installation with one location
# naming the database runs /INSTALL (not measured), /AUTO0 /ZAKUP (the import of the N points of
# sale and the procedure check, nothing exported: the import time) and /AUTO1 (every default kind of
# yesterday and the prices, delivered by FTP) one location at a time. Printed per N: wall time,
# import time, files delivered, the cost per file beyond the 300 ms pauses (wall time less the
# import and the pauses, per file), and peak resident memory.
# Then, for COMPARE_N locations (default 50), the same run with PARALLEL locations at once (default
# 8) in a fresh installation of its own: wall time ratio, peak memory, and whether both delivered
# the same files (names without their moment of making, and contents) and wrote the same log
# entries (without their time stamps). The Dravo service is left out: its address is "WYLACZ",
# so each location's report fails at once with one line in bledy_Dravo.txt (the report cycle stays
# one location at a time before the exports and is not what is measured here). KEEP=1 keeps the
# installations and prints where.
# Builds a Release build of its own into build-release/ (or $KVX_BENCH_BUILD_DIR), so the test
# build stays as it is.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVX_BENCH_BUILD_DIR:-$root/build-release}"
# The same build as the demo and the tests, which trust the demo update key.
export KVX_UPDATE_PUBLIC_KEY_FILE="$root/keys/update-demo.pub"
counts="${COUNTS:-1 10 50 200}"
compare_n="${COMPARE_N:-50}"
parallel="${PARALLEL:-8}"
CMAKE_BUILD_TYPE=Release KVX_BUILD_DIR="$build" \
  bash "$root/scripts/build" TervoKVXExporter kvx_tds_standin >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  exec 3>&- || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "${KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
export LC_ALL=C.UTF-8
unset TDSVER TDSPORT TDSHOST
# The Debian interpreter carries python3-pyftpdlib; a python3 found on PATH may not.
python=python3; [ -x /usr/bin/python3 ] && python=/usr/bin/python3

# start_servers N: the FTP server (home $work/ftp-N, delivering into in/) and the stand-in with N
# points of sale; sets ftp_port and sql_port.
start_servers() {
  local n="$1" dir="$work/servers-$1"
  mkdir -p "$dir/ftp/in"
  mkfifo "$dir/ftp.stdin"
  "$python" "$root/tests/support/ftp_server.py" --home "$dir/ftp" --log /dev/null \
    --user kvx --password demo < "$dir/ftp.stdin" > "$dir/ftp.port" &
  pids+=($!)
  # The server ends at the end of its input; the script holds that input open.
  exec 3> "$dir/ftp.stdin"
  for _ in $(seq 100); do grep -q PORT "$dir/ftp.port" 2>/dev/null && break; sleep 0.1; done
  ftp_port=$(awk '/PORT/ {print $2}' "$dir/ftp.port")
  [ -n "$ftp_port" ] || { echo "the FTP test server did not start" >&2; exit 1; }
  "$build/tests/support/kvx_tds_standin" --scenario demo --points-of-sale "$n" \
    --port-file "$dir/standin.port" --ftp-host "127.0.0.1:$ftp_port" --ftp-user kvx \
    --ftp-password demo > /dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$dir/standin.port" ] && break; sleep 0.1; done
  sql_port=$(cat "$dir/standin.port")
  ftp_in="$dir/ftp/in"
}

stop_servers() {
  exec 3>&-
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
}

# install DIR K: a fresh installation whose one location names the demo database, exporting K
# locations at once, its procedures installed.
install() {
  local dir="$1" k="$2"
  mkdir -p -m 700 "$dir/Dane"
  cp "$build/TervoKVXExporter" "$dir/"
  "$dir/TervoKVXExporter" ? > /dev/null
  "$python" - "$dir/Dane/dane.sqlite" "127.0.0.1,$sql_port" "$k" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT INTO KONFIGURACJA (SERWER, BAZA, ID_PS) VALUES (?, 'DEMO', '0001')", (sys.argv[2],))
db.execute("UPDATE KONFIG_APP SET WARTOSC = 'WYLACZ' WHERE NAZWA = 'ADRES_WEBSERVICE_DRAVO'")
db.execute("UPDATE KONFIG_APP SET WARTOSC = ? WHERE NAZWA = 'LICZBA_LOKALIZACJI_JEDNOCZESNIE'",
           (sys.argv[3],))
db.commit()
PY
  "$dir/TervoKVXExporter" /INSTALL > /dev/null
}

# timed DIR ARGS...: runs the installation's program; prints "wall_seconds peak_KiB".
timed() {
  local dir="$1"
  shift
  /usr/bin/time -o "$dir/time" -f "%e %M" "$dir/TervoKVXExporter" "$@" > "$dir/console.txt"
  cat "$dir/time"
}

# run_auto DIR K: the import-only run, then /AUTO1; the delivered files are moved into DIR/ftp.
# Sets import_s, wall_s, peak_kb, files, price_files.
run_auto() {
  local dir="$1" k="$2"
  install "$dir" "$k"
  read -r import_s _ < <(timed "$dir" /AUTO0 /ZAKUP)
  read -r wall_s peak_kb < <(timed "$dir" /AUTO1)
  mkdir -p "$dir/ftp"
  find "$ftp_in" -maxdepth 1 -type f -name '*.xml' -exec mv -t "$dir/ftp" {} +
  files=$(find "$dir/ftp" -type f | wc -l)
  price_files=$(find "$dir/ftp" -type f -name 'KVX_CE_*' | wc -l)
}

# Cost per file beyond its pauses: a price file is followed by two, every other file by one.
per_file_ms() {
  [ "$1" = 1 ] || { echo "-"; return; }  # pauses of locations at once overlap
  awk -v w="$wall_s" -v i="$import_s" -v f="$files" -v p="$price_files" \
    'BEGIN { if (f == 0) { print "-"; exit } printf "%.1f", 1000 * (w - i - 0.3 * (f + p)) / f }'
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors"
printf '%6s %3s %10s %10s %7s %18s %10s\n' N K "wall s" "import s" files "ms/file beyond" "peak KiB"
for n in $counts; do
  start_servers "$n"
  run_auto "$work/n$n-k1" 1
  printf '%6s %3s %10s %10s %7s %18s %10s\n' "$n" 1 "$wall_s" "$import_s" "$files" \
    "$(per_file_ms 1)" "$peak_kb"
  if [ "$n" = "$compare_n" ]; then
    one_wall=$wall_s
    run_auto "$work/n$n-k$parallel" "$parallel"
    printf '%6s %3s %10s %10s %7s %18s %10s\n' "$n" "$parallel" "$wall_s" "$import_s" "$files" \
      "$(per_file_ms "$parallel")" "$peak_kb"
    many_wall=$wall_s
  fi
  stop_servers
done

if [ -d "$work/n$compare_n-k1" ] && [ -d "$work/n$compare_n-k$parallel" ]; then
  echo
  echo "$compare_n locations, 1 against $parallel at once:"
  awk -v a="$one_wall" -v b="$many_wall" 'BEGIN { printf "  wall time ratio: %.2f (%s s / %s s)\n", a / b, a, b }'
  "$python" - "$work/n$compare_n-k1" "$work/n$compare_n-k$parallel" <<'PY'
import hashlib, os, re, sys

def files(run):
    made = {}
    for name in os.listdir(os.path.join(run, "ftp")):
        with open(os.path.join(run, "ftp", name), "rb") as f:
            made[re.sub(r"_\d{14}\.xml$", "", name)] = hashlib.sha256(f.read()).hexdigest()
    return made

def entries(run):
    found = []
    for log in ("bledy.txt", "bledy_ins.txt", "bledy_Dravo.txt"):
        path = os.path.join(run, log)
        if os.path.exists(path):
            for line in open(path, "rb").read().split(b"\r\n"):
                if line:
                    found.append(log.encode() + b": " + re.sub(rb"^\d{4}\.\d\d\.\d\d( \d\d:\d\d:\d\d)? ", b"", line))
    return sorted(found)

one, many = sys.argv[1], sys.argv[2]
same_files = files(one) == files(many)
same_log = entries(one) == entries(many)
print("  files: %d and %d, same names and contents: %s" % (len(files(one)), len(files(many)), "yes" if same_files else "NO"))
print("  log entries: %d and %d, the same: %s" % (len(entries(one)), len(entries(many)), "yes" if same_log else "NO"))
sys.exit(0 if same_files and same_log else 1)
PY
fi
