#!/bin/sh
# Installs the Debian packages that building, testing and benchmarking need.
# Idempotent: does nothing when everything is present, and refreshes the
# package lists only when something has to be installed.
set -eu

packages="cmake ninja-build g++ pkg-config libyaml-cpp-dev libboost-dev \
libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev libgmp-dev python3 python3-yaml"

missing=""
for p in $packages; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages:$missing (run as root to install them)" >&2
    exit 1
fi
echo "setup: installing$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing
