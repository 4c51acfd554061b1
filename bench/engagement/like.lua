-- Each connection walks through the callers' tokens (loaded from the file given after "--"),
-- liking as one caller and then taking the like back, so likes and unlikes interleave across
-- many users and also race for the same user on different connections.
local tokens
local path

function init(args)
  dofile(args[1])
  tokens = _G.tokens
  path = wrk.path
end

local n = 0

function request()
  n = n + 1
  local caller = tokens[(math.floor((n - 1) / 2) % #tokens) + 1]
  local method = (n % 2 == 1) and "POST" or "DELETE"
  return wrk.format(method, path, { ["Authorization"] = "Bearer " .. caller })
end
