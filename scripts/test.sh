#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test tier
# through CTest.  Extra arguments go to ctest (for example: -L unit).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "${BUILD_DIR:-$root/build}"
ctest --output-on-failure -j"$(nproc)" "$@"
