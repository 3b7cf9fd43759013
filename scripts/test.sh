#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test tier
# but the load check through CTest.  Extra arguments go to ctest instead (for
# example: -L unit, or -L load for the 500-session load check).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "${BUILD_DIR:-$root/build}"
# Every tier but the load check, unless the arguments choose the tests.
if [[ $# -eq 0 ]]; then set -- -LE load; fi
ctest --output-on-failure -j"$(nproc)" "$@"
