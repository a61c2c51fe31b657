#!/usr/bin/env bash
# Builds the release build and its Debian package, unpacks the package into a temporary folder
# (the machine itself is left as it is), checks what Debian asks of a package (the copyright file,
# the changelog, compressed manual pages, owners and modes, shlibs, ldconfig's trigger, a Depends
# that covers every library its files need, and lintian's findings), and runs the unpacked programs
# once on their installed samples, comparing what they print with the build tree's programs and the
# pane's transcript.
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

echo "$deb: $(dpkg-deb -f "$deb" Depends)"
# Nothing installed may lead back into the build tree or the sources.
if grep -rlF "$(pwd)" "$usr"; then
  echo "package: the files above name $(pwd)" >&2
  exit 1
fi
fail() {
  echo "package: $*" >&2
  exit 1
}
# A manual page and the changelog are compressed as Debian keeps them: gzip at its best, with no
# name or time in the header, so that the same sources make the same bytes.
check_gzip() {
  gzip -t "$1" || fail "$1 is not gzip"
  local header
  header=$(od -An -tx1 -N10 "$1" | tr -d ' \n')
  [[ ${header:6:10} == 0000000000 && ${header:16:2} == 02 ]] ||
    fail "${1#"$root"}: compress it with gzip -9n"
}
for page in oxel_stats settings_host quickpane_host registry_snapshot; do
  test -f "$usr/share/man/man1/$page.1.gz" || fail "no manual page for $page"
  check_gzip "$usr/share/man/man1/$page.1.gz"
done

# What Debian asks of every package and no run of the programs shows.
doc=$usr/share/doc/handset-components
grep -q '^Copyright ' "$doc/copyright" 2>/dev/null || fail "no copyright file in ${doc#"$root"}"
check_gzip "$doc/changelog.gz"
version=$(dpkg-deb -f "$deb" Version)
logged=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[[ $logged == "$version" ]] || fail "the changelog's latest version is $logged, the package's $version"
# Owned by root, written by no one else; programs in bin/ executable, every other file not.
dpkg-deb -c "$deb" | awk '
  $2 != "root/root" { print "owner " $2 ": " $6; bad = 1 }
  /^d/ && $1 != "drwxr-xr-x" || /^-/ && $1 != ($6 ~ /^\.\/usr\/bin\// ? "-rwxr-xr-x" : "-rw-r--r--") {
    print "mode " $1 ": " $6; bad = 1
  }
  END { exit bad }' >&2 || fail "the files above have the wrong owner or mode"
control=$root/DEBIAN
dpkg-deb -e "$deb" "$control"
grep -qx 'activate-noawait ldconfig' "$control/triggers" 2>/dev/null || fail "no ldconfig trigger"
for library in "$usr"/lib/*.so.*; do
  [[ -L $library ]] && continue
  soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
  name=${soname%%.so.*}
  grep -qx "$name ${soname##*.so.} handset-components (>= $version)" "$control/shlibs" ||
    fail "no shlibs line for $soname"
done
# Every library an ELF file of the package needs, the plug-ins and the module the hosts open with
# dlopen among them, is in the package or in a package that it depends on.
depends=$(dpkg-deb -f "$deb" Depends | sed 's/ *([^)]*)//g; s/, */\n/g')
# The libraries the hosts open by name only when a run speaks, plays sound or prompts: no file names
# them among its needs, so the package names them itself.
for package in libespeak-ng1 libasound2 libedit2; do
  grep -qx "$package" <<<"$depends" || fail "Depends does not name $package"
done
owner_of() {
  local path
  for path in "$1" "${1#/usr}" "/usr$1" "$(realpath "$1")"; do
    dpkg-query -S "$path" 2>/dev/null | sed -n '1s/[:,].*//p' && return
  done
}
while IFS= read -r -d '' file; do
  file -b "$file" | grep -q '^ELF.*dynamic' || continue
  needed=$(ldd "$file") || fail "ldd ${file#"$root"} failed"
  if grep 'not found' <<<"$needed" >&2; then
    fail "${file#"$root"} needs the libraries above, which are nowhere"
  fi
  # Its own needs; each library in turn is its own package's to depend on.
  for name in $(objdump -p "$file" | awk '$1 == "NEEDED" { print $2 }'); do
    # "NAME => PATH", or the dynamic loader's own "PATH (ADDRESS)".
    path=$(awk -v name="$name" '$1 == name && $2 == "=>" { print $3 }
      substr($1, length($1) - length(name)) == "/" name { print $1 }' <<<"$needed")
    [[ -n $path ]] || fail "ldd does not say where ${file#"$root"} finds $name"
    [[ $path == "$root"/* ]] && continue
    package=$(owner_of "$path")
    grep -qx "$package" <<<"$depends" ||
      fail "${file#"$root"} needs $path, of package ${package:-none}, which Depends does not name"
  done
done < <(find "$usr" -type f -print0)
# lintian's errors and warnings, but for those left to the developers: the package names no address
# to reach them at, and the platform's libraries (with the modules the hosts open, which have no
# SONAME) lie in the system's library folder with no package of their own.
allowed='bogus-mail-host|bogus-mail-host-in-debian-changelog|package-name-doesnt-match-sonames'
allowed+='|sharedobject-in-library-directory-missing-soname'
command -v lintian >/dev/null || fail "no lintian (scripts/install-deps.sh installs it)"
lintian --fail-on none "$deb" >"$root/lintian.out" 2>"$root/lintian.err" ||
  { cat "$root/lintian.err" >&2; fail "lintian failed"; }
if grep -E '^[EW]: ' "$root/lintian.out" | grep -Ev "^[EW]: [^ ]+ ($allowed)( |\$)" >&2; then
  fail "lintian finds the above"
fi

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
echo "package: its files, modes, changelog, copyright, shlibs and Depends are as Debian asks (lintian too)," \
  "and the unpacked oxel_stats, settings_host and quickpane_host ran on their installed samples"
