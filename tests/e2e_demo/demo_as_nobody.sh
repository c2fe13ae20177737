#!/usr/bin/env bash
# Runs scripts/demo as the unprivileged user nobody, without a display, from a
# copy of the tree that holds the scripts and the programs already built, and
# expects the update to complete.
#   namespace:     the demo's own path for a user who may not bind port 23
#   no-namespace:  unshare fails as where user namespaces are disabled; the demo
#                  must say so and show the update over a pseudo-terminal
# Exit status 77: the case cannot apply on this machine (the reason is printed).
set -euo pipefail
source_dir=$1 build_dir=$2 case_name=$3
skip() { echo "Skipped: $*"; exit 77; }
fallback_line="No user namespace here for the product's port 23"

getent passwd nobody >/dev/null || skip "no user nobody on this machine"
as_nobody=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
"${as_nobody[@]}" true 2>/dev/null || skip "cannot become nobody here (it takes real root, not a user namespace's)"
if [ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)" -le 23 ]; then
  skip "any user may bind port 23 here: the demo needs no namespace and no fallback"
fi

tree=$(mktemp -d /tmp/kestrune-demo-tree-XXXXXX)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts" "$tree/bin" "$tree/examples/demo"
cp "$source_dir"/scripts/{demo,setup,in-own-network} "$tree/scripts/"
cp "$source_dir"/examples/demo/demo-product.scenario "$tree/examples/demo/"
for built in tools/sim/kestrune-sim src/app/cli/kestrune-cli demo/KPLZ_MDX770RQ_R0039.bin; do
  mkdir -p "$tree/build/$(dirname "$built")"
  cp "$build_dir/$built" "$tree/build/$built"
done
chown -R nobody "$tree"
chmod 755 "$tree"

case "$case_name" in
  namespace)
    "${as_nobody[@]}" unshare -rn true 2>/dev/null ||
      skip "user namespaces are disabled here for nobody; the no-namespace case shows the demo's fallback"
    ;;
  no-namespace)
    printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$tree/bin/unshare"
    chmod 755 "$tree/bin/unshare"
    ;;
  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac

status=0
(cd "$tree" && "${as_nobody[@]}" env -u DISPLAY -u WAYLAND_DISPLAY HOME="$tree" PATH="$tree/bin:$PATH" \
  ./scripts/demo --no-setup) >"$tree/demo.txt" 2>&1 || status=$?
cat "$tree/demo.txt"

fail() { echo "FAILED: $*"; exit 1; }
[ "$status" -eq 0 ] || fail "scripts/demo exited with status $status"
grep -q "Update completed\.$" "$tree/demo.txt" || fail "no \"Update completed.\" in the demo's output"
if [ "$case_name" = namespace ]; then
  grep -q "^kestrune-sim: ethernet " "$tree/demo.txt" ||
    fail "the demo did not run over Ethernet"
else
  [ "$(grep -c "^$fallback_line" "$tree/demo.txt")" -eq 1 ] || fail "the demo did not say once that it falls back to RS-232C"
  grep -q "^kestrune-sim: serial " "$tree/demo.txt" || fail "the demo did not run over RS-232C"
fi
