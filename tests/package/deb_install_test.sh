#!/usr/bin/env bash
# The Debian package as a user meets it: lintian finds no error and no warning in it; dpkg -i
# installs it, after which tarvo-cli --version answers from the PATH and the udev rule and the
# manual pages are in place; dpkg --purge removes it and leaves none of its files behind. It is
# installed into a throw-away root of its own (dpkg --root, its maintainer scripts run as on
# the machine), so a tarvo-cli the machine has installed already is neither used nor touched.
# Needs root (or sudo).
#   deb_install_test.sh dist/tarvo-cli_VERSION_amd64.deb
set -uo pipefail

deb=$(realpath "$1")
version=$(dpkg-deb --field "$deb" Version)
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
failures=0
fail() { echo "deb_install_test: $*"; failures=$((failures + 1)); }

echo "deb_install_test: lintian"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" ||
  fail "lintian reports errors or warnings"

target=$(mktemp -d)
trap '"${sudo_cmd[@]}" rm -rf "$target"' EXIT
mkdir -p "$target"/var/lib/dpkg/{info,updates,triggers} "$target/var/log"
touch "$target/var/lib/dpkg/status" "$target/var/lib/dpkg/available"
# The root holds no other package: what tarvo-cli depends on is the machine's.
dpkg_in_target=("${sudo_cmd[@]}" dpkg --root="$target" --force-script-chrootless
  --force-depends --log=/dev/null)

# dpkg warns of each dependency the root lacks; only a failure's words are shown.
dpkg_log=$target/dpkg-output
"${dpkg_in_target[@]}" -i "$deb" >"$dpkg_log" 2>&1 || { cat "$dpkg_log"; fail "dpkg -i failed"; }
got=$(PATH="$target/usr/bin:$PATH" tarvo-cli --version 2>&1)
[[ "$got" == "tarvo-cli $version" ]] || fail "tarvo-cli --version printed '$got'"
[[ "$(PATH="$target/usr/bin:$PATH" command -v tarvo-cli)" == "$target/usr/bin/tarvo-cli" ]] ||
  fail "tarvo-cli is not in /usr/bin"
for file in /usr/lib/udev/rules.d/70-tarvo.rules /usr/share/man/man1/tarvo-cli.1.gz \
  /usr/share/man/man1/tarvo-records-reconcile.1.gz /usr/share/doc/tarvo-cli/copyright; do
  [[ -f "$target$file" ]] || fail "$file is not installed"
done
# The reconciliation runs from the PATH and changes nothing without its settings.
PATH="$target/usr/bin:$PATH" tarvo-records-reconcile --config /nonexistent/records-reconcile.conf \
  >/dev/null 2>&1
[[ $? -eq 2 ]] || fail "tarvo-records-reconcile without its settings did not exit 2"
mapfile -t installed < <(dpkg-query --admindir="$target/var/lib/dpkg" -L tarvo-cli)
((${#installed[@]} > 3)) || fail "dpkg lists ${#installed[@]} files of tarvo-cli"

"${dpkg_in_target[@]}" --purge tarvo-cli >"$dpkg_log" 2>&1 ||
  { cat "$dpkg_log"; fail "dpkg --purge failed"; }
dpkg-query --admindir="$target/var/lib/dpkg" -W tarvo-cli >/dev/null 2>&1 &&
  fail "dpkg still knows tarvo-cli after the purge"
for path in "${installed[@]}"; do
  # Folders the package shares with others (/usr/bin, ...) stay; its own go.
  if [[ -d "$target$path" ]]; then
    [[ "$path" == /usr/share/doc/tarvo-cli ]] && fail "$path is left behind"
  elif [[ -e "$target$path" ]]; then
    fail "$path is left behind"
  fi
done

if ((failures)); then
  exit 1
fi
echo "deb_install_test: lintian clean; installs, runs and purges without a trace"
