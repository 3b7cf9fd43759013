#!/usr/bin/env bash
# The main job: installs what is missing and builds the driver.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
echo "built: ${BUILD_DIR:-$root/build}/libqvodbc.so"
