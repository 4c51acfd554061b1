-- Logins with a wrong password for one existing account, as a guesser sends them; prints how many
-- answers of each status came back ("status 401: 1234").
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"username_or_email":"bench","password":"not-the-password"}'

local threads = {}
function setup(thread) table.insert(threads, thread) end
function init() counts = {} end
function response(status) counts[status] = (counts[status] or 0) + 1 end
function done()
  for _, thread in ipairs(threads) do
    for status, n in pairs(thread:get("counts")) do io.write(string.format("status %d: %d\n", status, n)) end
  end
end
