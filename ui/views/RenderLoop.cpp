#include "ui/views/RenderLoop.h"

#include "ui/views/View.h"

void RenderLoop::RequestPush(View* view) { View::Destroy(view); }
