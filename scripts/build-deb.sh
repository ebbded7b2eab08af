#!/usr/bin/env bash
# Builds lorvex_VERSION_ARCH.deb into OUT_DIR from the build folder BUILD_DIR,
# whose programs, manual pages and icons must already be built: installs them
# under /usr in a staging folder, adds what Debian asks of every package (a
# copyright file, a changelog, compressed manual pages, checksums), works out
# the dependencies from the programs' libraries and packs the result.
# Prints the package's path.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 BUILD_DIR OUT_DIR" >&2
  exit 2
fi
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
for tool in dpkg-deb dpkg-shlibdeps dpkg-query dpkg-architecture gzip objcopy objdump; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
control_in="$build/packaging/control"
[[ -f $control_in ]] || { echo "$0: $control_in is missing: configure $build first" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# Staged where dpkg-shlibdeps expects a package's files.
root="$stage/debian/lorvex"
umask 022

DESTDIR="$root" cmake --install "$build" --prefix /usr --strip >/dev/null
for f in usr/bin/lorvex-import usr/bin/lorvex-converter usr/share/lorvex/web/index.html \
         usr/share/man/man1/lorvex-import.1 usr/share/man/man1/lorvex-converter.1; do
  [[ -e "$root/$f" ]] || { echo "$0: the installation lacks $f" >&2; exit 1; }
done

version=$(sed -n 's/^Version: //p' "$control_in")
maintainer=$(sed -n 's/^Maintainer: //p' "$control_in")
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
doc="$root/usr/share/doc/lorvex"
# A fixed time stamp keeps the package the same from one build to the next.
stamp=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || date +%s)}

# What dh_strip would drop besides the symbols.
for program in "$root"/usr/bin/*; do
  objcopy --remove-section=.comment --remove-section=.note "$program"
done
gzip -9n "$root"/usr/share/man/man1/*.1
install -D -m 644 "$src/packaging/lintian-overrides" "$root/usr/share/lintian/overrides/lorvex"
install -m 644 "$src/packaging/copyright" "$doc/copyright"
printf 'lorvex (%s) unstable; urgency=medium\n\n  * Release %s; what changed is told in the project history.\n\n -- %s  %s\n' \
  "$version" "$version" "$maintainer" "$(LC_ALL=C date -u -R -d "@$stamp")" | gzip -9n >"$doc/changelog.gz"

# dpkg-shlibdeps reads the package's name from a source control file.
mkdir -p "$stage/debian" "$root/DEBIAN"
printf 'Source: lorvex\n\nPackage: lorvex\nArchitecture: any\n' >"$stage/debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O -edebian/lorvex/usr/bin/lorvex-import -edebian/lorvex/usr/bin/lorvex-converter |
          sed -n 's/^shlibs:Depends=//p')
[[ -n $depends ]] || { echo "$0: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# The programs open some libraries only when they need them (libzip, for the
# first archive), so their headers do not name them: each one's package is
# added as dpkg-shlibdeps would add it, from that package's shlibs entry.
opened="$build/packaging/opened-libraries"
[[ -f $opened ]] || { echo "$0: $opened is missing: configure $build first" >&2; exit 1; }
while read -r library; do
  [[ -n $library ]] || continue
  [[ -f $library ]] || { echo "$0: $library is missing: configure $build again" >&2; exit 1; }
  # On a merged /usr the package may list the file under /lib.
  owner=$(dpkg-query -S "$library" "${library#/usr}" 2>/dev/null | head -n 1 | cut -d: -f1 || true)
  soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
  [[ -n $owner && $soname == *.so.* ]] || { echo "$0: no package or SONAME for $library" >&2; exit 1; }
  shlibs=$(dpkg-query --control-path "$owner" shlibs 2>/dev/null || true)
  entry=""
  if [[ -n $shlibs ]]; then
    entry=$(awk -v name="${soname%%.so.*}" -v version="${soname##*.so.}" \
      '$1 == name && $2 == version { $1 = ""; $2 = ""; sub(/^ +/, ""); print; exit }' "$shlibs")
  fi
  depends+=", ${entry:-$owner}"
done <"$opened"

find "$root" -type d -exec chmod 755 {} +
find "$root" -type f -exec chmod 644 {} +
chmod 755 "$root"/usr/bin/*
find "$root" -exec touch -h -d "@$stamp" {} +
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
size=$(du -sk --apparent-size "$root/usr" | cut -f1)
{
  sed -n '/^Description:/q;p' "$control_in"
  echo "Architecture: $arch"
  echo "Installed-Size: $size"
  echo "Depends: $depends"
  sed -n '/^Description:/,$p' "$control_in"
} >"$root/DEBIAN/control"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb="$out/lorvex_${version}_${arch}.deb"
SOURCE_DATE_EPOCH=$stamp dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
