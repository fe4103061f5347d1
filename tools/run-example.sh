#!/bin/sh
# Builds pxrun, makes a sandbox of emulated cards, packs a small catalog into
# it, runs pxrun on that catalog and shows where its files are.
#
#   tools/run-example.sh [cards]        (1 to 8 cards; default 2)
#
# PXRUN_ROOT names the sandbox (default: a new directory below /tmp);
# PXRUN_BUILD an existing build directory to take pxrun from (default: a
# build of its own in build/run). Run as root on Debian 12: missing packages
# are installed and the group "roruzez" of the monitor's files is created.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cards="${1:-2}"

"$root/tools/setup-debian.sh"
if ! getent group roruzez > /dev/null; then
    groupadd roruzez
fi

build="${PXRUN_BUILD:-$root/build/run}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPXRUN_BUILD_TESTS=OFF
fi
cmake --build "$build" -j "$(nproc)" --target pxrun orvsig_pack

PXRUN_ROOT="${PXRUN_ROOT:-$(mktemp -d /tmp/pxrun-XXXXXX)}"
export PXRUN_ROOT
"$root/tools/sandbox" "$cards" 4 1

# Two FT files, sealed as the monitor expects them: one test for a single
# card and one for a pair of cards (FT numbers 60000 and up).
ft="$PXRUN_ROOT/var/opt/orv/tq3/td/ft"
plain=$(mktemp -d)
trap 'rm -rf "$plain"' EXIT
for name in FT00001 FT60001; do
    printf -- '- FT_NAME: %s_U001\n  FT_MODE: 0000_0000_0000_0000\n' "$name" > "$plain/$name.yaml"
    "$build/platform/orvsig/orvsig_pack" "$ft/FTs/$name.orv" "$plain/$name.yaml"
done
catalog="$ft/catalog/example.cata"
printf '# An example catalog: one single-card test, one card-pair test.\nFT00001_U001\nFT60001_U001\n' > "$catalog"

echo "pxrun -a $catalog"
PATH="$PXRUN_ROOT/bin:$PATH" "$build/monitor/pxrun" -a "$catalog"
echo "logs and results: $PXRUN_ROOT/var/opt/orv/tq3/td/ft/result/"
echo "status files:     $PXRUN_ROOT/var/opt/orv/tq3/zar/td/td_status.tq*"
