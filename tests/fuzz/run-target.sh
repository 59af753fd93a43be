#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time on its committed seed corpus.
# Usage: run-target.sh <binary> <seed corpus dir> <scratch corpus dir>
set -euo pipefail
bin=$1 seeds=$2 scratch=$3
secs=${TOVRIK_FUZZ_SECONDS:-5}
mkdir -p "$scratch"
args=("$scratch")
[ -d "$seeds" ] && args+=("$seeds")
exec "$bin" -max_total_time="$secs" -max_len=1400 -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "${args[@]}"
