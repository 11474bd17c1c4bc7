#!/usr/bin/env bash
# Builds the release preset and runs every benchmark under bench/, then
# prints one table: figure, goal (from docs/benchmarks.md) and result.
# Usage: scripts/bench.sh [name filter]   e.g. scripts/bench.sh latency
# The benchmarks start their own Xvfb, virtual microphone and HTTPS
# stand-in where they need one; nothing leaves the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
FILTER="${1:-}"

cmake --preset release >/dev/null
cmake --build --preset release -j "${SORRELVOX_JOBS:-6}"

OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
mapfile -t BENCHES < <(find build/release/bench -type f -executable -name '*bench' | sort)
for bench in "${BENCHES[@]}"; do
  name="$(basename "$bench")"
  if [ -n "$FILTER" ] && [[ "$name" != *"$FILTER"* ]]; then continue; fi
  echo "running $name" >&2
  if ! "$bench" --benchmark_format=json --benchmark_out="$OUT/$name.json" \
      --benchmark_out_format=json >"$OUT/$name.log" 2>&1; then
    echo "$name failed:" >&2
    tail -n 20 "$OUT/$name.log" >&2
  fi
done

python3 - "$OUT" docs/benchmarks.md <<'PY'
import json, os, re, sys
out, goals_file = sys.argv[1], sys.argv[2]
# Goals are the doc's table rows "| `binary benchmark counter` | goal | ... |".
goals = []
for line in open(goals_file, encoding="utf-8"):
    m = re.match(r"\|\s*`(\S+) (\S+) (\S+)`\s*\|\s*([^|]+?)\s*\|", line)
    if m:
        goals.append(m.groups())
def goal_of(binary, name, counter):
    for g_binary, g_name, g_counter, goal in goals:
        if g_binary == binary and name.startswith(g_name) and g_counter == counter:
            return goal
    return "-"
rows = []
for file in sorted(os.listdir(out)):
    if not file.endswith(".json"):
        continue
    binary = file[:-5]
    try:
        data = json.load(open(os.path.join(out, file)))
    except ValueError:
        continue
    for b in data.get("benchmarks", []):
        figures = {"time_" + b.get("time_unit", "ns"): b.get("real_time")}
        figures.update({k: v for k, v in b.items() if k.endswith("_ms")})
        for counter, value in figures.items():
            if isinstance(value, (int, float)):
                rows.append((f"{binary} {b['name']} {counter}", goal_of(binary, b["name"], counter),
                             f"{value:.2f}"))
width = max([len(r[0]) for r in rows] + [6])
print(f"{'figure':<{width}}  {'goal':<12}  result")
for key, goal, value in rows:
    print(f"{key:<{width}}  {goal:<12}  {value}")
PY
