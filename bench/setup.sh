#!/bin/sh
# A whole setup on the fixture kit against Wine's own commands for the same prefix run by
# themselves in a shell (wine_setup_baseline.sh), measured by hyperfine in one run. Prints one
# line: the medians, the time setup adds and the ratio. Usage: bench/setup.sh [RUNS]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
runs=${1:-3}
program=$build/corvanel-demo
fixtures=$build/fixtures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The decoder the baseline registers: the one setup itself verifies and installs.
"$program" --cli --install --game "$fixtures/h2pc_installer_2.1" --cache "$fixtures/cache" --home "$work/root" >/dev/null
cp "$work/root/Install/prefix/drive_c/windows/syswow64/wmadmod.dll" "$work/wmadmod.dll"
hyperfine -N --runs "$runs" --export-json "$work/times.json" \
  --prepare "rm -rf $work/root $work/prefix" \
  "$program --cli --install --game $fixtures/h2pc_installer_2.1 --cache $fixtures/cache --home $work/root" \
  "$here/bench/wine_setup_baseline.sh $work/prefix $work/wmadmod.dll" >/dev/null 2>&1
python3 - "$work/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
setup, wine = (r["median"] for r in results)
print(f"setup on the fixture kit: {setup:.1f} s, Wine's own commands {wine:.1f} s, "
      f"added {setup - wine:.1f} s, ratio {setup / wine:.2f} (goal <= 1.10)")
PY
