-- Shared by the round trip's steps: the Dummy backend at 48 kHz with the buffer the run asks
-- for, and the session folder and name from the environment.
local M = {}

M.folder = assert (os.getenv ("AMBRIN_SESSION"), "AMBRIN_SESSION names the session folder")
M.name = "ambrin"
M.tap = "Ambrin MIDI Tap"

function M.backend ()
	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	assert (backend, "no Dummy backend")
	backend:set_device_name ("Silence")
	backend:set_sample_rate (48000)
	backend:set_buffer_size (tonumber (os.getenv ("AMBRIN_BUFFER") or "256"))
end

-- The tap (midi_tap.lua) right after the plug-in on the track: what the plug-in sent, as Ardour
-- passed it on.
function M.add_tap (track)
	local tap = ARDOUR.LuaAPI.new_luaproc (Session, M.tap)
	assert (not tap:isnil (), "the MIDI tap script is not installed")
	assert (track:add_processor_by_index (tap, 1, nil, true) == 0, "the MIDI tap does not fit the track")
end

local function find_tap (track)
	for i = 0, 16 do
		local processor = track:nth_processor (i)
		if processor:isnil () then break end
		if processor:display_name () == M.tap then return processor end
	end
	assert (false, "the session has no MIDI tap")
end

local function take_names (track)
	local names = {}
	for region in track:playlist ():region_list ():iter () do names[region:name ()] = true end
	return names
end

-- Writes what the tap passed, one event a line: sample, status, data bytes (-1 for none).
local function write_tap (tap, path)
	local memory = tap:to_insert ():plugin (0):to_luaproc ():shmem ():to_int (0):array ()
	local file = assert (io.open (path, "w"))
	for k = 0, memory[1] - 1 do
		local at = 3 + 4 * k
		file:write (string.format ("%d %d %d %d\n", memory[at], memory[at + 1], memory[at + 2], memory[at + 3]))
	end
	file:close ()
end

-- Records from the session start until the transport has passed `seconds`, then saves. Before
-- saving it keeps, as <step>-sent.txt and <step>-captured.mid in AMBRIN_WORK, what the plug-in
-- sent and the new take as Ardour captured it: saving rewrites the take from Ardour's MIDI model.
function M.record (seconds, step)
	local bowed = Session:route_by_name ("Bowed"):to_track ()
	local notes = Session:route_by_name ("Notes"):to_track ()
	local tap = find_tap (bowed)
	local before = take_names (notes)
	notes:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (300000)
	Session:maybe_enable_record (false)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	local waited = 0
	while Session:transport_sample () < seconds * Session:nominal_sample_rate () and waited < 60 do
		ARDOUR.LuaAPI.usleep (100000)
		waited = waited + 0.1
	end
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (1000000)
	Session:disable_record (false, false)
	print ("recorded to", Session:transport_sample (), "xruns", Session:get_xrun_count ())

	local work = assert (os.getenv ("AMBRIN_WORK"), "AMBRIN_WORK names the folder for the step's files")
	write_tap (tap, work .. "/" .. step .. "-sent.txt")
	for region in notes:playlist ():region_list ():iter () do
		if not before[region:name ()] then
			local path = region:source (0):to_filesource ():path ()
			assert (os.execute (string.format ("cp '%s' '%s/%s-captured.mid'", path, work, step)), "cannot keep the take")
			print ("captured", region:name ())
		end
	end
	Session:save_state ("", false, false, false, false, false)
end

return M
