# Sourced by the scripts that run Windows programs: the Wine environment of the project's
# own prefix, a virtual display when there is none, an optional primed wineserver, and one
# cleanup that stops whatever was started, on every way out.
#
#   source "$root/scripts/lib/wine-session.sh"
#   wine_session_start [--server] [--screen WxHxD]
#   "$WINE" program.exe
#
# The cleanup trap is set before anything starts, so an interrupted or failed start leaves
# no Xvfb and no wineserver behind.

wine_session_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$wine_session_root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# The 64-bit loader itself: the wine script may pick a 32-bit loader that cannot run here.
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

wine_session_xvfb_pid=""
wine_session_server=0

wine_session_stop() {
  if ((wine_session_server)); then
    "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    wine_session_server=0
  fi
  if [[ -n "$wine_session_xvfb_pid" ]]; then
    kill "$wine_session_xvfb_pid" 2>/dev/null || true
    wait "$wine_session_xvfb_pid" 2>/dev/null || true
    wine_session_xvfb_pid=""
  fi
  return 0
}

# Starts Xvfb on a display it picks itself (-displayfd) and exports DISPLAY once the
# server answers.
wine_session_start_xvfb() {
  local screen=$1 number_file number=""
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$number_file" </dev/null \
    >/dev/null 2>&1 &
  wine_session_xvfb_pid=$!
  for _ in $(seq 100); do
    # Xvfb writes the number and a newline once it accepts connections.
    if (($(wc -l <"$number_file") > 0)); then
      number=$(head -n 1 "$number_file")
      break
    fi
    kill -0 "$wine_session_xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$number_file"
  if [[ ! "$number" =~ ^[0-9]+$ ]] || ! xdpyinfo -display ":$number" >/dev/null 2>&1; then
    echo "wine session: Xvfb did not come up" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

# --server: a persistent wineserver, primed with one process, so that each later Wine
# process starts in about half a second; its services get no inherited pipes.
wine_session_start() {
  local server=0 screen=1280x1024x24
  while (($#)); do
    case "$1" in
      --server) server=1 ;;
      --screen) screen=$2; shift ;;
      *) echo "wine_session_start: unknown option $1" >&2; return 2 ;;
    esac
    shift
  done
  trap wine_session_stop EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  mkdir -p "$WINEPREFIX"
  if [[ -z "${DISPLAY:-}" ]]; then
    wine_session_start_xvfb "$screen" || return 1
  fi
  if ((server)); then
    # -p exits 2 when a server of this prefix runs already (another script's session, or
    # one still ending): that one serves this session too and is not ours to stop.
    wine_session_server=1
    "$WINESERVER" -p </dev/null >/dev/null 2>&1 || wine_session_server=0
    "$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
  fi
  "$wine_session_root/scripts/wine-prefix-fonts"
}
