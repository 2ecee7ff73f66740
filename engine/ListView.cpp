/*
 * Clamps the column count to 1..3; frames draw nothing, stay open.
 */
#include "engine/ListView.h"

#include <algorithm>

ListView::ListView(ModuleAPI* owner, int columns) : View(owner), columnCount(std::clamp(columns, 1, 3)) {}

bool ListView::Draw(const SpriteEntry&, InputSnapshot&, const KeyPressList&) { return true; }
