/*
 * Owns one child drawing context per view; a null owner gives none.
 */
#include "engine/View.h"

#include "engine/ModuleAPI.h"

View::View(ModuleAPI* owner) : context(owner != nullptr ? owner->CreateChildAPI() : nullptr) {}

View::~View() { delete context; }
