#pragma once

#include <string>

namespace ambrin {

namespace gltest {

// Whether an X display with GLX can be opened (DISPLAY); otherwise why not. The first call also
// makes Xlib safe for threads and its errors non-fatal, as a stand-alone application has it.
bool CanOpenGLDisplay(std::string& why);

} // namespace gltest

} // namespace ambrin
