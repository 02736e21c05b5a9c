#!/usr/bin/env bash
# Builds the libFuzzer targets (tools/fuzz/*_fuzz.cc) with clang, AddressSanitizer and
# UBSan, and fuzzes each named target for SECONDS seconds, side by side (at most
# FUZZ_JOBS at once, default 8, at nice 10).
#
#   scripts/fuzz.sh [TARGET...] SECONDS     no TARGET: every target
#
# Each target starts from its seeds in tools/fuzz/corpus/<target> (with the libFuzzer
# dictionary tools/fuzz/<target>.dict where there is one); what it learns is
# kept in $FUZZ_DIR/corpus/<target> (FUZZ_DIR defaults to build-fuzz), crashes and hangs
# in $FUZZ_DIR/findings/<target>/, its output in $FUZZ_DIR/logs/<target>.log. A finding
# belongs in tools/fuzz/corpus/<target>/ once fixed, so every test run replays it.
# Exits 1 when some target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
all_targets() {
  for f in tools/fuzz/*_fuzz.cc; do
    basename "$f" _fuzz.cc
  done
}
if [ $# -lt 1 ] || ! [[ "${!#}" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [TARGET...] SECONDS   (targets: $(all_targets | tr '\n' ' '))" >&2
  exit 2
fi
seconds=${!#}
targets=("${@:1:$#-1}")
[ ${#targets[@]} -eq 0 ] && mapfile -t targets < <(all_targets)
for t in "${targets[@]}"; do
  if [ ! -f "tools/fuzz/${t}_fuzz.cc" ]; then
    echo "no fuzz target '$t' (targets: $(all_targets | tr '\n' ' '))" >&2
    exit 2
  fi
done

dir=${FUZZ_DIR:-build-fuzz}
jobs=${FUZZ_JOBS:-8}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZORVIK_FUZZ=ON \
  -DZORVIK_TESTS=OFF -DZORVIK_BENCHMARKS=OFF >/dev/null
ninja -C "$dir" -j "${FUZZ_BUILD_JOBS:-6}" "${targets[@]/%/_fuzz}"

dir=$(cd "$dir" && pwd)
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Work files go to a directory of each target's own, on a RAM disk when there is one:
# the targets commit their writes as the door does, and a disk would make them wait.
tmp_root=${FUZZ_TMP:-/dev/shm}
[ -d "$tmp_root" ] && [ -w "$tmp_root" ] || tmp_root=$dir
tmp_root=$(mktemp -d "$tmp_root/zorvik-fuzz.XXXXXX")
trap 'rm -rf "$tmp_root"' EXIT
run_one() {
  local t=$1
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t" "$dir/logs" "$tmp_root/$t"
  local dict=()
  [ -f "$root/tools/fuzz/$t.dict" ] && dict=(-dict="$root/tools/fuzz/$t.dict")
  # -close_fd_mask=2: the door's sysop lines on stderr would slow the run down; the
  # fuzzer's own reports and the sanitizers' still reach the log. A broken check's
  # text shows when the finding is replayed: build-test/<target>_replay FILE.
  TMPDIR="$tmp_root/$t" nice -n 10 "$dir/${t}_fuzz" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -close_fd_mask=2 \
    -artifact_prefix="$dir/findings/$t/" "${dict[@]}" "$dir/corpus/$t" "$root/tools/fuzz/corpus/$t" \
    >"$dir/logs/$t.log" 2>&1 || true
  rm -rf "${tmp_root:?}/$t"
}
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
wait

status=0
printf '%-16s %12s %8s %8s %9s  %s\n' target inputs seconds exec/s corpus findings
for t in "${targets[@]}"; do
  log="$dir/logs/$t.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$dir/corpus/$t" -type f | wc -l)
  findings=$(find "$dir/findings/$t" -type f | wc -l)
  [ "$findings" -gt 0 ] && status=1
  printf '%-16s %12s %8s %8s %9s  %s\n' "$t" "${execs:-?}" "$seconds" "${rate:-?}" "$corpus" \
    "$findings$([ "$findings" -gt 0 ] && echo " (in $dir/findings/$t)")"
done
exit $status
