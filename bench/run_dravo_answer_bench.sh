#!/usr/bin/env bash
# Memory for a large Dravo answer: the demo stand-ins of scripts/run, with the Dravo stand-in
# offering an update package of MEGABYTES (default 45) of incompressible data, whose Base64 makes
# an answer of about 4/3 of that. `TervoKVXExporter /AUTO0` reports, downloads the answer, hands it
# to the ERP procedures and puts the package in place. Prints the answer's size and the program's
# peak resident memory (over ROUNDS runs, default 3), and their ratio.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVX_BUILD_DIR:-$root/build}"
# The same build as the demo and the tests, which trust the demo update key.
export KVX_UPDATE_PUBLIC_KEY_FILE="$root/keys/update-demo.pub"
megabytes="${MEGABYTES:-45}"
rounds="${ROUNDS:-3}"
bash "$root/scripts/build" TervoKVXExporter TervoKVXExporterOkna kvx_tds_standin kvx_dravo_standin \
  kvx-pakiet >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  exec 3>&- || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The offered version: this build marked 3.0.0.1, with a large data file beside it.
mkdir -p "$work/nowa-wersja"
cp "$build/TervoKVXExporterOkna.so" "$work/nowa-wersja/"
source "$root/scripts/demo-standins"
copy_marked_as "$build/TervoKVXExporter" "$work/nowa-wersja/TervoKVXExporter" 3.0.0.1
head -c "$((megabytes * 1024 * 1024))" /dev/urandom > "$work/nowa-wersja/dane.bin"
"$build/tools/kvx-pakiet" build --key "$root/keys/update-demo.key" --version 3.0.0.1 \
  "$work/nowa-wersja" "$work/pakiet.zip" > "$work/pakiet.lst"
demo_update_package="$work/pakiet.zip"
demo_update_list="$work/pakiet.lst"
start_demo_standins "$work/standins"

package_bytes=$(stat -c %s "$work/pakiet.zip")
answer_mb=$(( (package_bytes * 4 / 3) / 1024 / 1024 ))
echo "package: $((package_bytes / 1024 / 1024)) MiB, answer: about $answer_mb MiB of Base64"
for round in $(seq "$rounds"); do
  app="$work/app$round"
  mkdir -p -m 700 "$app/Dane"
  cp "$build/TervoKVXExporter" "$build/TervoKVXExporterOkna.so" "$app/"
  configure_demo_location "$app/TervoKVXExporter"
  "$app/TervoKVXExporter" /INSTALL > /dev/null
  /usr/bin/time -f %M -o "$work/peak" "$app/TervoKVXExporter" /AUTO0 > /dev/null
  peak_kb=$(cat "$work/peak")
  updated=no
  cmp -s "$app/dane.bin" "$work/nowa-wersja/dane.bin" && updated=yes
  echo "round $round: peak $((peak_kb / 1024)) MiB ($(awk -v p="$peak_kb" -v a="$answer_mb" \
    'BEGIN { printf "%.2f", p / 1024 / a }')x the answer), package in place: $updated"
done
