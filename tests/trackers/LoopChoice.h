#pragma once

// One of the trackers' wide-loop switches turned off while the object lives, when `portable`:
// the golden tests check every record on the wide loops and on the portable ones. A null
// switch (a build without wide loops) is left alone.

namespace ambrin::test {

class LoopChoice
{
public:
    LoopChoice(bool* flag_, bool portable) noexcept : flag(flag_)
    {
        if (flag == nullptr)
            return;
        wide = *flag;
        *flag = wide && !portable;
    }
    ~LoopChoice()
    {
        if (flag != nullptr)
            *flag = wide;
    }
    LoopChoice(const LoopChoice&) = delete;
    LoopChoice& operator=(const LoopChoice&) = delete;

private:
    bool* flag;
    bool wide = false;
};

} // namespace ambrin::test
