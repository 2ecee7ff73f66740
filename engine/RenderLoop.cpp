/*
 * Takes over a pushed view and destroys it at once.
 */
#include "engine/RenderLoop.h"

#include "engine/View.h"

void RenderLoop::RequestPush(View* view) { View::Destroy(view); }
