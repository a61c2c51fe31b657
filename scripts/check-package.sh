#!/usr/bin/env bash
# Builds the release build and its Debian package, unpacks the package into a temporary folder
# (the machine itself is left as it is) and runs the unpacked programs once on their installed
# samples, comparing what they print with the build tree's programs and the pane's transcript.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
rm -f build/release/handset-components_*.deb
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
if ! (cd build/release && cpack -G DEB) >"$root/cpack.log" 2>&1; then
  cat "$root/cpack.log" >&2
  exit 1
fi
deb=$(ls build/release/handset-components_*.deb)
dpkg-deb -x "$deb" "$root"
usr=$root/usr
samples=$usr/share/handset/samples

depends=$(dpkg-deb -f "$deb" Depends)
echo "$deb: $depends"
# The libraries the programs open only when a run needs them are not among those they link.
for library in libespeak-ng1 libasound2 libedit2; do
  if ! grep -qE "(^|, )$library( |,|$)" <<<"$depends"; then
    echo "package: Depends lacks $library" >&2
    exit 1
  fi
done
# Nothing installed may lead back into the build tree or the sources.
if grep -rlF "$(pwd)" "$usr"; then
  echo "package: the files above name $(pwd)" >&2
  exit 1
fi
for page in oxel_stats settings_host quickpane_host; do
  test -f "$usr/share/man/man1/$page.1.gz" || { echo "package: no manual page for $page" >&2; exit 1; }
done

DEVICE_REGISTRY_SNAPSHOT=$samples/oxel_stats/phone.json "$usr/bin/oxel_stats" -e >"$root/oxel_stats.out"
DEVICE_REGISTRY_SNAPSHOT=oxel_stats/samples/phone.json build/release/bin/oxel_stats -e >"$root/oxel_stats.want"
diff -u "$root/oxel_stats.want" "$root/oxel_stats.out"

LANGUAGE= LC_ALL=C.UTF-8 TZ=UTC "$usr/bin/settings_host" --world "$samples/settings_host/teacher.json" \
  -c 'show; toggle 1; show' </dev/null >"$root/settings_host.out"
diff -u edvira_settings/tests/transcripts/teacher_toggle.txt "$root/settings_host.out"

"$usr/bin/quickpane_host" --script "$samples/quickpane_host/countdown.qp" >"$root/quickpane_host.out"
build/release/bin/quickpane_host --script platform/quickpane/samples/countdown.qp \
  >"$root/quickpane_host.want"
diff -u "$root/quickpane_host.want" "$root/quickpane_host.out"
echo "package: the unpacked oxel_stats, settings_host and quickpane_host ran on their installed samples"
