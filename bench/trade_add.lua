-- wrk script: POST /trade/add, one buy a request, cycling over the seeded
-- symbols. Replies other than 200 with "position_update":true are counted
-- and printed at the end, so a run that measured failures says so.
--   wrk -t1 -c1 -d10s -s bench/trade_add.lua http://127.0.0.1:PORT
-- Environment: BENCH_SYMBOLS (default 500), BENCH_CURRENCY (default EUR).

local symbols = tonumber(os.getenv("BENCH_SYMBOLS") or "500")
local currency = os.getenv("BENCH_CURRENCY") or "EUR"
local threads = {}

function setup(thread)
  thread:set("id", #threads)
  table.insert(threads, thread)
end

function init(args)
  n = id * 7919
  bad = 0
  headers = { ["Content-Type"] = "application/json" }
end

function request()
  n = n + 1
  local body = string.format(
    '{"symbol":"SYM%03d","shares":%d,"product":0,"type":0,"price":%d.25,' ..
      '"currency_code":"%s","date":"2024-06-01T10:00:00Z"}',
    n % symbols, 1 + n % 50, 10 + n % 90, currency)
  return wrk.format("POST", "/trade/add", headers, body)
end

function response(status, hdrs, body)
  if status ~= 200 or not string.find(body, '"position_update":true', 1, true) then
    bad = bad + 1
  end
end

function done(summary, latency, requests)
  local total = 0
  for _, t in ipairs(threads) do total = total + (t:get("bad") or 0) end
  io.write(string.format("trade_add failed replies: %d\n", total))
end
