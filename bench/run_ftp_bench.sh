#!/usr/bin/env bash
# Delivers FILES small files (100 by default) to the test FTP server (pyftpdlib on 127.0.0.1)
# through the program's own delivery, one session per file, and the same uploads and renames with
# one curl process per file; prints per-file median, mean and maximum wall time of both and how
# many files took over 0.5 s. ROUNDS=n alternates the two sides n times (3 by default); PAUSE_MS=n
# pauses between files as an export run does (not timed; 0 by default); ACTIVE=1 uses active mode.
# BUSY=n keeps n busy loops running meanwhile: a loaded machine is where libcurl's own loop used
# to sleep a whole second now and then, since a reply then tends to be there before it looks.
# FTPS=1 serves FTP over explicit TLS with a certificate of a test authority made here; both sides
# verify it against the system's trust store with that authority added (the store production
# loads, plus one), and curl then runs with --ssl-reqd.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVX_BUILD_DIR:-$root/build}"
# The same build as the demo and the tests, which trust the demo update key.
export KVX_UPDATE_PUBLIC_KEY_FILE="$root/keys/update-demo.pub"
files="${FILES:-100}"
rounds="${ROUNDS:-3}"
pause_ms="${PAUSE_MS:-0}"
bash "$root/scripts/build" kvx_ftp_delivery_bench >/dev/null

work=$(mktemp -d)
mkdir -p "$work/root/in" "$work/local"
mkfifo "$work/server.in"
tls=(); scheme=""; curl_tls=(); security="plain FTP"
if [ "${FTPS:-0}" = 1 ]; then
  ossl() { openssl "$@" 2>/dev/null; }
  ossl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -keyout "$work/ca.key" -out "$work/ca.pem" -subj "/CN=KVX bench CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign
  ossl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$work/server.key" -out "$work/server.csr" -subj "/CN=kvx bench server"
  echo "subjectAltName=IP:127.0.0.1" > "$work/ext.cnf"
  ossl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
    -CAcreateserial -days 2 -extfile "$work/ext.cnf" -out "$work/server.crt"
  cat "$work/server.crt" "$work/server.key" > "$work/server.pem"
  cat /etc/ssl/certs/ca-certificates.crt "$work/ca.pem" > "$work/trust.pem"
  export KVX_BENCH_CA_FILE="$work/trust.pem"
  tls=(--tls explicit --certificate "$work/server.pem"); scheme="ftps://"
  curl_tls=(--ssl-reqd --cacert "$work/trust.pem"); security="FTP over explicit TLS"
fi
# The Debian interpreter carries python3-pyftpdlib; a python3 found on PATH may not.
python=python3; [ -x /usr/bin/python3 ] && python=/usr/bin/python3
"$python" "$root/tests/support/ftp_server.py" --home "$work/root" --log "$work/commands.log" \
  --user kvx --password tajne "${tls[@]}" < "$work/server.in" > "$work/server.out" &
server=$!
# The server ends at the end of its input; the script holds that input open.
exec 3> "$work/server.in"
busy=()
trap 'exec 3>&-; kill $server "${busy[@]}" 2>/dev/null; wait $server 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/server.out" ] && break; sleep 0.1; done
port=$(awk '/^PORT/ {print $2}' "$work/server.out")
[ -n "$port" ] || { echo "the FTP test server did not start" >&2; exit 1; }

mode=passive; our_mode=""; curl_mode=()
if [ "${ACTIVE:-0}" = 1 ]; then mode=active; our_mode=active; curl_mode=(-P -); fi
# curl sends a file of the size the program sends.
sample="$work/sample.xml"
head -c 2100 /dev/zero | tr '\0' 'k' > "$sample"

curl_side() {
  for i in $(seq 0 $((files - 1))); do
    name="KVX_SM_0012_$i.xml"
    start=$EPOCHREALTIME
    curl -sS "${curl_mode[@]}" "${curl_tls[@]}" -u kvx:tajne -T "$sample" "ftp://127.0.0.1:$port/in/$name.part" \
      -Q "-RNFR $name.part" -Q "-RNTO $name"
    echo "$EPOCHREALTIME - $start" | bc
    [ "$pause_ms" -gt 0 ] && sleep "$(echo "scale=3; $pause_ms / 1000" | bc)"
  done
  return 0
}

for _ in $(seq "${BUSY:-0}"); do sh -c 'while :; do :; done' & busy+=($!); done

echo "$files files of about 2 KB per side and round, $security, $mode mode, $rounds rounds," \
  "alternating, ${BUSY:-0} busy loops"
echo "round  side      median_ms  mean_ms  max_ms  over_0.5s"
summary() {  # reads seconds, one a line; prints median, mean, maximum and the count over 0.5 s
  sort -n | awk '{t[NR] = $1; sum += $1} $1 > 0.5 {slow++}
    END {printf "%9.1f %8.1f %7.1f %10d\n", 1000 * t[int((NR + 1) / 2)], 1000 * sum / NR,
                1000 * t[NR], slow}'
}
for round in $(seq "$rounds"); do
  rm -f "$work/root/in"/*
  "$build/bench/kvx_ftp_delivery_bench" "${scheme}127.0.0.1:$port" kvx tajne in "$files" "$work/local" \
    "$pause_ms" $our_mode | sed 's/^/program /' > "$work/round"
  rm -f "$work/root/in"/*
  curl_side | sed 's/^/curl /' >> "$work/round"
  for side in program curl; do
    printf '%-6s %-8s %s\n' "$round" "$side" \
      "$(awk -v s="$side" '$1 == s {print $2}' "$work/round" | summary)"
  done
  cat "$work/round" >> "$work/all"
done
echo "all rounds:"
for side in program curl; do
  printf '%-6s %-8s %s\n' "all" "$side" "$(awk -v s="$side" '$1 == s {print $2}' "$work/all" | summary)"
done
