-- wrk script for bench/cluster.sh: each connection walks the CEPs of the file
-- that ZLV_CEPS names (one a line) from its own place, so the requests spread
-- over the database as a shop's lookups do, and counts the answers that are
-- not a 200. done() prints "ZLV-BENCH {json}".

local threads = {}
local ceps = {}

function setup(thread)
    table.insert(threads, thread)
    thread:set("id", #threads)
end

function init(args)
    for line in io.lines(os.getenv("ZLV_CEPS")) do
        if #line > 0 then table.insert(ceps, line) end
    end
    if #ceps == 0 then error("no CEP in " .. tostring(os.getenv("ZLV_CEPS"))) end
    next_index = (id * 7919) % #ceps
    not_ok = 0
end

function request()
    next_index = next_index % #ceps + 1
    return wrk.format("GET", "/ws/" .. ceps[next_index] .. "/json/")
end

function response(status, headers, body)
    if status ~= 200 then not_ok = not_ok + 1 end
end

function done(summary, latency, requests)
    local bad = 0
    for _, thread in ipairs(threads) do bad = bad + thread:get("not_ok") end
    local e = summary.errors
    io.write(string.format(
        'ZLV-BENCH {"requests":%d,"seconds":%.3f,"rps":%.1f,"p50_ms":%.3f,"p99_ms":%.3f,"errors":%d,"not_ok":%d}\n',
        summary.requests, summary.duration / 1e6, summary.requests / (summary.duration / 1e6),
        latency:percentile(50) / 1000, latency:percentile(99) / 1000,
        e.connect + e.read + e.write + e.timeout, bad))
end
