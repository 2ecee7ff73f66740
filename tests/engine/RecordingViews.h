#pragma once

// A view stack for panel tests: keeps the views panels push (and owns them) and the kinds of
// view they asked the stack to create.
#include "ui/views/RenderLoop.h"
#include "ui/views/View.h"

#include <cstdint>
#include <vector>

namespace ambrin::test {

class RecordingViews : public RenderLoop
{
public:
    ~RecordingViews() override
    {
        for (View* v : pushed)
            View::Destroy(v);
    }
    void RequestPush(View* view) override
    {
        if (view != nullptr)
            pushed.push_back(view);
    }
    View* CreateView(std::int32_t type, std::int32_t) override
    {
        created.push_back(type);
        return nullptr;
    }
    std::vector<View*> pushed;
    std::vector<int> created;
};

} // namespace ambrin::test
