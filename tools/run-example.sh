#!/bin/sh
# Builds pxrun, makes a sandbox of emulated cards, packs the example catalog
# (examples/) into it, runs pxrun on that catalog with the reference run and
# shows where its logs, status files and trace files are.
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

# The example FT files, their translation-table files and their catalog
# (examples/), sealed as the monitor expects them.
ft="$PXRUN_ROOT/var/opt/orv/tq3/td/ft"
for plain in "$root"/examples/*.yaml; do
    name=$(basename "$plain" .yaml)
    "$build/platform/orvsig/orvsig_pack" "$ft/FTs/$name.orv" "$plain"
done
catalog="$ft/catalog/example.cata"
cp "$root/examples/example.cata" "$catalog"

# With -A every test also runs on the built-in simulator, which writes one
# execution trace per running core into the working directory.
traces="$PXRUN_ROOT/traces"
mkdir -p "$traces"
cd "$traces"
echo "pxrun -A -a $catalog"
status=0
PATH="$PXRUN_ROOT/bin:$PATH" "$build/monitor/pxrun" -A -a "$catalog" || status=$?
echo "logs and results: $PXRUN_ROOT/var/opt/orv/tq3/td/ft/result/"
echo "status files:     $PXRUN_ROOT/var/opt/orv/tq3/zar/td/td_status.tq*"
echo "traces:           $traces/"
exit "$status"
