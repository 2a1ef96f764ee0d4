#!/bin/sh
# `corvanel --cli --status` on a finished installation (the fixture kit's) against `grep -c` over
# the registry files the installed-state check reads, measured by hyperfine in one run. Prints one
# line: the medians and the ratio. Usage: bench/status.sh [ROOT]: a finished root to measure, else
# one is set up first.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
program=$build/corvanel-demo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=${1:-$work/root}
if [ ! -e "$root/installed.json" ]; then
  "$program" --cli --install --game "$build/fixtures/h2pc_installer_2.1" --cache "$build/fixtures/cache" \
    --home "$root" >/dev/null
fi
[ "$("$program" --cli --status --home "$root")" = installed ] || { echo "status: $root is not installed" >&2; exit 1; }
prefix=$root/Install/prefix
hyperfine -N --warmup 10 --runs 100 --export-json "$work/times.json" \
  "$program --cli --status --home $root" "grep -c wmadmod $prefix/system.reg $prefix/user.reg" >/dev/null 2>&1
python3 - "$work/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
status, grep = (r["median"] * 1000 for r in results)
print(f"--cli --status on a finished installation: {status:.2f} ms, grep -c over its registry files "
      f"{grep:.2f} ms, ratio {status / grep:.2f} (goal <= 2.00)")
PY
