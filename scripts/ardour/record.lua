-- Opens the session, checks that the plug-in came back with it, records the plug-in's MIDI
-- over the phrase on "Notes" and saves.
local common = dofile (os.getenv ("AMBRIN_SCRIPTS") .. "/common.lua")
common.backend ()
assert (load_session (common.folder, common.name), "load_session failed")
local plugin = Session:route_by_name ("Bowed"):to_track ():nth_plugin (0)
assert (not plugin:isnil () and plugin:name () == "Ambrin", "the plug-in is missing from the session")
assert (plugin:active (), "the plug-in is inactive")
print ("opened: Bowed with", plugin:name (), "block", Session:get_block_size ())
common.record (tonumber (os.getenv ("AMBRIN_SECONDS")), assert (os.getenv ("AMBRIN_STEP"), "AMBRIN_STEP names the step"))
close_session ()
quit ()
