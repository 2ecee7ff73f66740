#pragma once

#include "engine/api/InterfaceServices.h"
#include "engine/player/ShellServices.h"
#include "tests/engine/FakeInterface.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/ui/ViewTestSupport.h"
#include "ui/MainComponent.h"
#include "ui/PageFactory.h"
#include "ui/SpriteServer.h"

#include <string>
#include <vector>

namespace ambrin::test {

// The engine's audio-file input: records the files it is given.
class FakeAudioInput : public ExternalAudioSystem
{
public:
    bool SetInputFile(const juce::String& path) override
    {
        files.push_back(path.toStdString());
        return true;
    }
    std::vector<std::string> files;
};

// Pages as probe views named by what was asked for; the roots stand in atlas 0.
class FakePages : public PageFactory
{
public:
    FakePages(ModuleAPI& main_, ViewJournal& journal_) : main(main_), journal(journal_) {}

    View* MakeRackPage() override { return Make("rack", 0); }
    View* MakeAgreementPage() override { return Make("agreement", 0); }
    View* MakePreferencesPage() override { return Make("preferences", 1); }
    View* MakePluginView(std::int32_t index, bool flag) override
    {
        return Make("plugin " + std::to_string(index) + (flag ? " true" : " false"), 1);
    }
    View* MakeAudioDevicesPage() override { return Make("audio devices", 1); }
    View* MakeFileSelector(const std::string& folder) override { return Make("files " + folder, 1); }

    ProbeView* Make(const std::string& name, int atlas)
    {
        made.push_back(new ProbeView(&main, journal, name, atlas));
        return made.back();
    }

    ModuleAPI& main;
    ViewJournal& journal;
    std::vector<ProbeView*> made; // not owned
};

// A sprite server that draws nothing: it runs the frames of the view system and records, per
// frame, the views shown and copies of their sprites, bottom view first.
class RecordingSpriteServer : public SpriteServer
{
public:
    struct Shown
    {
        View* view;
        bool repack;
        std::vector<SpriteEntry> sprites;
    };

    RecordingSpriteServer(MainComponent& main_, ModuleAPI& mainAPI_) : SpriteServer(main_, mainAPI_) {}

    void Frame(int width = 1000, int height = 700, bool formInput = true) { DrawFrame(width, height, formInput); }

    void Shutdown() override {}
    void SetSize(int, int) override {}
    float GetDisplayScale() override { return 1.0f; }
    float GetPixelSize() override { return 2.0f; }
    bool GetAtlasFlag(int) override { return false; }
    bool AtlasesWereReset() override { return false; }
    bool GetRenderStatistics(int*, int*, int*) override { return false; }

    std::vector<std::vector<Shown>> frames;

protected:
    void Present(const std::vector<FramedView>& views) override
    {
        std::vector<Shown> frame;
        for (const FramedView& v : views)
            frame.push_back({v.view, v.repack, v.view->GetSprites()});
        frames.push_back(std::move(frame));
    }
};

} // namespace ambrin::test
