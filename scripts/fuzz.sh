#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang into build-fuzz and
# runs each for SECONDS (default 20) on a scratch copy of its seed corpus
# (tests/fuzz/corpus/<target>; the tree is never written).  Further arguments
# go to every target (for example -jobs=4).  A crash stops the run with the
# target's report and the crashing input left in the scratch folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
"$root/scripts/setup.sh"
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for exe in "$build"/tests/fuzz/fuzz_*; do
  name=$(basename "$exe")
  mkdir -p "$scratch/$name"
  if [[ -d "$root/tests/fuzz/corpus/$name" ]]; then cp -r "$root/tests/fuzz/corpus/$name/." "$scratch/$name/"; fi
  echo "fuzz: $name for ${seconds}s"
  (cd "$scratch" && ASAN_OPTIONS=detect_leaks=1 "$exe" -max_total_time="$seconds" -print_final_stats=1 \
     -artifact_prefix="$scratch/$name-" "$@" "$scratch/$name" 2>&1 | grep -E 'stat::number_of_executed_units|ERROR|SUMMARY|crash|Test unit written' || true)
  if compgen -G "$scratch/$name-*" >/dev/null; then
    echo "fuzz: $name found a failing input:"; ls "$scratch/$name-"*
    trap - EXIT
    exit 1
  fi
done
echo "fuzz: no failure"
