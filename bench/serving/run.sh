#!/usr/bin/env bash
# Requests per second of POST /orders of the example shop (bearer token, body
# model, response model), served by the generated application and by the same
# endpoint written by hand, on the same uvicorn, on both Python stacks: this
# machine's and the Debian 13 root of tools/install-deps.sh (through chroot).
# Servers listen on 127.0.0.1 only; each round sends a bounded number of
# requests; the median of the rounds is reported. cpu.py adds the CPU time per
# request of both, called in process, which load on the machine disturbs least.
# Not part of the test command.
#
#   bench/serving/run.sh TEMBRO [ROUNDS [REQUESTS]]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
tembro="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
rounds="${2:-5}"
requests="${3:-2000}"
root="${TEMBRO_TRIXIE_ROOT:-/var/lib/tembro/roots/trixie}"

stacks=(system)
if [ -f "$root/.tembro-root-complete" ]; then
  stacks+=(trixie)
else
  echo "no Debian 13 root at $root: measuring this machine's stack only" >&2
fi

inside="/tmp/tembro-serving-bench-$$"
work="$root$inside"
[ -f "$root/.tembro-root-complete" ] || work="$inside"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/shop"
cp -R "$repo/examples/shop/." "$work/shop/"
cp "$here"/*.py "$work/"
"$tembro" gen --project-dir "$work/shop" --baseline-ref shop-1.0 >/dev/null

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# One round: serve APP on STACK, send the requests, print requests per second.
measure() {
  local stack="$1" app="$2" port
  port="$(free_port)"
  if [ "$stack" = system ]; then
    /usr/bin/python3 "$work/serve.py" "$app" "$port" "$work/shop/app/integration" "$work/shop/app" >&2 &
  else
    chroot "$root" python3 "$inside/serve.py" "$app" "$port" "$inside/shop/app/integration" "$inside/shop/app" >&2 &
  fi
  server=$!
  local tries=0
  until /usr/bin/python3 -c "import socket, sys; socket.create_connection(('127.0.0.1', $port), timeout=1)" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || { echo "server did not start" >&2; exit 1; }
    sleep 0.05
  done
  /usr/bin/python3 "$work/client.py" "$port" "$requests"
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=""
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for stack in "${stacks[@]}"; do
  generated=()
  hand=()
  for _ in $(seq "$rounds"); do
    generated+=("$(measure "$stack" generated)")
    hand+=("$(measure "$stack" hand_written)")
  done
  g="$(printf '%s\n' "${generated[@]}" | median)"
  h="$(printf '%s\n' "${hand[@]}" | median)"
  printf '%-7s generated %8.1f req/s   hand-written %8.1f req/s   ratio %.2f   (median of %d rounds of %d requests)\n' \
    "$stack" "$g" "$h" "$(awk -v g="$g" -v h="$h" 'BEGIN { print g / h }')" "$rounds" "$requests"
  printf '%-7s ' "$stack"
  if [ "$stack" = system ]; then
    /usr/bin/python3 "$work/cpu.py" "$work/shop/app/integration" "$work/shop/app"
  else
    chroot "$root" python3 "$inside/cpu.py" "$inside/shop/app/integration" "$inside/shop/app"
  fi
done
