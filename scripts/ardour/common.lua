-- Shared by the round trip's steps: the Dummy backend at 48 kHz with the buffer the run asks
-- for, and the session folder and name from the environment.
local M = {}

M.folder = assert (os.getenv ("AMBRIN_SESSION"), "AMBRIN_SESSION names the session folder")
M.name = "ambrin"

function M.backend ()
	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	assert (backend, "no Dummy backend")
	backend:set_device_name ("Silence")
	backend:set_sample_rate (48000)
	backend:set_buffer_size (tonumber (os.getenv ("AMBRIN_BUFFER") or "256"))
end

-- Records from the session start until the transport has passed `seconds`, then saves.
function M.record (seconds)
	local notes = Session:route_by_name ("Notes"):to_track ()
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
	Session:save_state ("", false, false, false, false, false)
end

return M
