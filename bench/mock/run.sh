#!/usr/bin/env bash
# Requests per second and p99 latency of `tembro mock` and of the generated
# application on uvicorn (this machine's Python), both serving the example
# shop, for GET /products/{sku} and for POST /orders with a bearer token and a
# JSON body. One wrk run per server and operation, each bounded by a request
# count and by a duration (wrk runs for the whole duration even when the
# count is reached early; the rate is taken over the requests only, see
# bounded.lua); servers listen on 127.0.0.1 only. Then
# the time `tembro test` takes on the shop against the mock. Not part of the
# test command.
#
#   bench/mock/run.sh TEMBRO [REQUESTS [SECONDS [CONNECTIONS]]]
#
# Targets: the mock answers at least 10 times the application's requests per
# second, and `tembro test` finishes within 2 seconds.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
tembro="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
requests="${2:-20000}"
seconds="${3:-10}"
connections="${4:-8}"
threads=1
command -v wrk >/dev/null || { echo "wrk is missing: run tools/install-deps.sh" >&2; exit 1; }

work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
cp -R "$repo/examples/shop" "$work/shop"
"$tembro" gen --project-dir "$work/shop" --baseline-ref shop-1.0 >/dev/null
printf '{"lines": [{"sku": "TEA-001", "quantity": 2}], "note": "by the door"}' >"$work/order.json"
token=bench-token

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() {
  local port="$1" tries=0
  until /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), timeout=1)" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || { echo "the server on port $port did not start" >&2; exit 1; }
    sleep 0.05
  done
}

stop_server() {
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=""
}

# One wrk run against PORT: prints "REQUESTS RPS P99_MS" and fails on any
# answer that is not 2xx or 3xx.
measure() {
  local port="$1" path="$2" out
  shift 2
  out="$(wrk -t "$threads" -c "$connections" -d "${seconds}s" --latency -s "$here/bounded.lua" \
    "http://127.0.0.1:$port$path" -- "$((requests / threads))" "$@")"
  if grep -q 'Non-2xx or 3xx responses' <<<"$out"; then
    echo "$out" >&2
    echo "answers other than 2xx or 3xx: see above" >&2
    exit 1
  fi
  sed -n 's/^RESULT //p' <<<"$out"
}

declare -A sent rps p99
run_both() {
  local name="$1" port result
  port="$(free_port)"
  case "$name" in
    mock)
      "$tembro" mock --project-dir "$work/shop" --port "$port" 2>/dev/null &
      ;;
    app)
      PYTHONPATH="$here:$work/shop/app/integration:$work/shop/app" /usr/bin/python3 -m uvicorn app:app \
        --host 127.0.0.1 --port "$port" --log-level warning --no-access-log &
      ;;
  esac
  server=$!
  wait_for "$port"
  result="$(measure "$port" /products/TEA-001)"
  read -r "sent[$name.get]" "rps[$name.get]" "p99[$name.get]" <<<"$result"
  result="$(measure "$port" /orders "$work/order.json" "$token")"
  read -r "sent[$name.post]" "rps[$name.post]" "p99[$name.post]" <<<"$result"
  if [ "$name" = mock ]; then
    local start end
    start="$(date +%s.%N)"
    SHOP_TOKEN="$token" "$tembro" test --project-dir "$work/shop" --base-url "http://127.0.0.1:$port" \
      --bearer-token-env SHOP_TOKEN >"$work/test.out" || { cat "$work/test.out" >&2; exit 1; }
    end="$(date +%s.%N)"
    test_seconds="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')"
    test_cases="$(tail -n 1 "$work/test.out")"
  fi
  stop_server
}

run_both mock
run_both app

printf 'at most %d requests or %d s per run, %d connections, %d wrk thread\n' "$requests" "$seconds" "$connections" \
  "$threads"
printf '%-20s %11s %10s %10s %11s %10s %10s %7s\n' operation "mock sent" "mock req/s" "mock p99" "app sent" \
  "app req/s" "app p99" ratio
for op in get post; do
  label="GET /products/{sku}"
  [ "$op" = post ] && label="POST /orders"
  printf '%-20s %11d %10.0f %8.2fms %11d %10.0f %8.2fms %6.1fx\n' "$label" \
    "${sent[mock.$op]}" "${rps[mock.$op]}" "${p99[mock.$op]}" "${sent[app.$op]}" "${rps[app.$op]}" "${p99[app.$op]}" \
    "$(awk -v m="${rps[mock.$op]}" -v a="${rps[app.$op]}" 'BEGIN { print m / a }')"
done
printf 'tembro test on the shop against the mock: %ss (%s)\n' "$test_seconds" "$test_cases"
