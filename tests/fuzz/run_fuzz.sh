#!/bin/sh
# Builds a libFuzzer target (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs it for a given time over its seed corpus:
#   tests/fuzz/run_fuzz.sh TARGET [seconds]      (default 600)
# TARGET: emf (metafile interpreter into PDF), report (report loader and page
# building), picture (picture decoders, drawn as picture objects), convert
# (a whole conversion; the input's first byte picks the format).
# Seeds: tests/fuzz/TARGET_corpus/. Inputs that crash land in
# tests/fuzz/TARGET_crashes/; keep each as a regression input there (the
# tests replay both folders). The build lives in build-fuzz/ (QDX_FUZZ_BUILD).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
target=${1:?usage: run_fuzz.sh emf|report|picture|convert [seconds]}
seconds=${2:-600}
case "$target" in emf | report | picture | convert) ;; *) echo "unknown target $target" >&2; exit 2 ;; esac
out=${QDX_FUZZ_BUILD:-$root/build-fuzz}
if [ ! -f "$out/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQDX_FUZZ=ON -DQDX_BUILD_TESTS=OFF >&2
fi
cmake --build "$out" -j2 --target "${target}_fuzz" >&2

work="$out/corpus-$target"
mkdir -p "$work" "$here/${target}_crashes"
cd "$out"
# -timeout: an input that takes 20 s is a hang; -rss_limit_mb: a runaway allocation.
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 \
  LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" \
  "$out/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=262144 \
  -artifact_prefix="$here/${target}_crashes/" -print_final_stats=1 "$work" "$here/${target}_corpus"
