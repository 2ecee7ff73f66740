/*
 * Shows the system's file dialogs through JUCE. Launch wraps a request in a dialog object that
 * opens its juce::FileChooser on construction and owns it, so the caller keeps the dialog open by
 * holding the returned pointer.
 */
#include "shell/FileChoosers.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ambrin {

namespace {

class NativeDialog final : public FileChooserLauncher::Dialog
{
public:
    NativeDialog(const FileChooserLauncher::Request& r, FileChooserLauncher::Completion chosen)
        : chooser(r.title, r.start, r.pattern, true, false, nullptr)
    {
        chooser.launchAsync(r.flags, [chosen = std::move(chosen)](const juce::FileChooser& c) {
            const juce::File result = c.getResult();
            // JUCE reports a cancelled dialog as a default File; it is passed on as an empty path.
            chosen(result == juce::File() ? std::string() : result.getFullPathName().toStdString());
        });
    }

private:
    juce::FileChooser chooser;
};

class NativeLauncher final : public FileChooserLauncher
{
public:
    std::unique_ptr<Dialog> Launch(const Request& request, Completion chosen) override
    {
        return std::make_unique<NativeDialog>(request, std::move(chosen));
    }
};

} // namespace

std::shared_ptr<FileChooserLauncher> NativeFileChoosers() { return std::make_shared<NativeLauncher>(); }

} // namespace ambrin
