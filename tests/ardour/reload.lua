-- Opens the saved session again: Zalvo must come back with the saved settings and bypass,
-- and render them.
local folder = os.getenv("ZALVO_CHECK_SESSION")
local exports = os.getenv("ZALVO_CHECK_EXPORTS")
local frames = tonumber(os.getenv("ZALVO_CHECK_FRAMES"))
local bypass = tonumber(os.getenv("ZALVO_CHECK_BYPASS") or "")  -- none through LV2
local settings = {}
for value in os.getenv("ZALVO_CHECK_SETTINGS"):gmatch("%S+") do
	settings[#settings + 1] = tonumber(value)
end

AudioEngine:set_backend("None (Dummy)", "", "")
assert(load_session(folder, "zalvo"), "Ardour could not open the saved session")
local plugin = Session:route_by_name("Zalvo"):nth_plugin(0)
assert(not plugin:isnil(), "the reloaded track has no plug-in")
for index, value in ipairs(settings) do
	local restored = ARDOUR.LuaAPI.get_processor_param(plugin, index - 1)
	print(string.format("ZALVO-CHECK setting %d: saved %.9g, restored %.9g", index - 1, value,
	                    restored))
	-- The values travel as 32-bit floats.
	assert(math.abs(restored - value) < 1e-7, "a setting did not come back")
end
if bypass then
	local restored = ARDOUR.LuaAPI.get_processor_param(plugin, 5)
	print(string.format("ZALVO-CHECK setting bypass: saved %g, restored %g", bypass, restored))
	assert(restored == bypass, "the bypass did not come back")
end
local export = Session:simple_export()
export:set_folder(exports .. "/reloaded")
export:set_range(0, frames)
assert(export:set_preset("5a1f0e3c-7d2b-4c1e-9b8a-2f4e6d8c0a31"), "no float export preset")
assert(export:run_export(), "the render failed")
close_session()
print("ZALVO-CHECK reloaded")
