#!/usr/bin/env bash
# Installs the Debian packages the build, the checks, the tests and the package need (with --bench
# those of the benchmarks too), and the browser tests' node packages.
# Idempotent: asks apt only for what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config
          libgtest-dev libsqlite3-dev libicu-dev libboost-dev libcpp-httplib-dev libedit-dev
          libespeak-ng-dev libasound2-dev
          clang clang-format clang-tidy dpkg-dev file lintian chromium)
# The browser tests run on node; a machine without it gets Debian's.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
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

# The browser tests' driver, pinned by tests/browser/package-lock.json. puppeteer-core fetches no browser:
# the tests use the chromium installed above.
install_node_packages() {
  local dir=tests/browser
  if [[ -d "$dir/node_modules" && "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]]; then
    return
  fi
  (cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund)
}

install_missing "${packages[@]}"
# The sanitizer and fuzzer runtimes of the clang just installed, whichever release it is.
clang_major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
install_missing "libclang-rt-${clang_major}-dev"
install_node_packages
