#pragma once

// A file-chooser launcher that shows nothing: it keeps each request and lets the test answer
// it as the user would.

#include "shell/FileChoosers.h"

#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace shelltest {

class ScriptedChoosers final : public FileChooserLauncher
{
public:
    struct Shown
    {
        Request request;
        Completion chosen;
        std::shared_ptr<bool> open;
    };

    std::unique_ptr<Dialog> Launch(const Request& request, Completion chosen) override
    {
        auto open = std::make_shared<bool>(true);
        shown.push_back({request, std::move(chosen), open});
        return std::make_unique<ScriptedDialog>(open);
    }

    // Answers the chooser shown last with a path (empty: cancelled); false when it is closed.
    bool Answer(const std::string& path)
    {
        if (shown.empty() || !*shown.back().open)
            return false;
        *shown.back().open = false;
        shown.back().chosen(path);
        return true;
    }

    bool LastIsOpen() const { return !shown.empty() && *shown.back().open; }

    std::vector<Shown> shown;

private:
    class ScriptedDialog final : public Dialog
    {
    public:
        explicit ScriptedDialog(std::shared_ptr<bool> flag) : open(std::move(flag)) {}
        ~ScriptedDialog() override { *open = false; }

    private:
        std::shared_ptr<bool> open;
    };
};

} // namespace shelltest

} // namespace ambrin
