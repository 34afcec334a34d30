#!/usr/bin/env bash
# tests/analysis/sweep.sh: the full deskew and direction sweeps (not part of CI): makes the skew
# pages and the full direction set in the build dir, then runs the DISABLED_ sweep tests, which
# print their figures beside leptonica's and tesseract's.
# Usage: tests/analysis/sweep.sh [BUILD-DIR]   (default build/; a release build is quicker)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
convert=$(command -v convert-im6.q16 || command -v convert)
jbgtopbm=$(command -v jbgtopbm)
bash "$src/tests/skew/make_pages.sh" "$convert" "$jbgtopbm" "$build/skew-pages"
bash "$src/tests/analysis/make_pages.sh" "$convert" "$jbgtopbm" "$build/analysis-pages-full" full
cmake --build "$build" -j4 --target test_analysis kvw47 kvw47cn kvw47ct kvw47kr
"$build/tests/test_analysis" --gtest_also_run_disabled_tests --gtest_filter='Sweep.*'
