-- wrk script for the cluster tests: every answer must be a 200 whose body
-- agrees with the data version its X-Zelvaro-Dados header names.
--
-- ZLV_MARKS names, for each data version, a text that only that version's
-- answer holds: "2015.1=Senador Guiomard;2015.2=Nova Versao Dois". A header
-- naming another version, or a body without its version's text, is counted
-- as a mismatch. done() prints one line, "ZLV-RESULT {json}", for the test.

local threads = {}

function setup(thread)
    table.insert(threads, thread)
end

local marks = {}

local function starts_version(value, version)
    -- The version itself, or the version followed by more (its date).
    if value == version then return true end
    local rest = value:sub(#version + 1)
    return value:sub(1, #version) == version and rest:match("^[^%w]") ~= nil
end

function init(args)
    for version, text in string.gmatch(os.getenv("ZLV_MARKS") or "", "([^=;]+)=([^;]+)") do
        marks[version] = text
    end
    ok, bad_status, no_header, unknown, mismatch = 0, 0, 0, 0, 0
    seen = {}
    first_bad = ""
end

function response(status, headers, body)
    local version = nil
    for name, value in pairs(headers) do
        -- HAProxy sends header names in lower case; the value is ASCII,
        -- anything else percent-encoded.
        if name:lower() == "x-zelvaro-dados" then
            version = value:gsub("%%(%x%x)", function(h) return string.char(tonumber(h, 16)) end)
        end
    end
    if status ~= 200 then
        bad_status = bad_status + 1
        if first_bad == "" then first_bad = "status " .. status .. ": " .. body:sub(1, 120) end
        return
    end
    if version == nil then
        no_header = no_header + 1
        return
    end
    local known = nil
    for v, text in pairs(marks) do
        if starts_version(version, v) then known = v end
    end
    if known == nil then
        unknown = unknown + 1
        if first_bad == "" then first_bad = "unknown version " .. version end
        return
    end
    if not body:find(marks[known], 1, true) then
        mismatch = mismatch + 1
        if first_bad == "" then first_bad = "version " .. version .. " with body " .. body:sub(1, 160) end
        return
    end
    seen[known] = (seen[known] or 0) + 1
    ok = ok + 1
end

local function quote(s)
    return '"' .. tostring(s):gsub('[%c"\\]', function(c) return string.format("\\u%04x", c:byte()) end) .. '"'
end

function done(summary, latency, requests)
    local total = { ok = 0, bad_status = 0, no_header = 0, unknown = 0, mismatch = 0 }
    local versions = {}
    local first = ""
    for _, thread in ipairs(threads) do
        for key, _ in pairs(total) do total[key] = total[key] + thread:get(key) end
        for v, n in pairs(thread:get("seen")) do versions[v] = (versions[v] or 0) + n end
        if first == "" then first = thread:get("first_bad") end
    end
    local parts = {}
    for key, n in pairs(total) do table.insert(parts, quote(key) .. ":" .. n) end
    local e = summary.errors
    table.insert(parts, '"requests":' .. summary.requests)
    table.insert(parts, string.format('"connect":%d,"read":%d,"write":%d,"timeout":%d,"status":%d',
        e.connect, e.read, e.write, e.timeout, e.status))
    table.insert(parts, string.format('"p99_ms":%.3f', latency:percentile(99) / 1000))
    local vs = {}
    for v, n in pairs(versions) do table.insert(vs, quote(v) .. ":" .. n) end
    table.insert(parts, '"versions":{' .. table.concat(vs, ",") .. "}")
    table.insert(parts, '"first_bad":' .. quote(first))
    io.write("ZLV-RESULT {" .. table.concat(parts, ",") .. "}\n")
end
