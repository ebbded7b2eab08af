#!/bin/sh
# Runs the fuzz targets of a fuzz build, each for a bounded time:
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]      (targets: template formula sql)
# With FUZZ_RUNS set in the environment a target also stops after that many
# executions, whichever comes first: FUZZ_RUNS=1000000 with a large SECONDS
# makes a long run of a fixed size.
# Template seeds are the example templates and the shared corpus of real
# templates, copied into BUILD_DIR/fuzz/seeds/template at run time; formula and
# SQL seeds live in fuzz/seeds/. New inputs collect in BUILD_DIR/fuzz/corpus/,
# crashes in BUILD_DIR/fuzz/crashes/. Any crash, hang or sanitizer report makes
# the script fail.
set -eu

build=$1
seconds=$2
shift 2
targets=${*:-template formula sql}
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$root/$build ;; esac
work=$build/fuzz

template_seeds() {
  seeds=$work/seeds/template
  rm -rf "$seeds"
  mkdir -p "$seeds"
  for f in "$root"/examples/*.cpt "$root"/examples/*/*.cpt; do
    [ -f "$f" ] && cp "$f" "$seeds/example-$(basename "$f")"
  done
  if [ -d "$root/../shared/corpus" ]; then
    find "$root/../shared/corpus" -type f -name '*.cpt' | while read -r f; do
      cp "$f" "$seeds/corpus-$(printf '%s' "$f" | cksum | cut -d' ' -f1).cpt"
    done
  fi
  echo "$seeds"
}

for target in $targets; do
  case $target in
    template) seeds=$(template_seeds); extra="" ;;
    formula | sql) seeds=$root/fuzz/seeds/$target; extra="-max_len=16384" ;;
    *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
  esac
  [ -n "${FUZZ_RUNS:-}" ] && extra="$extra -runs=$FUZZ_RUNS"
  mkdir -p "$work/corpus/$target" "$work/crashes"
  echo "== fuzz_$target for ${seconds}s"
  # shellcheck disable=SC2086
  "$work/fuzz_$target" -dict="$root/fuzz/$target.dict" -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$work/crashes/$target-" $extra \
    "$work/corpus/$target" "$seeds" 2>"$work/$target.log" || {
    tail -n 60 "$work/$target.log" >&2
    echo "fuzz_$target failed; the input is in $work/crashes/" >&2
    exit 1
  }
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+[[:space:]]+DONE)' "$work/$target.log" || true
done
