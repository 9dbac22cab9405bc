#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build: "smoke" for a short fixed number of
# runs (part of make sanitize), "long" for a longer search (make fuzz).
set -euo pipefail
build=${1:?build directory}
mode=${2:-smoke}
echo "fuzz: no targets yet ($mode, $build)"
