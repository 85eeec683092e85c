#!/usr/bin/env bash
# The Debian package as a user meets it: lintian finds no error and no warning in it; dpkg -i
# installs it, after which tarvo-cli --version answers from the PATH and the udev rule and the
# manual pages are in place; dpkg --purge removes it and leaves none of its files behind. Needs
# root (or sudo); on a machine where tarvo-cli is already installed it changes nothing and fails.
#   deb_install_test.sh dist/tarvo-cli_VERSION_amd64.deb
set -uo pipefail

deb=$(realpath "$1")
version=$(dpkg-deb --field "$deb" Version)
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
failures=0
fail() { echo "deb_install_test: $*"; failures=$((failures + 1)); }

echo "deb_install_test: lintian"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" || fail "lintian reports errors or warnings"

if dpkg-query -W -f='${Status}' tarvo-cli 2>/dev/null | grep -q "ok installed"; then
  echo "deb_install_test: tarvo-cli is installed on this machine already; not touching it"
  exit 1
fi
# The machine ends as it began, also when a step fails.
trap '"${sudo_cmd[@]}" dpkg --purge tarvo-cli >/dev/null 2>&1' EXIT

"${sudo_cmd[@]}" dpkg -i "$deb" >/dev/null || fail "dpkg -i failed"
got=$(tarvo-cli --version 2>&1)
[[ "$got" == "tarvo-cli $version" ]] || fail "tarvo-cli --version printed '$got'"
[[ "$(command -v tarvo-cli)" == /usr/bin/tarvo-cli ]] || fail "tarvo-cli is not /usr/bin/tarvo-cli"
for file in /usr/lib/udev/rules.d/70-tarvo.rules /usr/share/man/man1/tarvo-cli.1.gz \
  /usr/share/man/man1/tarvo-records-reconcile.1.gz /usr/share/doc/tarvo-cli/copyright; do
  [[ -f "$file" ]] || fail "$file is not installed"
done
# The reconciliation runs from the PATH and changes nothing without its settings.
tarvo-records-reconcile --config /nonexistent/records-reconcile.conf >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "tarvo-records-reconcile without its settings did not exit 2"
mapfile -t installed < <(dpkg-query -L tarvo-cli)

"${sudo_cmd[@]}" dpkg --purge tarvo-cli >/dev/null || fail "dpkg --purge failed"
dpkg-query -W tarvo-cli >/dev/null 2>&1 && fail "dpkg still knows tarvo-cli after the purge"
for path in "${installed[@]}"; do
  # Folders the package shares with others (/usr/bin, ...) stay; its own go.
  if [[ -d "$path" ]]; then
    [[ "$path" == /usr/share/doc/tarvo-cli ]] && fail "$path is left behind"
  elif [[ -e "$path" ]]; then
    fail "$path is left behind"
  fi
done

if ((failures)); then
  exit 1
fi
echo "deb_install_test: lintian clean; installs, runs and purges without a trace"
