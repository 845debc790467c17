#!/usr/bin/env bash
# Builds the fuzz target with clang and runs it for a bounded time on a copy of the corpus.
# Usage: run_fuzzer.sh BUILD_DIR [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=${2:-60}
if ! command -v clang++ >/dev/null; then
  echo "clang++ is missing: cannot build the fuzz target"; exit 77
fi
CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/corpus/." "$work/"
"$build/ftp_parsers_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work"
