#!/bin/sh
# run_under_host.sh HOST [HOST OPTIONS...] -- TEST [ARGS...]: runs TEST under the device host
# with a fresh, empty devices folder, removed afterwards. Exits with TEST's status.
host=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-devicehost.XXXXXX") || exit 125
mkdir "$dir/devices"
"$host" --devices "$dir/devices" "$@"
status=$?
rm -rf "$dir"
exit $status
