#!/usr/bin/env bash
# Benchmarks (never part of ./test.sh):
#   bench/run.sh [--quick]
# Builds Release with the benchmarks in build-bench/, generates synthetic
# prepared reports (1,000 and 10,000 pages of a text-heavy table page and of a
# mixed page), converts each to every format the converter builds, as a whole
# process, several times, and prints pages/s (median), peak resident memory
# and output size beside the same figures for reference tasks measured in the
# same run: parsing the same file with pugixml (the parse limit), deflating at
# zlib level 1 as many bytes as the PDF's content (the compression limit) and,
# for the others, copying the output bytes (the write limit); XLSX, DOCX and
# the other document and table formats are also set against CSV's time and
# memory, and XLSX counts its cells. Then a folder batch with one job and with
# a job per core, and the micro-benchmarks of the hot kernels.
# --quick: 100 and 1,000 pages, one run each, short micro-benchmarks (checks
# that everything still runs, in about a minute on two idle cores).
# QDX_BENCH_RUNS=N sets the runs per figure (default 3).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/bootstrap.sh"
build="$root/build-bench"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQDX_BUILD_BENCH=ON -DQDX_BUILD_TESTS=OFF >&2
fi
cmake --build "$build" -j2 >&2

sizes="1000 10000"
runs="${QDX_BENCH_RUNS:-3}"
min_time=0.5
if [ "${1:-}" = "--quick" ]; then sizes="100 1000"; runs=1; min_time=0.01; fi
formats="PDF PDFPRINT CSV TEXT XLSX DOCX PPTX ODS ODT BIFF8 XML RTF HTML HTML5 SVG"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
conv="$build/Ruzeve_zor"
limits="$build/bench/limits"

# Runs a command under /usr/bin/time; prints "seconds peak_kB".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
    echo "failed: $*" >&2
    cat "$work/err" >&2
    return 1
  }
  cat "$work/time"
}
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

echo "commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)$(git -C "$root" diff --quiet HEAD 2>/dev/null || echo ' + uncommitted changes')"
echo "machine $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); runs per figure: $runs (median)"
echo
printf '%-5s %6s %-5s | %9s %8s %11s | %-8s %9s %8s %7s %7s\n' \
  kind pages fmt "pages/s" "peak MB" "out bytes" limit "pages/s" "peak MB" "x time" "x mem"
for kind in table mixed; do
  for pages in $sizes; do
    src="$work/$kind-$pages.qdp"
    "$build/tools/qdx_generate" "$src" --pages "$pages" --kind "$kind"
    # The parse limit: another XML parser on the same file.
    : >"$work/ref"
    for ((r = 0; r < runs; r++)); do
      m=$(measure "$limits" parse "$src")
      echo "$(cut -d' ' -f1 "$work/out") ${m#* }" >>"$work/ref"
    done
    parse_s=$(cut -d' ' -f1 "$work/ref" | median)
    parse_kb=$(cut -d' ' -f2 "$work/ref" | median)
    for fmt in $formats; do
      : >"$work/conv"
      ext=$(echo "$fmt" | tr 'A-Z' 'a-z')
      case "$fmt" in TEXT) ext=txt ;; PDFPRINT) ext=pdf ;; BIFF8) ext=xls ;; HTML5) ext=html ;; esac
      out="$work/out-$kind-$pages.$ext"
      for ((r = 0; r < runs; r++)); do
        rm -f "$out"
        measure "$conv" "$src" "$out" --OUTPUT="$fmt" >>"$work/conv"
      done
      conv_s=$(cut -d' ' -f1 "$work/conv" | median)
      conv_kb=$(cut -d' ' -f2 "$work/conv" | median)
      size=$(stat -c %s "$out")
      row() {  # limit-name seconds kB
        awk -v k="$kind" -v p="$pages" -v f="$fmt" -v cs="$conv_s" -v ck="$conv_kb" -v sz="$size" \
            -v ln="$1" -v ls="$2" -v lk="$3" 'BEGIN {
          if (cs < 0.01) cs = 0.01; if (ls < 0.0001) ls = 0.0001;
          printf "%-5s %6d %-5s | %9.0f %8.1f %11d | %-8s %9.0f %8.1f %7.1f %7.2f\n",
                 k, p, f, p / cs, ck / 1024, sz, ln, p / ls, lk / 1024, cs / ls, ck / lk }' | tee -a "$work/table"
      }
      row parse "$parse_s" "$parse_kb"
      if [ "$fmt" = CSV ]; then csv_s=$conv_s; csv_kb=$conv_kb; fi
      case "$fmt" in XLSX | DOCX | PPTX | ODS | ODT | BIFF8 | XML | HTML | HTML5 | SVG | RTF) row csv "$csv_s" "$csv_kb" ;; esac
      if [ "$fmt" = XLSX ]; then
        # A workbook's cells.
        cells=$(/usr/bin/python3 -c 'import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(sum(z.read(n).count(b"<c ") for n in z.namelist() if n.startswith("xl/worksheets/sheet")))' "$out")
        awk -v c="$cells" -v s="$conv_s" 'BEGIN { if (s < 0.01) s = 0.01; printf "%27s %d cells, %.0f cells/s\n", "", c, c / s }' \
          | tee -a "$work/cells"
      fi
      if [ "$fmt" = PDF ] || [ "$fmt" = PDFPRINT ]; then
        : >"$work/ref"
        for ((r = 0; r < runs; r++)); do
          m=$(measure "$limits" deflate "$out")
          echo "$(cut -d' ' -f1 "$work/out") ${m#* }" >>"$work/ref"
        done
        row deflate1 "$(cut -d' ' -f1 "$work/ref" | median)" "$(cut -d' ' -f2 "$work/ref" | median)"
      else
        : >"$work/ref"
        for ((r = 0; r < runs; r++)); do
          m=$(measure "$limits" copy "$out" "$work/copy")
          echo "$(cut -d' ' -f1 "$work/out") ${m#* }" >>"$work/ref"
        done
        row copy "$(cut -d' ' -f1 "$work/ref" | median)" "$(cut -d' ' -f2 "$work/ref" | median)"
      fi
      rm -f "$out" "$work/copy"
    done
    rm -f "$src"
  done
