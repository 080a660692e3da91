-- wrk script: POSTs the bodies of $VELNOR_BODIES/body*.json (JSON arrays of
-- names) to /v1/parse in turn.
local dir = os.getenv("VELNOR_BODIES")
local bodies = {}
for i = 0, 99 do
  local f = io.open(dir .. "/body" .. i .. ".json", "rb")
  if f == nil then break end
  bodies[#bodies + 1] = f:read("*a")
  f:close()
end
local next = 0
request = function()
  next = next % #bodies + 1
  return wrk.format("POST", "/v1/parse", {["Content-Type"] = "application/json"}, bodies[next])
end
