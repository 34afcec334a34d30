#!/bin/sh
# tests/fuzz/run_fuzzer.sh FUZZER SEEDS RUNS WORK: one fixed run of a libFuzzer harness from its
# seed corpus. New inputs go to WORK/corpus (the seeds stay as they are), the harness's files and
# any input that finds a fault to WORK.
set -eu
fuzzer=$1 seeds=$2 runs=$3 work=$4
rm -rf "$work"
mkdir -p "$work/corpus" "$work/tmp"
export TMPDIR="$work/tmp"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:allocator_may_return_null=1:detect_leaks=1"
exec "$fuzzer" -runs="$runs" -seed=1 -max_len=65536 -timeout=30 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds"
