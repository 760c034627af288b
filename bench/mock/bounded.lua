-- wrk script: each thread stops after its share of a fixed number of requests,
-- so a run is bounded by a count as well as by wrk's duration. wrk divides by
-- the whole duration however early its threads stop, so the rate is taken here
-- from the time of the first request to that of the last answer. Optionally
-- sends a POST with a JSON body and a bearer token instead of the default GET.
-- done() prints "RESULT <requests> <requests per second> <p99 ms>".
--
--   wrk ... -s bounded.lua URL -- REQUESTS_PER_THREAD [BODY_FILE TOKEN]
local ffi = require("ffi")
ffi.cdef([[
  typedef struct { long tv_sec; long tv_nsec; } bench_timespec;
  int clock_gettime(int clock, bench_timespec* now);
]])
local CLOCK_MONOTONIC = 1
local now_value = ffi.new("bench_timespec")
local function now()
  ffi.C.clock_gettime(CLOCK_MONOTONIC, now_value)
  return tonumber(now_value.tv_sec) + tonumber(now_value.tv_nsec) / 1e9
end

local threads = {}
function setup(thread)
  table.insert(threads, thread)
end

limit, answered, first, last = 0, 0, nil, nil

function init(args)
  limit = tonumber(args[1])
  if args[2] then
    local file = assert(io.open(args[2], "rb"))
    wrk.method = "POST"
    wrk.body = file:read("*a")
    file:close()
    wrk.headers["Content-Type"] = "application/json"
    wrk.headers["Authorization"] = "Bearer " .. args[3]
  end
end

function request()
  if not first then first = now() end
  return wrk.format()
end

function response(status, headers, body)
  answered = answered + 1
  last = now()
  if answered >= limit then
    wrk.thread:stop()
  end
end

function done(summary, latency, requests)
  local count, start, finish = 0, math.huge, 0
  for _, thread in ipairs(threads) do
    count = count + thread:get("answered")
    start = math.min(start, thread:get("first") or math.huge)
    finish = math.max(finish, thread:get("last") or 0)
  end
  io.write(string.format("RESULT %d %.1f %.3f\n", count, count / (finish - start), latency:percentile(99) / 1000))
end
