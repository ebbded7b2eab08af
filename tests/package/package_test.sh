#!/usr/bin/env bash
# The Debian package as a user gets it: built from the build folder, unpacked
# into a temporary root, and its programs, manual pages, completion and menu
# entry tried from there. lintian must report no errors.
# usage: package_test.sh SOURCE_DIR BUILD_DIR
# Exit status 0 on success, 1 on failure, 77 (skipped) when a tool is missing.
set -euo pipefail

src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)

for tool in dpkg-deb dpkg-shlibdeps lintian man desktop-file-validate bash; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
if [[ ! -f /usr/share/bash-completion/bash_completion ]]; then
  echo "SKIP: bash-completion is not installed"
  exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

deb=$("$src/scripts/build-deb.sh" "$build" "$tmp/deb")
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[[ $(basename "$deb") == "lorvex_${version}_${arch}.deb" ]] || fail "package named $(basename "$deb")"
for field in Maintainer Section Description Depends; do
  [[ -n $(dpkg-deb -f "$deb" "$field") ]] || fail "no $field field"
done
# The window's libraries are found from the programs, not written by hand.
dpkg-deb -f "$deb" Depends | grep -q 'libwebkit2gtk-4\.1' || fail "Depends lacks WebKitGTK: $(dpkg-deb -f "$deb" Depends)"
# libzip is opened only to write an archive, so no program header names it; the package still must.
dpkg-deb -f "$deb" Depends | grep -q 'libzip[0-9]' || fail "Depends lacks libzip: $(dpkg-deb -f "$deb" Depends)"

if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$tmp/lintian.txt" 2>&1; then
  fail "lintian reports errors:"
  cat "$tmp/lintian.txt" >&2
fi

root="$tmp/root"
dpkg -x "$deb" "$root"
for f in usr/bin/lorvex-import usr/bin/lorvex-converter usr/share/lorvex/web/index.html \
         usr/share/man/man1/lorvex-import.1.gz usr/share/man/man1/lorvex-converter.1.gz \
         usr/share/bash-completion/completions/lorvex-import usr/share/applications/lorvex-converter.desktop \
         usr/share/icons/hicolor/scalable/apps/lorvex-converter.svg \
         usr/share/icons/hicolor/48x48/apps/lorvex-converter.png \
         usr/share/doc/lorvex/README.md usr/share/doc/lorvex/copyright usr/share/doc/lorvex/changelog.gz; do
  [[ -e "$root/$f" ]] || fail "the package lacks /$f"
done
desktop-file-validate "$root/usr/share/applications/lorvex-converter.desktop" || fail "desktop-file-validate"

# The command line: its version, and examples/ converted as by the build's own program.
import="$root/usr/bin/lorvex-import"
for program in lorvex-import lorvex-converter; do
  line=$("$root/usr/bin/$program" --version)
  [[ $line == "$program $version "* ]] || fail "$program --version: $line"
done
# Only the window checks for updates: the command line needs no network library.
! ldd "$import" | grep -q libcurl || fail "lorvex-import links libcurl"
# A run without --zip loads no archive library; one with it opens libzip and writes the archive.
! ldd "$import" | grep -q libzip || fail "lorvex-import links libzip at start"
"$import" "$src/examples" -o "$tmp/out-zip" -q --zip "$tmp/examples.zip" >/dev/null || fail "lorvex-import --zip failed"
[[ $(unzip -Z1 "$tmp/examples.zip" | grep -c '\.vrg$') -gt 0 ]] || fail "the archive holds no .vrg"
"$import" "$src/examples" -o "$tmp/out" -q >"$tmp/console.txt"
"$build/lorvex-import" "$src/examples" -o "$tmp/out-build" -q >"$tmp/console-build.txt"
[[ -n $(find "$tmp/out" -name '*.vrg') ]] || fail "no .vrg from examples/"
# Each run's record names its own output folder.
[[ -f "$tmp/out/_run.json" ]] || fail "no _run.json from examples/"
diff -r -x _run.json "$tmp/out" "$tmp/out-build" >/dev/null || fail "the packaged program converts examples/ differently"

# The manual pages render and carry the programs' options.
for page in lorvex-import:--preview lorvex-import:--keep-going lorvex-converter:--version; do
  name=${page%%:*}
  option=${page#*:}
  if ! MANWIDTH=80 man -l "$root/usr/share/man/man1/$name.1.gz" >"$tmp/$name.txt" 2>"$tmp/$name.err"; then
    fail "man -l $name.1.gz: $(cat "$tmp/$name.err")"
  fi
  grep -q -- "$option" "$tmp/$name.txt" || fail "$name.1 does not show $option"
done

# The completion loads in bash and completes options and the right kinds of paths.
mkdir -p "$tmp/files/sub"
touch "$tmp/files/a.cpt" "$tmp/files/b.json" "$tmp/files/c.zip" "$tmp/files/d.txt"
complete_line() {
  (cd "$tmp/files" && bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    registered=$(complete -p lorvex-import) || exit 1
    fn=${registered#*-F }
    fn=${fn%% *}
    "$fn" lorvex-import "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' \
    bash "$root/usr/share/bash-completion/completions/lorvex-import" "$@")
}
expect_completion() {
  local want=$1
  shift
  local got
  got=$(complete_line "$@" | paste -sd ' ')
  [[ $got == "$want" ]] || fail "completing '$*': got '$got', want '$want'"
}
expect_completion "--preview" lorvex-import --pre
expect_completion "a.cpt sub" lorvex-import ""
expect_completion "sub" lorvex-import -o ""
expect_completion "b.json sub" lorvex-import -c ""
expect_completion "b.json sub" lorvex-import -o out --json ""
expect_completion "c.zip sub" lorvex-import --zip ""
# Every option of --help is offered, and nothing else.
help_options=$("$import" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | LC_ALL=C sort -u | paste -sd ' ')
completed=$(complete_line lorvex-import - | paste -sd ' ')
[[ $help_options == "$completed" ]] || fail "completion offers '$completed', --help lists '$help_options'"

# The window finds its page in the unpacked tree.
set +e
/usr/bin/python3 "$src/tests/package/window_loads.py" --program "$root/usr/bin/lorvex-converter"
status=$?
set -e
[[ $status -eq 0 || $status -eq 77 ]] || fail "the unpacked window did not load its page"

if [[ $failures -ne 0 ]]; then
  echo "package test: $failures failure(s)" >&2
  exit 1
fi
[[ $status -eq 77 ]] && exit 77
echo "package test: ok ($(basename "$deb"))"
