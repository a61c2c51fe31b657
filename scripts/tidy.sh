#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over every translation unit of the tree
# (tests and fuzz targets included) and fails on any finding. Configures build/tidy with clang
# to get the compile commands; nothing is built. TIDY_JOBS sets the parallel runs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset tidy >/dev/null
# Only the tree's own files: what lies under build/ is generated. Only findings are shown, not
# each command run nor the count of warnings in system headers.
run-clang-tidy -p build/tidy -j "${TIDY_JOBS:-$(nproc)}" -quiet \
  "$(pwd)/(platform|oxel_stats|edvira_settings|kinoro_module|cmake)/" \
  2> >(grep -v '^[0-9]* warnings\? generated\.$' >&2) | sed -u '/^clang-tidy[-0-9]* /d'
