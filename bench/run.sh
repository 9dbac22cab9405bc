#!/usr/bin/env bash
# make bench: times worksdesk at 1,000 to 1,000,000 works beside their
# floors (a cat of the file, the careful replace, std::sort, the plain
# save), and worksdesk-report on the same files (with its CSV and page;
# then with its workbook too, at every N, beside writing and syncing the
# same bytes), and prints the table.
# Usage: bench/run.sh BUILD_DIR [N...]
# BENCH_REPEAT (default 3) sets the runs per size; BENCH_GRADE_MAX (default
# 100000) the largest N the grade-all step runs at; BENCH_REPORT_MAX (default
# 100000) the largest N the report runs at; BENCH_IDLE_FROM (default
# 1000000) the smallest N the start after an idle moment runs at (6 s of
# waiting a run); BENCH_IMPORT_MAX (default 100000) the largest number of
# rows worksdesk-import is timed at (its own table, after the first);
# BENCH_DIR the scratch directory (default: a fresh one under $TMPDIR),
# which needs about 1.2 GB free at N = 1,000,000 (and the folder for
# temporary files 1.6 GB more while the report's workbook is made).
set -euo pipefail
build=${1:?build directory}
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000 1000000)
for tool in "$build/bin/worksdesk" "$build/bin/worksdesk-report" "$build/bin/worksdesk-import" \
            "$build/bench/benchdrive" "$build/bench/importbench"; do
  [ -x "$tool" ] || { echo "bench: $tool is missing: build first (make build)" >&2; exit 1; }
done
# The driver starts worksdesk in the scratch directory: every path it is
# given is absolute.
build=$(cd "$build" && pwd -P)
scratch=${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/worksdesk-bench.XXXXXX")}
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd -P)
trap 'rm -rf "$scratch"' EXIT
echo "bench: $(nproc) cores, scratch $scratch ($(df -h --output=fstype,avail "$scratch" | tail -1 | xargs))"
"$build/bench/benchdrive" "$build/bin/worksdesk" "$scratch" "${sizes[@]}"
# worksdesk-import: a CSV of N rows into an empty folder, the same again,
# and onto a data file of N works.
rows=()
for n in "${sizes[@]}"; do
  [ "$n" -le "${BENCH_IMPORT_MAX:-100000}" ] && rows+=("$n")
done
if [ ${#rows[@]} -gt 0 ]; then
  "$build/bench/importbench" "$build/bin/worksdesk-import" "$scratch" "${rows[@]}"
fi
