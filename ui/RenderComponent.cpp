#include "ui/RenderComponent.h"

#include "engine/api/ModuleAPI.h"
#include "ui/views/View.h"

#include <algorithm>

namespace ambrin {

namespace {

bool Contains(const std::vector<View*>& list, const View* view) noexcept
{
    return std::find(list.begin(), list.end(), view) != list.end();
}

// Takes every occurrence of view out of list; true when there was one.
bool EraseAll(std::vector<View*>& list, const View* view)
{
    const auto end = std::remove(list.begin(), list.end(), view);
    const bool found = end != list.end();
    list.erase(end, list.end());
    return found;
}

} // namespace

RenderComponent::RenderComponent(ModuleAPI* mainContext_) : mainContext(mainContext_) {}

RenderComponent::~RenderComponent()
{
    for (View* view : stack)
        View::Destroy(view);
    // Queued pushes are owned from the moment they were queued; they go with the stack.
    for (View* view : pendingPushes)
        View::Destroy(view);
}

View* RenderComponent::GetView(int index) const noexcept
{
    return static_cast<unsigned>(index) < stack.size() ? stack[static_cast<unsigned>(index)] : nullptr;
}

bool RenderComponent::OnStack(const View* view) const noexcept { return Contains(stack, view); }

void RenderComponent::RequestPush(View* view)
{
    if (view == nullptr || Contains(pendingPushes, view) || OnStack(view))
        return;
    pendingPushes.push_back(view);
}

void RenderComponent::RequestRemove(View* view)
{
    if (view == nullptr)
    {
        if (stack.size() < 2)
            return;
        view = stack.back();
    }
    if (Contains(pendingRemovals, view))
        return;
    view->OnClose();
    pendingRemovals.push_back(view);
}

void RenderComponent::RequestRemoveAll()
{
    for (View* view : stack)
    {
        if (Contains(pendingRemovals, view))
            continue;
        view->OnClose();
        pendingRemovals.push_back(view);
    }
}

void RenderComponent::ApplyPendingViewChanges()
{
    for (View* view : pendingRemovals)
    {
        // A view queued for removal while still a pending push leaves that list too, so it is
        // never deleted twice; a view the stack does not own is not deleted at all.
        const bool wasStacked = EraseAll(stack, view);
        const bool wasPending = EraseAll(pendingPushes, view);
        if (wasStacked || wasPending)
            View::Destroy(view);
    }
    pendingRemovals.clear();

    if (pendingPushes.empty())
        return;
    while (stack.size() + pendingPushes.size() > kMaxViews)
    {
        if (!stack.empty())
        {
            View::Destroy(stack.back());
            stack.pop_back();
        }
        else
        {
            View::Destroy(pendingPushes.front());
            pendingPushes.erase(pendingPushes.begin());
        }
    }
    stack.insert(stack.end(), pendingPushes.begin(), pendingPushes.end());
    pendingPushes.clear();
}

void RenderComponent::DestroyStack() noexcept
{
    for (View* view : stack)
    {
        EraseAll(pendingRemovals, view);
        View::Destroy(view);
    }
    stack.clear();
}

HostSettings* RenderComponent::GetStyle()
{
    // The default depth's style; a caller may change it, as the interface's own record.
    static HostSettings defaults;
    return &defaults;
}

} // namespace ambrin
