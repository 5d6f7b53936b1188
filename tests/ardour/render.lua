-- Makes a session with one stereo track holding a fixed test signal and Zalvo (VST3 or LV2,
-- as ZALVO_CHECK_FORMAT says) at the settings given (and, through VST3, its bypass switch as
-- ZALVO_CHECK_BYPASS gives it), renders it with Zalvo switched off in Ardour (the input as
-- Ardour plays it) and on, and saves it.
-- Paths and settings come from the environment (see check-ardour.sh).
local folder = os.getenv("ZALVO_CHECK_SESSION")
local exports = os.getenv("ZALVO_CHECK_EXPORTS")
local frames = tonumber(os.getenv("ZALVO_CHECK_FRAMES"))
local bypass = tonumber(os.getenv("ZALVO_CHECK_BYPASS") or "")  -- none through LV2
local settings = {}
for value in os.getenv("ZALVO_CHECK_SETTINGS"):gmatch("%S+") do
	settings[#settings + 1] = tonumber(value)
end

AudioEngine:set_backend("None (Dummy)", "", "")
assert(create_session(folder, "zalvo", 48000), "Ardour could not make the session")
local track = Session:new_audio_track(2, 2, nil, 1, "Zalvo", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()

-- The signal becomes a region of its own: every render reads the same samples.
local signal = ARDOUR.LuaAPI.new_luaproc(Session, "Zalvo Test Signal")
assert(not signal:isnil(), "the test signal script is missing")
track:add_processor_by_index(signal, 0, nil, true)
local region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), signal, true, "signal")
track:remove_processor(signal, nil, true)
track:playlist():add_region(region, Temporal.timepos_t(0), 1, false)

local format = os.getenv("ZALVO_CHECK_FORMAT")
local plugin = ARDOUR.LuaAPI.new_plugin(Session, os.getenv("ZALVO_CHECK_PLUGIN"),
                                        ARDOUR.PluginType[format], "")
assert(not plugin:isnil(), "Ardour does not know Zalvo as " .. format)
track:add_processor_by_index(plugin, 0, nil, true)
for index, value in ipairs(settings) do
	assert(ARDOUR.LuaAPI.set_processor_param(plugin, index - 1, value), "a setting was refused")
end
-- The plug-in's own bypass switch, the parameter after the five.
if bypass then
	assert(ARDOUR.LuaAPI.set_processor_param(plugin, 5, bypass), "the bypass was refused")
end

local function render(where)
	local export = Session:simple_export()
	export:set_folder(where)
	export:set_range(0, frames)
	assert(export:set_preset("5a1f0e3c-7d2b-4c1e-9b8a-2f4e6d8c0a31"), "no float export preset")
	assert(export:run_export(), "the render failed")
end
plugin:deactivate()
render(exports .. "/input")
plugin:activate()
render(exports .. "/rendered")
Session:save_state("", false, false, false, false, false)
close_session()
print("ZALVO-CHECK rendered")