done
echo
echo "Page images: JPG of the mixed report against drawing every page without writing (qdx_render all):"
for pages in $sizes; do
  src="$work/mixed-$pages.qdp"
  "$build/tools/qdx_generate" "$src" --pages "$pages" --kind mixed
  : >"$work/conv"
  : >"$work/ref"
  for ((r = 0; r < runs; r++)); do
    rm -rf "$work/jpg"
    mkdir "$work/jpg"
    measure "$conv" "$src" "$work/jpg/out.jpg" --OUTPUT=JPG >>"$work/conv"
    measure "$build/tools/qdx_render" "$src" all - >>"$work/ref"
  done
  awk -v p="$pages" -v cs="$(cut -d' ' -f1 "$work/conv" | median)" -v ck="$(cut -d' ' -f2 "$work/conv" | median)" \
      -v ds="$(cut -d' ' -f1 "$work/ref" | median)" -v dk="$(cut -d' ' -f2 "$work/ref" | median)" 'BEGIN {
    if (cs < 0.01) cs = 0.01; if (ds < 0.01) ds = 0.01;
    printf "  %6d pages: JPG %.1f s %.1f MB, draw %.1f s %.1f MB, x time %.2f\n", p, cs, ck / 1024, ds, dk / 1024, cs / ds }'
  rm -rf "$work/jpg" "$src"
done

echo
# Folder batches: many reports converted one after the other (--jobs=1) and
# a file per core (--jobs=2); the peak is that of the largest process, so it
# is the memory of one job.
batch_files=40 batch_pages=250
if [ "${1:-}" = "--quick" ]; then batch_files=8 batch_pages=50; fi
echo "Folder batch: $batch_files table reports of $batch_pages pages, --jobs=1 against --jobs=2:"
mkdir -p "$work/batch"
"$build/tools/qdx_generate" "$work/batch/r00.qdp" --pages "$batch_pages" --kind table
for ((i = 1; i < batch_files; i++)); do cp "$work/batch/r00.qdp" "$work/batch/r$(printf %02d "$i").qdp"; done
for fmt in PDF CSV; do
  for jobs in 1 2; do
    : >"$work/conv"
    for ((r = 0; r < runs; r++)); do
      rm -rf "$work/batch-out"
      measure "$conv" "$work/batch" "$work/batch-out" --OUTPUT="$fmt" --jobs=$jobs >>"$work/conv"
    done
    eval "s_$jobs=$(cut -d' ' -f1 "$work/conv" | median) k_$jobs=$(cut -d' ' -f2 "$work/conv" | median)"
  done
  awk -v f="$fmt" -v n="$((batch_files * batch_pages))" -v s1="$s_1" -v s2="$s_2" -v k1="$k_1" -v k2="$k_2" 'BEGIN {
    if (s1 < 0.01) s1 = 0.01; if (s2 < 0.01) s2 = 0.01;
    printf "  %-4s --jobs=1 %6.1f s %7.0f pages/s %6.1f MB | --jobs=2 %6.1f s %7.0f pages/s %6.1f MB per job | speed-up x%.2f\n",
           f, s1, n / s1, k1 / 1024, s2, n / s2, k2 / 1024, s1 / s2 }'
done
rm -rf "$work/batch" "$work/batch-out"

echo
echo "x time: conversion time / limit time; x mem: conversion peak / limit peak."
echo "Peak memory of the larger report against the smaller, per kind and format:"
awk '/\| parse/ {k = $1 " " $3; if (!(k in first)) first[k] = $6; else printf "  %-11s x%.2f\n", k, $6 / first[k]}' "$work/table"

echo
echo "== micro-benchmarks"
for b in xml_bench report_bench text_bench canvas_bench pdf_bench; do
  "$build/bench/$b" --benchmark_min_time="$min_time" 2>/dev/null | grep -E '^(BM_|Benchmark|-)' | grep -v '^-'
done
