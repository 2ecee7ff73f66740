-- A new session: a mono audio track "Bowed" carrying the plug-in and, after it, the MIDI tap,
-- whose MIDI out feeds the MIDI track "Notes".
local common = dofile (os.getenv ("AMBRIN_SCRIPTS") .. "/common.lua")
common.backend ()
assert (create_session (common.folder, common.name, 48000), "create_session failed")

local bowed = Session:new_audio_track (1, 2, nil, 1, "Bowed", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, true):front ()
local plugin = ARDOUR.LuaAPI.new_plugin (Session, "Ambrin", ARDOUR.PluginType.VST3, "")
assert (not plugin:isnil (), "the VST3 plug-in Ambrin is not known to Ardour (scanned?)")
assert (bowed:add_processor_by_index (plugin, 0, nil, true) == 0, "the plug-in does not fit the track")
common.add_tap (bowed)

local notes = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
	ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, ARDOUR.PluginInfo (), nil, nil, 1, "Notes",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front ():to_track ()
notes:input ():disconnect_all (nil)
local out = bowed:output ():midi (0)
assert (not out:isnil (), "the plug-in gave the track no MIDI output")
assert (out:connect (notes:input ():midi (0):name ()) == 0, "cannot connect the MIDI out")

Session:save_state ("", false, false, false, false, false)
print ("created: Bowed with", plugin:name (), "-> Notes")
close_session ()
quit ()
