#!/usr/bin/env bash
# Installs the Debian packages the build, the checks, the tests and the package need, and with
# --bench those of the benchmarks. Idempotent: asks apt only for what is missing.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libgtest-dev libsqlite3-dev libicu-dev nlohmann-json3-dev
          libespeak-ng-dev libasound2-dev
          clang clang-format clang-tidy dpkg-dev file)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(libbenchmark-dev sysstat hyperfine sqlite3 libsimdjson-dev)
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo="sudo"
fi
updated=false
install_missing() {
  local missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]} == 0)); then
    return
  fi
  echo "installing: ${missing[*]}"
  if [[ $updated == false ]]; then
    $sudo apt-get update -qq
    updated=true
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

install_missing "${packages[@]}"
# The sanitizer and fuzzer runtimes of the clang just installed, whichever release it is.
clang_major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
install_missing "libclang-rt-${clang_major}-dev"
