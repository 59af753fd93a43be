#!/usr/bin/env bash
# Runs CTest for a build tree. Where we may create one (root), the tests run in a
# private network namespace with only loopback up, so nothing can leave the machine.
set -euo pipefail
build=$1 jobs=${2:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_ctest="ctest --test-dir '$build' --output-on-failure -j '$jobs' --timeout 300"
if unshare --net true 2>/dev/null; then
  export TOVRIK_LOOPBACK_ONLY=1
  exec unshare --net sh -c "ip link set lo up && $run_ctest"
fi
echo "note: cannot create a network namespace; running the tests in the host network"
exec sh -c "$run_ctest"
