#!/usr/bin/env bash
# Runs the benchmarks of a build tree and prints their figures: first the
# relay load (it drives the server and the raw_fanout reference in one run),
# then what scripts' API calls cost, how long a raise of hostile handlers
# and a database locked by another process hold the worker, then the server
# under floods, then the launcher's frame benchmark. Arguments after the
# build tree go to relay_load (--players N --rate R --seconds T --autosaves K).
#
# The launcher asks its built-in relays too, so where we may create one
# (root) the frame benchmark runs in a private network namespace with only
# loopback up; elsewhere it measures only what needs no window.
set -euo pipefail
build=$1
shift
for b in relay_load raw_fanout api_costs script_hold db_lock_hold flood_load launcher_frames; do
  if [ ! -x "$build/bin/$b" ]; then
    echo "missing $build/bin/$b" >&2
    exit 1
  fi
done
"$build/bin/relay_load" "$@"
echo
"$build/bin/api_costs"
echo
isolated=false
if unshare --net true 2>/dev/null; then isolated=true; fi
# Runs a program in the private namespace where one can be made, else as it is.
run_isolated() {
  if $isolated; then
    unshare --net sh -c "ip link set lo up && TOVRIK_LOOPBACK_ONLY=1 exec '$(realpath "$1")'"
  else
    "$1"
  fi
}
for b in script_hold db_lock_hold flood_load; do
  run_isolated "$build/bin/$b"
  echo
done
$isolated || echo "note: cannot create a network namespace; the launcher's window is not measured"
run_isolated "$build/bin/launcher_frames"
