#!/bin/bash
# The 4k Gouraud frame at 4 threads against the clear-only frame, measured in alternating rounds so that
# both sides of every ratio are timed within seconds of each other on a machine whose speed drifts.
# usage: bench/clear_ratio.sh [BENCH_MODES_BINARY] [ROUNDS]
set -eu
bin=${1:-build/bench/bench_modes}
rounds=${2:-10}
for r in $(seq "$rounds"); do
  "$bin" --benchmark_filter='clearOnly|frames/mode:(-1|2)/mesh:0/threads:4/' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null | awk '/median/{print $1, $2}' | tr '\n' ' '
  echo
done | python3 -c '
import statistics, sys
names = {"clearOnly/real_time_median": "clear only (one thread)",
         "frames/mode:-1/mesh:0/threads:4/culling:0/real_time_median": "frame without shading",
         "frames/mode:2/mesh:0/threads:4/culling:0/real_time_median": "mode 2, culling off",
         "frames/mode:2/mesh:0/threads:4/culling:1/real_time_median": "mode 2, culling on"}
rounds = []
for line in sys.stdin:
    t = line.split()
    r = {names[t[i]]: float(t[i + 1]) for i in range(0, len(t), 2) if t[i] in names}
    r["off / clear"] = r["mode 2, culling off"] / r["clear only (one thread)"]
    r["on / clear"] = r["mode 2, culling on"] / r["clear only (one thread)"]
    rounds.append(r)
for key in rounds[0]:
    v = [r[key] for r in rounds]
    print(f"{key:24s} median {statistics.median(v):6.3f}   range {min(v):6.3f} - {max(v):6.3f}")
'
