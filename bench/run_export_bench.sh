#!/usr/bin/env bash
# Export streaming: the program's export of a FOR XML document from the SQL Server stand-in into an
# export file, side by side with FreeTDS's own client, tsql, fetching the same result into a file.
# Prints CPU time (user + system), wall time and peak resident memory of both, per document size,
# with the ratios export/tsql.
#   bench/run_export_bench.sh [MEGABYTES...]     sizes of the document, 200 and 1024 by default
#   ROUNDS=n                                     rounds per size (5), the two clients alternating
# Both clients ask for packets of 32767 bytes, the program through its connection string and tsql
# through a freetds.conf of the bench's own ("initial block size"), so neither reads more packets
# than the other. Each export file's SHA-256 is printed, so that builds can be compared byte for byte.
# Builds a Release build of its own into build-release/ (or $KVX_BENCH_BUILD_DIR), so the test
# build stays as it is.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVX_BENCH_BUILD_DIR:-$root/build-release}"
rounds="${ROUNDS:-5}"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(200 1024)

CMAKE_BUILD_TYPE=Release KVX_BUILD_DIR="$build" \
  bash "$root/scripts/build" kvx_export_bench kvx_tds_standin >/dev/null

work=$(mktemp -d)
standin=""
stop_standin() {
  if [ -n "$standin" ]; then
    kill "$standin" 2>/dev/null || true
    wait "$standin" 2>/dev/null || true
  fi
  standin=""
}
trap 'stop_standin; rm -rf "$work"' EXIT
unset TDSVER TDSPORT TDSHOST
printf '[global]\n\tinitial block size = 32767\n' >"$work/freetds.conf"

# Runs one client under /usr/bin/time and appends "size round client wall cpu peak bytes".
measure() {
  local size=$1 round=$2 client=$3 port=$4 bytes wall user sys peak
  if [ "$client" = export ]; then
    /usr/bin/time -o "$work/time" -f "%e %U %S %M" \
      "$build/bench/kvx_export_bench" "127.0.0.1,$port" BENCH "$work" >/dev/null
    bytes=$(stat -c %s "$work"/KVX_SPRZ_*.xml)
    sha256sum "$work"/KVX_SPRZ_*.xml | cut -c1-64 >>"$work/sha.$size"
    rm -f "$work"/KVX_*
  else
    printf 'EXEC IE_KVX_SPRZEDAZ\ngo\nexit\n' | /usr/bin/time -o "$work/time" -f "%e %U %S %M" \
      env FREETDSCONF="$work/freetds.conf" tsql -H 127.0.0.1 -p "$port" -U bench -P bench -D BENCH -o q >"$work/tsql.out"
    bytes=$(stat -c %s "$work/tsql.out")
    rm -f "$work/tsql.out"
  fi
  read -r wall user sys peak <"$work/time"
  printf '%-8s %-6s %-7s %7s %7.2f %9s %12s %7s %7s\n' "$size" "$round" "$client" "$wall" \
    "$(echo "$user + $sys" | bc)" "$peak" "$bytes" "$user" "$sys" | tee -a "$work/results"
}

echo "FOR XML rows of 2033 characters; Release build; $rounds rounds per size, alternating"
printf '%-8s %-6s %-7s %7s %7s %9s %12s %7s %7s\n' size_mb round client wall_s cpu_s peak_kb \
  output_bytes user_s sys_s
for size in "${sizes[@]}"; do
  rm -f "$work/port"
  "$build/tests/support/kvx_tds_standin" --scenario bench --megabytes "$size" \
    --port-file "$work/port" >/dev/null &
  standin=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
  port=$(cat "$work/port")
  for round in $(seq "$rounds"); do
    if [ $((round % 2)) -eq 1 ]; then order="export tsql"; else order="tsql export"; fi
    for client in $order; do measure "$size" "$round" "$client" "$port"; done
  done
  stop_standin
  echo "export file SHA-256 ($size MB): $(sort -u "$work/sha.$size" | tr '\n' ' ')"
done

echo
echo "medians of wall and CPU time (CPU = user + system), largest peak memory;"
echo "ratios export/tsql against the targets CPU <= 0.35, wall <= 1.00, export peak < 16 MB:"
printf '%-8s %-7s %7s %7s %9s\n' size_mb client wall_s cpu_s peak_kb
awk '
  function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) {
      t = a[j]; a[j] = a[j - 1]; a[j - 1] = t
    }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  {
    key = $1 " " $3
    if (!(key in wall)) order[++count] = $1
    wall[key] = wall[key] " " $4; cpu[key] = cpu[key] " " $5
    if ($6 > peak[key]) peak[key] = $6
  }
  END {
    for (k = 1; k <= count; k++) {
      size = order[k]
      if (size in done) continue
      done[size] = 1
      for (c = 1; c <= 2; c++) {
        client = c == 1 ? "export" : "tsql"
        key = size " " client
        w[client] = median(wall[key]); u[client] = median(cpu[key])
        printf "%-8s %-7s %7.2f %7.2f %9d\n", size, client, w[client], u[client], peak[key]
      }
      if (u["tsql"] < 0.05 || w["tsql"] < 0.05) {
        printf "%-8s ratio   too short to time, export peak %.1f MB\n", size,
               peak[size " export"] / 1024
        continue
      }
      cpu_ratio = u["export"] / u["tsql"]; wall_ratio = w["export"] / w["tsql"]
      met = cpu_ratio <= 0.35 && wall_ratio <= 1.0 && peak[size " export"] < 16384
      printf "%-8s ratio   wall %.2f, CPU %.2f, export peak %.1f MB: %s\n", size, wall_ratio,
             cpu_ratio, peak[size " export"] / 1024, met ? "targets met" : "TARGETS NOT MET"
    }
  }' "$work/results"
