#!/usr/bin/env bash
# Fails when the library exports a defined symbol whose name does not start
# with "SQL", or exports no SQL entry point at all.
set -euo pipefail
lib=$1
syms=$(nm -D --defined-only "$lib" | awk '{print $3}')
others=$(grep -v '^SQL' <<<"$syms" || true)
if [[ -n "$others" ]]; then
  echo "exported symbols other than SQL entry points:"
  echo "$others"
  exit 1
fi
grep -q '^SQLAllocHandle$' <<<"$syms" || { echo "SQLAllocHandle is not exported"; exit 1; }
echo "exports: $(wc -l <<<"$syms") SQL entry points, nothing else"
