#!/usr/bin/env bash
# Streams a large FOR XML document (200 MB by default, MEGABYTES=n to change) from the SQL Server
# stand-in into an export file, and fetches the same result with FreeTDS's own tsql into a file;
# prints the time and peak resident memory of both, side by side.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVX_BUILD_DIR:-$root/build}"
megabytes="${MEGABYTES:-200}"
bash "$root/scripts/build" kvx_export_bench kvx_tds_standin >/dev/null

work=$(mktemp -d)
"$build/tests/support/kvx_tds_standin" --scenario bench --megabytes "$megabytes" \
  --port-file "$work/port" >/dev/null &
standin=$!
trap 'kill $standin 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
unset TDSVER TDSPORT TDSHOST

rounds="${ROUNDS:-5}"
echo "document: $megabytes MB as FOR XML rows of 2033 characters; $rounds rounds, alternating"
echo "round  client  wall_s  cpu_s  peak_rss_kb  output_bytes"
for round in $(seq "$rounds"); do
  /usr/bin/time -o "$work/time" -f "%e %U %S %M" \
    "$build/bench/kvx_export_bench" "127.0.0.1,$port" BENCH "$work" >/dev/null
  read -r wall user sys rss < "$work/time"
  size=$(stat -c %s "$work"/KVX_SPRZ_*.xml)
  rm -f "$work"/KVX_*
  echo "$round export $wall $(echo "$user + $sys" | bc) $rss $size" | tee -a "$work/results"

  printf 'EXEC IE_KVX_SPRZEDAZ\ngo\nexit\n' | /usr/bin/time -o "$work/time" -f "%e %U %S %M" \
    tsql -H 127.0.0.1 -p "$port" -U bench -P bench -D BENCH -o q > "$work/tsql.out"
  read -r wall user sys rss < "$work/time"
  echo "$round tsql $wall $(echo "$user + $sys" | bc) $rss $(stat -c %s "$work/tsql.out")" \
    | tee -a "$work/results"
done
echo "median wall time and largest peak memory:"
for client in export tsql; do
  awk -v c="$client" '$2 == c {print $3, $5}' "$work/results" | sort -n |
    awk -v c="$client" '{w[NR] = $1; if ($2 > m) m = $2} END {printf "  %-6s %s s, %d KB\n", c, w[int((NR + 1) / 2)], m}'
done
