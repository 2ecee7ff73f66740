ardour {
	["type"]    = "dsp",
	name        = "Ambrin MIDI Tap",
	category    = "Utility",
	license     = "MIT",
	description = [[Passes audio and MIDI through unchanged and keeps every MIDI event it passes
(sample since the processor started, status and two data bytes) in shared memory, where the
round trip's session script reads what the plug-in before it sent.]]
}

local capacity = 16384

function dsp_ioconfig () return { { audio_in = -1, audio_out = -1, midi_in = 1, midi_out = 1 } } end
function dsp_has_midi_input () return true end
function dsp_has_midi_output () return true end

-- Shared memory: [1] events kept, [2] samples seen, then four integers per event.
function dsp_init (rate)
	self:shmem ():allocate (2 + 4 * capacity)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	for c = 1, #outs do
		if ins[c] ~= outs[c] then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
	end
	local memory = self:shmem ():to_int (0):array ()
	local seen = memory[2]
	for i, event in ipairs (midiin) do
		midiout[i] = { time = event.time, data = event.data }
		local kept = memory[1]
		if kept < capacity then
			local at = 3 + 4 * kept
			memory[at] = seen + event.time - 1
			memory[at + 1] = event.data[1] or -1
			memory[at + 2] = event.data[2] or -1
			memory[at + 3] = event.data[3] or -1
			memory[1] = kept + 1
		end
	end
	memory[2] = seen + n_samples
end
