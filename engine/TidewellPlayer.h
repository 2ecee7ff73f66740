#pragma once

#include "engine/PatchGrid.h"
#include "engine/TidewellActor.h"
#include "engine/TidewellEngineObserver.h"

class TidewellEngine;

// The engine's only actor and the owner of what a patch is at run time. Here: its place in
// the engine (actor and observer), and the patch grid with its hand-over between the
// user-interface side and the audio thread (PatchGridCopies). Its observer operations keep
// their empty defaults; the observer base's engine pointer stays null, the player keeps its
// own and unregisters itself when destroyed.
class TidewellPlayer : public TidewellActor, public TidewellEngineObserver
{
public:
    explicit TidewellPlayer(TidewellEngine* owner) noexcept : engine(owner) {}
    ~TidewellPlayer() override;

    virtual int ActorQueryB() { return 0; }
    virtual void ActorReservedC() {}

    // Makes the edit copy visible to the audio thread (may wait for the grid lock).
    void PublishGrid() { grid.PublishGrid(); }
    // Writes an edit-copy cell, keeping it only while the grid stays free of loops.
    bool TrySetCell(int row, int slot, const ParameterSlot& cell) { return grid.TrySetCell(row, slot, cell); }

    TidewellEngine* engine;
    PatchGridCopies grid;
};
