-- wrk: each request takes the next path of the file named by ZLV_PATHS.
local paths = {}
for line in io.lines(os.getenv("ZLV_PATHS")) do paths[#paths + 1] = line end
local i = 0
request = function()
  i = i % #paths + 1
  return wrk.format("GET", paths[i])
end
