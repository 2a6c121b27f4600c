-- wrk script for the POST scenario: every request creates one entry from the body in the file
-- named by BENCH_POST_BODY; the identifier of every answered 2xx is collected and, when the run
-- is over, written one a line to the file named by BENCH_IDS_OUT.
local body_file = assert(io.open(os.getenv("BENCH_POST_BODY"), "rb"))
wrk.method = "POST"
wrk.body = body_file:read("*a")
body_file:close()
wrk.headers["Content-Type"] = "application/json"

local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

ids = {}
answered = 0

function response(status, headers, body)
  if status >= 200 and status < 300 then
    answered = answered + 1
    -- orvanta answers compact JSON, json-server pretty JSON; json-server's ids may be bare numbers.
    ids[#ids + 1] = body:match('"id"%s*:%s*"?([%w%-_]+)') or "?"
  end
end

function done(summary, latency, requests)
  local out = assert(io.open(os.getenv("BENCH_IDS_OUT"), "w"))
  for _, thread in ipairs(threads) do
    for _, id in ipairs(thread:get("ids")) do
      out:write(id, "\n")
    end
  end
  out:close()
end
