/*
 * Unregisters the player from its engine, if any, on destruction.
 */
#include "engine/TidewellPlayer.h"

#include "engine/TidewellEngine.h"

TidewellPlayer::~TidewellPlayer()
{
    if (engine != nullptr)
        engine->RemoveObserver(this);
}
