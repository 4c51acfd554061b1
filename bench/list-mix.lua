-- GET /tools/profile with a mix of filters and orderings over the bench/seed.sql catalogue: one or
-- two categories (35 %), one or two tags (35 %), a creation-time cursor (25 %), page size 20
-- (20 %); one request in four ordered by loves or views, the rest newest first. A fixed seed
-- gives every run the same 4,096 requests, taken in turn.
local categories = { "%E5%BC%80%E5%8F%91", "%E8%AE%BE%E8%AE%A1", "%E6%95%88%E7%8E%87", "%E5%AD%A6%E4%B9%A0",
                     "%E5%86%99%E4%BD%9C", "%E6%95%B0%E6%8D%AE", "%E7%BD%91%E7%BB%9C", "%E5%AE%89%E5%85%A8" }
local sorts = { "", "", "newest", "created_at", "LOVES", "loves", "views", "%E6%9C%80%E5%A4%9A%E6%B5%8F%E8%A7%88" }
local pool = {}
local next_index = 1

local function cursor()
  return string.format("2%03d-%02d-%02d%%20%02d%%3A%02d%%3A%02d", 23 + math.random(0, 1), math.random(1, 12),
                       math.random(1, 28), math.random(0, 23), math.random(0, 59), math.random(0, 59))
end

function init(args)
  math.randomseed(20240501)
  for i = 1, 4096 do
    local q = {}
    if math.random() < 0.35 then
      q[#q + 1] = "catagory=" .. categories[math.random(#categories)]
      if math.random() < 0.3 then q[#q + 1] = "catagory=" .. categories[math.random(#categories)] end
    end
    if math.random() < 0.35 then
      q[#q + 1] = "tag=tag-" .. math.random(0, 49)
      if math.random() < 0.3 then q[#q + 1] = "tag=tag-" .. math.random(0, 49) end
    end
    local s = sorts[math.random(#sorts)]
    if s ~= "" then q[#q + 1] = "sort=" .. s end
    if math.random() < 0.25 then q[#q + 1] = "cursor=" .. cursor() end
    if math.random() < 0.2 then q[#q + 1] = "page_size=20" end
    local path = "/tools/profile"
    if #q > 0 then path = path .. "?" .. table.concat(q, "&") end
    pool[i] = wrk.format("GET", path)
  end
  next_index = math.random(#pool)
end

function request()
  local r = pool[next_index]
  next_index = next_index % #pool + 1
  return r
end
