-- wrk script: POST /api/logs with a refuel of vehicle 1, its odometer rising with every
-- request, so that each entry also raises the vehicle's current reading. Counts the
-- answers that are not 201 and prints "post_log: N answers, M not 201" at the end.
--
--   ODOMETER_START=5000000 wrk -t2 -c64 -d10s -s bench/post_log.lua http://127.0.0.1:PORT
--
-- Readings are start + counter * 16 + thread number, so up to 16 wrk threads send
-- distinct readings that rise together.

local threads = {}

function setup(thread)
   thread:set("thread_number", #threads)
   table.insert(threads, thread)
end

function init(args)
   start = tonumber(os.getenv("ODOMETER_START") or "") or 5000000
   counter = 0
   answers = 0
   not_created = 0
   first_failure = ""
   wrk.method = "POST"
   wrk.path = "/api/logs"
   wrk.headers["Content-Type"] = "application/json"
end

function request()
   counter = counter + 1
   local odometer = start + counter * 16 + thread_number
   local body = string.format(
      '{"vehicle_id":"1","log_type":"tankung","odometer":"%.0f","quantity":"40",' ..
      '"cost":"70","fuel_id":"0","datetime":"2024-05-01 10:00:00"}', odometer)
   return wrk.format(nil, nil, nil, body)
end

function response(status, headers, body)
   answers = answers + 1
   if status ~= 201 then
      not_created = not_created + 1
      if first_failure == "" then
         first_failure = status .. " " .. string.sub(body or "", 1, 200)
      end
   end
end

function done(summary, latency, requests)
   local total, bad, failure = 0, 0, ""
   for _, thread in ipairs(threads) do
      total = total + thread:get("answers")
      bad = bad + thread:get("not_created")
      local first = thread:get("first_failure")
      if failure == "" and first ~= nil then failure = first end
   end
   io.write(string.format("post_log: %d answers, %d not 201\n", total, bad))
   if failure ~= "" then
      io.write("post_log: first failure: " .. failure .. "\n")
   end
end
