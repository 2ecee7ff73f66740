#pragma once

#include "engine/api/ModuleAPI.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/View.h"

#include <string>
#include <vector>

namespace ambrin::test {

// What happened to the probe views of a test, in order: "close A", "delete A", "draw A".
struct ViewJournal
{
    std::vector<std::string> events;

    int Count(const std::string& event) const
    {
        int n = 0;
        for (const std::string& e : events)
            n += e == event ? 1 : 0;
        return n;
    }
};

// A view that writes its draws, closes and deletion into a journal and answers Draw with
// keepOpen.
class ProbeView : public View
{
public:
    ProbeView(ModuleAPI* owner, ViewJournal& journal_, std::string name_, int atlas = 1)
        : View(owner), journal(journal_), name(std::move(name_))
    {
        atlasIndex = atlas;
    }
    ~ProbeView() override { journal.events.push_back("delete " + name); }

    void OnClose() override { journal.events.push_back("close " + name); }
    bool CapturesInput() override { return captures; }
    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override
    {
        journal.events.push_back("draw " + name);
        lastParent = parent;
        lastInput = input;
        lastKeys = keys;
        if (takeClick && input.clicked != 0 && input.handled == 0)
            input.handled = 1;
        SpriteEntry s = parent;
        s.w = parent.w / 2;
        GetAPI()->AddSprite(s);
        return keepOpen;
    }

    ViewJournal& journal;
    std::string name;
    bool keepOpen = true;
    bool captures = true;
    bool takeClick = false;
    SpriteEntry lastParent;
    InputSnapshot lastInput;
    KeyPressList lastKeys;
};

} // namespace ambrin::test
