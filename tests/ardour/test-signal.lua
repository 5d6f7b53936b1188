ardour {
	["type"]    = "dsp",
	name        = "Zalvo Test Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "Zalvo tests",
	description = [[Two tones and noise in place of the input, the same on every run.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

local frame = 0
local seed = 12345

function dsp_run (ins, outs, n_samples)
	local left = outs[1]:array()
	local right = outs[2]:array()
	for i = 1, n_samples do
		seed = (seed * 1103515245 + 12345) % 2147483648
		local noise = seed / 1073741824 - 1
		left[i] = 0.7 * math.sin(frame * 0.0123) + 0.25 * noise
		right[i] = 0.8 * math.sin(frame * 0.0031) - 0.25 * noise
		frame = frame + 1
	end
end
