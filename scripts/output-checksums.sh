#!/usr/bin/env bash
# Prints a checksum of every file the command line writes for the corpus beside
# the project and for examples/, plus its console lines and exit status, so a
# refactor or a speed-up can show that nothing it writes has changed:
#   scripts/output-checksums.sh build/lorvex-import > before.txt   (then after, and diff)
# Extra arguments go to every run (for example --jobs 4).
set -uo pipefail
bin=$(realpath "${1:?usage: output-checksums.sh PATH-TO-lorvex-import [extra args]}")
shift
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for input in "$here/../shared/corpus" "$here/examples"; do
  [ -d "$input" ] || continue
  name=$(basename "$input")
  (cd "$work" && "$bin" "$input" -o "out-$name" --zip "$name.zip" "$@" >"$name.stdout" 2>"$name.stderr"; echo "exit $?" >"$name.status")
done
cd "$work" || exit 1
# An archive carries the times its files were written; its entries, in order,
# and their contents are what must stay the same.
find . -type f ! -name '*.zip' -print0 | LC_ALL=C sort -z | xargs -0 sha256sum
for z in *.zip; do
  [ -f "$z" ] || continue
  zipinfo -1 "$z" 2>/dev/null | while IFS= read -r entry; do
    printf '%s  %s:%s\n' "$(unzip -p "$z" "$entry" | sha256sum | cut -d' ' -f1)" "$z" "$entry"
  done
done
