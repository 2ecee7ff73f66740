# Read by ctest before it lists or runs a test (the TEST_INCLUDE_FILES of the test folders):
# every test process inherits this environment. A test never reaches a display it did not
# start: without one of its own (scripts/with-display.sh) it gets a display name that no X
# server can have, where an unset DISPLAY would make the framework try ":0.0" (the user's, or
# another test's private server).
set(ENV{DISPLAY} ":none")
unset(ENV{WAYLAND_DISPLAY})
