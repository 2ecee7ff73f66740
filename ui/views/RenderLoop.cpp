/*
 * The base push has no stack, so it destroys the view immediately; callers must not use it
 * afterwards.
 */
#include "ui/views/RenderLoop.h"

#include "ui/views/View.h"

namespace ambrin {

void RenderLoop::RequestPush(View* view) { View::Destroy(view); }

} // namespace ambrin
