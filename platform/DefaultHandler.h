#pragma once

#include <string>

namespace ambrin {

// Hands a URL (or a file) to the desktop's default handler, "xdg-open" from the executable
// search path, as one argument of an argument vector: no shell ever reads the text, so
// whatever it holds cannot become a command. The handler runs detached in a session of its
// own with no standard streams and none of the program's open files; this returns once it
// is started. False when it could not be started.
bool OpenWithDefaultHandler(const std::string& target);

} // namespace ambrin
