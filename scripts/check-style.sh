#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it with the
# repository's .clang-format, naming each place; `scripts/check-style.sh --fix` rewrites them.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h' '*.hpp' '*.cc')
if ((${#files[@]} == 0)); then
  exit 0
fi
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i -- "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run -Werror -- "${files[@]}"; then
  echo "style: the files above differ from .clang-format; scripts/check-style.sh --fix rewrites them" >&2
  exit 1
fi
