#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build: "smoke" for a short fixed number of
# runs from the seed corpus (part of make sanitize), "long" for a longer
# search (make fuzz; FUZZ_SECONDS per target, 300 by default) that keeps what
# it finds in BUILD/corpus/. A crash leaves its input in BUILD/ and fails.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
mode=${2:-smoke}
seeds=$(cd "$(dirname "$0")" && pwd)/corpus

# Each target with its seed corpus, fuzz/corpus/<name>.
targets=(
  "datafile_fuzz datafile"
)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for entry in "${targets[@]}"; do
  read -r target corpus <<<"$entry"
  case $mode in
    smoke)
      found=$scratch/$corpus
      args=(-runs=20000 -max_len=4096)
      ;;
    long)
      found=$build/corpus/$corpus
      args=(-max_total_time="${FUZZ_SECONDS:-300}" -max_len=16384)
      ;;
    *)
      echo "fuzz/run.sh: the mode is smoke or long, not $mode" >&2
      exit 2
      ;;
  esac
  mkdir -p "$found"
  echo "fuzz: $target ($mode)"
  "$build/bin/$target" "${args[@]}" -artifact_prefix="$build/$target-" "$found" "$seeds/$corpus"
done
