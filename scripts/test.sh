#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole suite: the developer build,
# the AddressSanitizer + UndefinedBehaviorSanitizer build, the ThreadSanitizer build
# (threaded tests only) and, with clang, the fuzzers over their corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

for preset in dev asan tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

if command -v clang++ >/dev/null; then
  echo "== fuzz"
  cmake --preset fuzz >/dev/null
  targets=$(cmake --build --preset fuzz --target help)
  if grep -q '^fuzzers:' <<<"$targets"; then
    cmake --build --preset fuzz -j "$jobs" --target fuzzers
    for run in $(sed -n 's/^\([a-z0-9_]*_fuzzer_run\):.*/\1/p' <<<"$targets"); do
      cmake --build --preset fuzz --target "$run"
    done
  fi
fi
