#!/usr/bin/env bash
# Installs what is missing, then builds and checks everything:
#   scripts/test.sh        the style check, the developer build's tests, the AddressSanitizer +
#                          UndefinedBehaviorSanitizer build's tests, the ThreadSanitizer build's
#                          threaded tests, clang-tidy, each fuzzer for a bounded time from its
#                          corpus, and the Debian package with its installed programs run once
#   scripts/test.sh quick  the developer build's tests alone, for the edit loop
# JOBS sets the parallel build jobs (default: the cores this process may use), FUZZ_SECONDS
# how long each fuzzer runs (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}

stage() {
  echo "== $1 ($(date -u +%H:%M:%S))"
}

run_tests() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

if [[ "${1:-}" == "quick" ]]; then
  run_tests dev
  exit 0
elif [[ $# -gt 0 ]]; then
  echo "usage: scripts/test.sh [quick]" >&2
  exit 2
fi

stage style
bash scripts/check-style.sh

for preset in dev asan tsan; do
  stage "$preset"
  run_tests "$preset"
done

stage tidy
TIDY_JOBS=$jobs bash scripts/tidy.sh

stage fuzz
cmake --preset fuzz -DHANDSET_FUZZ_SECONDS="${FUZZ_SECONDS:-30}" >/dev/null
targets=$(cmake --build --preset fuzz --target help)
if grep -q '^fuzzers:' <<<"$targets"; then
  cmake --build --preset fuzz -j "$jobs" --target fuzzers
  for run in $(sed -n 's/^\([a-z0-9_]*_fuzzer_run\):.*/\1/p' <<<"$targets"); do
    log=build/fuzz/${run%_run}.log
    if ! cmake --build --preset fuzz --target "$run" >"$log" 2>&1; then
      tail -n 40 "$log"
      echo "fuzz: ${run%_run} failed; its log is $log, a crashing input under build/fuzz/runs/${run%_run}/" >&2
      exit 1
    fi
    echo "${run%_run}: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" || echo done)"
  done
fi

stage package
bash scripts/check-package.sh "$jobs"
stage done
