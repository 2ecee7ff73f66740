#pragma once

#include "ui/views/RenderLoop.h"

#include <cstdint>
#include <vector>

namespace ambrin {

class ModuleAPI;
class View;
struct HostSettings;

// The view stack: a root view (the rack page, or the agreement page before the agreement is
// accepted) and at most one page above it. Views never change the stack directly; they queue
// pushes and removals, and the sprite server applies the queued changes once per frame, after
// every view of the frame has been framed (ApplyPendingViewChanges). The stack owns its views
// and its pending pushes and deletes them through View::Destroy.
//
// Invariant after every frame: at most two views on the stack, none of them twice.
//
// Everything runs on the sprite server's thread; the lists carry no lock.
class RenderComponent : public RenderLoop
{
public:
    static constexpr int kMaxViews = 2;

    // mainContext: the interface's main module API, not owned.
    explicit RenderComponent(ModuleAPI* mainContext);
    // Deletes every stacked view, bottom first, then the pending pushes.
    ~RenderComponent() override;
    RenderComponent(const RenderComponent&) = delete;
    RenderComponent& operator=(const RenderComponent&) = delete;

    int GetStackSize() const noexcept { return static_cast<int>(stack.size()); }
    int GetPendingPushCount() const noexcept { return static_cast<int>(pendingPushes.size()); }
    int GetPendingRemovalCount() const noexcept { return static_cast<int>(pendingRemovals.size()); }
    // The view at index (0 = bottom); null for an index outside the stack.
    View* GetView(int index) const noexcept;

    std::int32_t GetFrameCount() override { return frameCounter; }
    // Called by the sprite server after each frame it has drawn.
    void CountFrame() noexcept { ++frameCounter; }

    // Queues the view for the top of the stack from the next frame on. Ignores null, a view
    // already queued and a view already on the stack.
    void RequestPush(View* view) override;
    // Queues the view's removal and calls its OnClose, once per view. Null means the top view,
    // but only while the stack holds two or more.
    void RequestRemove(View* view);
    // Queues the removal of every stacked view not yet queued, bottom first.
    void RequestRemoveAll();
    // Deletes the views queued for removal, trims the stack from the top (without OnClose)
    // so that it and the pending pushes hold at most two views, then appends the pushes in
    // the order they were queued.
    void ApplyPendingViewChanges();

    // The editor records mouse input only while this is true.
    virtual bool AcceptsMouseInput() { return true; }

    // The frame entry; the main component forms the frame's input and keeps a root view.
    virtual void BeginFrame(int width, int height, bool formInput, bool rebuild) {}

    // The display style that painters read; the base answers the default depth's record.
    virtual HostSettings* GetStyle();
    virtual void SetStyle(const HostSettings& style) {}

protected:
    // Takes every stacked view off the stack and deletes it, without OnClose.
    void DestroyStack() noexcept;

    ModuleAPI* mainContext; // not owned

private:
    bool OnStack(const View* view) const noexcept;

    std::vector<View*> stack; // bottom first
    std::vector<View*> pendingPushes;
    std::vector<View*> pendingRemovals;
    std::int32_t frameCounter = 0;
};

} // namespace ambrin
