#!/usr/bin/env bash
# Starts the built application (`make run` builds it first). Without
# QUORVEL_SERVICE_URL it first starts the local stand-in of the maker's
# service (tools/service) with the catalogue that offers the Demo Shop,
# points the application at it, and stops it when the application ends.
# Arguments are passed to the application.
#
#   BUILD=build scripts/run.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build}"
case "$build" in /*) ;; *) build="$here/$build" ;; esac
app="$build/bin/quorvel"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: there is no display to open the window on. On a machine without one, run it" \
       "under a virtual display: xvfb-run -a make run (and look at it through screenshots," \
       "see the README)." >&2
  exit 1
fi
[ -x "$app" ] || { echo "run: $app is not built; run make run or make build" >&2; exit 1; }

service_pid=""
stop_service() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
}
if [ -z "${QUORVEL_SERVICE_URL:-}" ]; then
  port_file="$(mktemp)"
  python3 "$here/tools/service/service.py" --extensions "$here/tools/service/catalogue" \
    --files-dir "$build" --port-file "$port_file" >/dev/null &
  service_pid=$!
  trap 'stop_service; rm -f "$port_file"' EXIT
  for _ in $(seq 100); do
    [ -s "$port_file" ] && break
    kill -0 "$service_pid" 2>/dev/null || { echo "run: the local service did not start" >&2; exit 1; }
    sleep 0.05
  done
  [ -s "$port_file" ] || { echo "run: the local service did not start" >&2; exit 1; }
  export QUORVEL_SERVICE_URL="http://127.0.0.1:$(cat "$port_file")/"
  echo "run: the maker's service is the local stand-in at $QUORVEL_SERVICE_URL" >&2
fi
# Not exec: the trap stops the service once the application has ended.
"$app" "$@"
