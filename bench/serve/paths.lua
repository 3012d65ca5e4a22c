-- wrk: each request takes the next path of the file named by ZLV_PATHS.
-- With ZLV_THREADS (wrk's -t), the threads take turns through the one list
-- (thread k the paths k, k + T, k + 2T, ...), so that no path is asked
-- twice before the list has been gone through once.
--
-- The paths are kept as one string, and where each ends in a C array: a
-- million strings of their own would make every garbage collection walk a
-- million objects, pauses of tens of milliseconds that the latencies would
-- count as the server's. With ZLV_PATHS_WIDTH (every line that many bytes,
-- its line end included) nothing is searched: wrk reads each thread's file
-- before any thread starts, and a thread that starts late would shorten
-- the others' run.
local ffi = require("ffi")
local f = assert(io.open(os.getenv("ZLV_PATHS"), "rb"))
local text = f:read("*a")
f:close()
if text:sub(-1) ~= "\n" then text = text .. "\n" end
local width = tonumber(os.getenv("ZLV_PATHS_WIDTH") or "")
local count, starts
if width then
  count = math.floor(#text / width)
else
  count = select(2, text:gsub("\n", "\n"))
  starts = ffi.new("int32_t[?]", count + 1)  -- path k is text[starts[k] + 1, starts[k + 1] - 1]
  local at = 1
  for k = 0, count - 1 do
    starts[k] = at - 1
    at = text:find("\n", at, true) + 1
  end
  starts[count] = at - 1
end
local threads = tonumber(os.getenv("ZLV_THREADS") or "1")
local made = 0
function setup(thread)
  thread:set("first", made)
  made = made + 1
end
local i = nil
request = function()
  if i == nil then i = (first or 0) % count else i = (i + threads) % count end
  local path
  if width then path = text:sub(i * width + 1, (i + 1) * width - 1)
  else path = text:sub(starts[i] + 1, starts[i + 1] - 1) end
  return wrk.format("GET", path)
end
