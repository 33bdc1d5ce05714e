#!/usr/bin/env bash
# Builds the program and its benchmarks (RelWithDebInfo; BUILD_TYPE=Release for a
# Release build in build-release/) and runs every benchmark, then prints one table of
# ratios: benchmark, ratio, goal, met?
#
# The convention every benchmark follows (bench/README.md): Google Benchmark user
# counters `ratio` (median of the pairs' program/baseline ratios) and `goal` (met when
# ratio <= goal); optionally `peak_mib` and `peak_goal_mib` (met when peak <= goal),
# the program's peak memory measured from outside, and `latency_ms` and
# `latency_goal_ms` (met when latency <= goal), a time a person waits. Entries
# without `ratio` are not in the table; an entry skipped with an error shows as
# "skipped". The benchmarks with a server part run on a throwaway PostgreSQL that
# this script starts on 127.0.0.1 (scripts/pg-test-server.sh), unless the
# ONDREVEL_TEST_PG* variables name one already.
#
#   scripts/bench.sh                 # all benchmarks
#   scripts/bench.sh bench_cli       # only the programs named
#   BENCH_QUICK=1 scripts/bench.sh   # fewer pairs: a smoke run
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_type=${BUILD_TYPE:-RelWithDebInfo}
build_dir="$root/build"
[ "$build_type" = RelWithDebInfo ] || build_dir="$root/build-$(echo "$build_type" | tr '[:upper:]' '[:lower:]')"

"$root/scripts/setup.sh"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${launcher[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

results=$(mktemp -d)
pg_dir=
cleanup() {
  [ -n "$pg_dir" ] && "$root/scripts/pg-test-server.sh" stop "$pg_dir"
  rm -rf "$results"
}
trap cleanup EXIT
if [ -z "${ONDREVEL_TEST_PGHOST:-}" ] && ls -d /usr/lib/postgresql/*/bin >/dev/null 2>&1; then
  pg_dir=$(mktemp -d /tmp/ondrevel-bench-pg.XXXXXX)
  if "$root/scripts/pg-test-server.sh" start "$pg_dir" >/dev/null 2>&1; then
    . "$pg_dir/env"
  else
    echo "no PostgreSQL for the server benchmarks: they are skipped" >&2
    "$root/scripts/pg-test-server.sh" stop "$pg_dir" >/dev/null 2>&1 || true
    pg_dir=
  fi
fi
if [ $# -gt 0 ]; then
  programs=("$@")
else
  programs=()
  for p in "$build_dir"/bench/bin/bench_*; do [ -x "$p" ] && programs+=("$(basename "$p")"); done
fi
status=0
for name in "${programs[@]}"; do
  echo "== $name" >&2
  if ! "$build_dir/bench/bin/$name" --benchmark_format=json --benchmark_out="$results/$name.json" \
        --benchmark_out_format=json >"$results/$name.out" 2>"$results/$name.err"; then
    echo "$name failed; its last lines:" >&2
    tail -n 5 "$results/$name.err" >&2
    touch "$results/$name.failed"
    status=1
  fi
done

python3 - "$results" "${programs[@]}" <<'EOF'
import json, os, re, sys
folder, programs = sys.argv[1], sys.argv[2:]
rows = []
for program in programs:
    path = os.path.join(folder, program + ".json")
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        # A program that ran well but gives no ratios (bench_import_bounds prints its
        # own table) has no row here.
        if os.path.exists(os.path.join(folder, program + ".failed")):
            rows.append((program, "failed", "", "no"))
        continue
    for b in data.get("benchmarks", []):
        name = re.sub(r"/(iterations:\d+|manual_time|real_time)", "", b.get("name", "?"))
        if b.get("error_occurred"):
            rows.append((name, "skipped", "", b.get("error_message", "")))
            continue
        if "ratio" not in b:
            continue
        ratio, goal = b["ratio"], b.get("goal")
        met = "" if goal is None else ("yes" if ratio <= goal else "NO")
        rows.append((name, "%.2fx" % ratio, "" if goal is None else "<= %.2fx" % goal, met))
        if "latency_ms" in b:
            ms, lgoal = b["latency_ms"], b.get("latency_goal_ms")
            lmet = "" if lgoal is None else ("yes" if ms <= lgoal else "NO")
            rows.append((name + " [ms]", "%.2f ms" % ms, "" if lgoal is None else "<= %.0f ms" % lgoal, lmet))
        if "peak_mib" in b:
            peak, pgoal = b["peak_mib"], b.get("peak_goal_mib")
            pmet = "" if pgoal is None else ("yes" if peak <= pgoal else "NO")
            rows.append((name + " [peak MiB]", "%.1f" % peak, "" if pgoal is None else "<= %.0f" % pgoal, pmet))
head = ("benchmark", "ratio", "goal", "met?")
widths = [max(len(r[i]) for r in rows + [head]) for i in range(4)]
for r in [head, tuple("-" * w for w in widths)] + rows:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
EOF
exit $status
