#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and (with --bench) the benchmarks need, and the
# browser tests' node packages.
# Idempotent: asks apt only for what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config
          libgtest-dev libgmock-dev libsqlite3-dev libicu-dev nlohmann-json3-dev libcpp-httplib-dev libedit-dev
          libespeak-ng-dev libasound2-dev
          clang libclang-rt-14-dev chromium)
# The browser tests run on node; a machine without it gets Debian's.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(libbenchmark-dev sysstat hyperfine sqlite3 libsimdjson-dev)
fi

# The browser tests' driver, pinned by tests/browser/package-lock.json. puppeteer-core fetches no browser:
# the tests use the chromium installed above.
install_node_packages() {
  local dir=tests/browser
  if [[ -d "$dir/node_modules" && "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]]; then
    return
  fi
  (cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund)
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  install_node_packages
  exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo="sudo"
fi
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_node_packages
