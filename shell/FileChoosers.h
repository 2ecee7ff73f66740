#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

namespace ambrin {

// The file and folder choosers that commands show. The interface holds one launcher; tests
// put a scripted one in its place.
//
// Threads: message thread only, the completion included.
class FileChooserLauncher
{
public:
    // What a command asks for: the title, the first folder, the file pattern and the flags of
    // juce::FileBrowserComponent::FileChooserFlags.
    struct Request
    {
        juce::String title;
        juce::File start;
        juce::String pattern;
        int flags = 0;
    };

    // An open chooser. Destroying it closes the chooser without calling back.
    class Dialog
    {
    public:
        virtual ~Dialog() = default;
    };

    using Completion = std::function<void(const std::string& chosenPath)>;

    virtual ~FileChooserLauncher() = default;

    // Shows the chooser without blocking. chosen receives the full path of the first chosen
    // file or folder, empty when the user cancelled; it is not called once the dialog is gone.
    virtual std::unique_ptr<Dialog> Launch(const Request& request, Completion chosen) = 0;
};

// The operating system's native dialogs through the framework's file chooser (file packages
// are not opened as folders, no parent component).
std::shared_ptr<FileChooserLauncher> NativeFileChoosers();

} // namespace ambrin
