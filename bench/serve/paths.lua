-- wrk: each request takes the next path of the file named by ZLV_PATHS.
-- With ZLV_THREADS (wrk's -t), the threads take turns through the one list
-- (thread k the paths k, k + T, k + 2T, ...), so that no path is asked
-- twice before the list has been gone through once.
local paths = {}
for line in io.lines(os.getenv("ZLV_PATHS")) do paths[#paths + 1] = line end
local threads = tonumber(os.getenv("ZLV_THREADS") or "1")
local made = 0
function setup(thread)
  thread:set("first", made)
  made = made + 1
end
local i = nil
request = function()
  if i == nil then i = (first or 0) % #paths else i = (i + threads) % #paths end
  return wrk.format("GET", paths[i + 1])
end
