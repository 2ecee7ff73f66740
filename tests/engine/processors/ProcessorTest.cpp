/*
 * Checks what a processor inherits when it overrides only what it must, and what the effect and
 * actor bases add to that. Small concrete classes supply the required overrides. TestProcessor
 * keeps its parameters and description in public fields, so a test sets those first and then calls
 * inherited methods that read them back through the overrides. Several output arguments are filled
 * beforehand with values the defaults would not produce, which tells a real answer from an
 * untouched argument.
 */
#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/StateTextOutput.h"
#include "engine/player/TidewellActor.h"
#include "engine/processors/Effect.h"
#include "engine/processors/PluginDisplayName.h"
#include "render/SpriteEntry.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace ambrin {

namespace {

// The least a concrete processor must supply; everything else is the default under test.
class TestProcessor : public JUCEVSTHostProcessor
{
public:
    // Runs parallel to values. GetNumParameters counts values alone and the getters do not check
    // the index, so names must be at least as long as values.
    std::vector<juce::String> names;
    std::vector<double> values;
    juce::String format = "Built-in";
    juce::String identifier = "7";

    juce::String GetName() override { return "Test"; }
    int GetNumPrograms() override { return 3; }
    juce::String GetProgramName(int index) override { return "P" + juce::String(index); }
    void SetProgram(int) override {}
    int GetNumParameters() override { return static_cast<int>(values.size()); }
    juce::String GetParameterName(int index) override { return names[static_cast<std::size_t>(index)]; }
    double GetParameter(int index) override { return values[static_cast<std::size_t>(index)]; }
    void SetParameter(int index, double value) override { values[static_cast<std::size_t>(index)] = value; }
    void SetStateChunk(const void*, int) override {}
    int GetNumInputs() override { return 1; }
    int GetNumOutputs() override { return 1; }
    void GetStateChunk(juce::MemoryBlock&) override {}
    void FillDescription(juce::PluginDescription& d) override
    {
        d.name = "Test";
        d.pluginFormatName = format;
        d.fileOrIdentifier = identifier;
    }

    // Replaces both vectors at the same length, which keeps names and values in step; each
    // parameter is called "p" and starts at 0.
    void WithParameters(int n)
    {
        names.assign(static_cast<std::size_t>(n), "p");
        values.assign(static_cast<std::size_t>(n), 0.0);
    }
};

// Programs and parameters of a processor that has none.
template <typename Base>
class WithoutParameters : public Base
{
public:
    using Base::Base;
    int GetNumPrograms() override { return 0; }
    juce::String GetProgramName(int) override { return {}; }
    void SetProgram(int) override {}
    int GetNumParameters() override { return 0; }
    juce::String GetParameterName(int) override { return {}; }
    double GetParameter(int) override { return 0.0; }
    void SetParameter(int, double) override {}
};

class TestEffect : public WithoutParameters<Effect>
{
public:
    using WithoutParameters::WithoutParameters;
    void SetStateChunk(const void*, int) override {}
    void GetStateChunk(juce::MemoryBlock&) override {}
};

class TestActor : public WithoutParameters<TidewellActor>
{
public:
    juce::String GetName() override { return "actor"; }
};

// Walks the defaults on a processor without parameters. The calls share one object, and order
// matters for prepared: it is checked as false first and as true only after SetSampleRate at the
// end.
TEST(Processor, DefaultOperations)
{
    TestProcessor p;
    EXPECT_EQ(p.typeCode, 0);
    EXPECT_FALSE(p.prepared);
    EXPECT_EQ(p.GetVendor(), "");
    EXPECT_EQ(p.GetCurrentProgramName(), "Default");
    EXPECT_EQ(p.LoadResource("/some/file.wav"), "Invalid resource loaded");
    EXPECT_EQ(p.GetParameterLabel(0), "");
    EXPECT_TRUE(p.ReservedFlagA());
    EXPECT_TRUE(p.ReservedFlagB());
    for (int q : {p.ReservedQueryA(), p.ReservedQueryB(), p.ReservedQueryC(), p.ReservedQueryD(), p.ReservedQueryE(),
                  p.ReservedQueryF(), p.ReservedQueryG(), p.ReservedQueryH(), p.ReservedQueryI()})
        EXPECT_EQ(q, 0);
    EXPECT_EQ(p.ReservedPointerA(), nullptr);
    EXPECT_EQ(p.CreateEditor(), nullptr);
    EXPECT_EQ(p.GetParameterGroup(), nullptr);

    juce::StringArray programs{"existing"};
    p.GetProgramNames(programs);
    EXPECT_EQ(programs, juce::StringArray({"existing", "P0", "P1", "P2"}));

    // Each output starts at a value other than the expected one, so a default that left an
    // argument alone would fail here.
    double min = -1, max = -1, step = -1;
    bool discrete = true;
    p.GetParameterRange(0, min, max, step, discrete);
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, 1.0);
    EXPECT_EQ(step, 0.01);
    EXPECT_FALSE(discrete);

    std::vector<NamedValue> named;
    EXPECT_FALSE(p.GetNamedValues(0, named));
    EXPECT_TRUE(named.empty());

    ControllerChangeList controllers;
    EXPECT_EQ(p.Process(nullptr, nullptr, -1, controllers, nullptr, 48000), -1);
    StateTextOutput output;
    EXPECT_FALSE(p.SaveState(output, nullptr));
    EXPECT_FALSE(p.LoadState(LoadData{}));
    EXPECT_FALSE(p.IsBypassed());
    EXPECT_FALSE(p.UsesEngineParameters());
    EngineParameters parameters;
    EXPECT_FALSE(p.FillEngineParameters(parameters));

    TidewellFrame frame;
    EXPECT_EQ(p.ProcessFrame(&frame), &frame);
    EXPECT_EQ(p.ProcessAudio(nullptr, &frame), nullptr);

    const SpriteEntry area;
    InputSnapshot input;
    p.Paint(area, input, KeyPressList{}, nullptr);
    EXPECT_FALSE(p.HandleInput(area, input, nullptr));
    float r = -1, g = -1, b = -1;
    EXPECT_FALSE(p.GetColour(0, r, g, b));

    p.SetSampleRate(48000, 256);
    EXPECT_TRUE(p.prepared);
}

// Values of 0 or more in a layout are parameter indexes, negative ones mark the gaps. With 5
// parameters in 2 columns, a column takes 5 / 2 rounded up = 3, so -1 separates 0, 1 and 2, -2
// starts the next column, and -1 separates 3 and 4. In these rows a column left without a
// parameter adds a closing -1: one for 3 parameters in 4 columns, four for none in 4.
TEST(Processor, DefaultParameterLayout)
{
    struct Case
    {
        int parameters;
        int columns;
        std::vector<int> layout;
    };
    const Case cases[] = {
        {0, 4, {-1, -1, -1, -1}},
        {5, 2, {0, -1, 1, -1, 2, -2, 3, -1, 4}},
        {3, 4, {0, -2, 1, -2, 2, -1}},
        {8, 4, {0, -1, 1, -2, 2, -1, 3, -2, 4, -1, 5, -2, 6, -1, 7}},
        {1, 1, {0}},
        {3, 0, {0, -1, 1, -1, 2}}, // no columns: one group, never a division by zero
        {2, -3, {0, -1, 1}},
    };
    for (const Case& c : cases)
    {
        TestProcessor p;
        p.WithParameters(c.parameters);
        // The 99 put in beforehand must stay in front, because the layout is added to the caller's
        // vector and does not replace it.
        std::vector<int> layout{99};
        p.GetParameterLayout(c.columns, layout);
        std::vector<int> expected{99};
        expected.insert(expected.end(), c.layout.begin(), c.layout.end());
        EXPECT_EQ(layout, expected) << c.parameters << " parameters, " << c.columns << " columns";
    }
}

TEST(Processor, ParameterTextsNamesAndChecksum)
{
    TestProcessor p;
    p.names = {"Gain", "", "Mix"};
    p.values = {0.5, 0.25, -1.0};
    EXPECT_EQ(p.GetParameterText(0), "0.500000");
    EXPECT_EQ(p.GetParameterText(2), "-1.000000");
    // The replacement is made only in the list: GetParameterName still returns the empty name,
    // while GetParameterNames puts "Unnamed" in its place.
    EXPECT_EQ(p.GetParameterName(1), "");
    juce::StringArray names;
    p.GetParameterNames(names);
    EXPECT_EQ(names, juce::StringArray({"Gain", "Unnamed", "Mix"}));
    // The sum starts at 1, not 0: 1 + 0.5 + 0.25 - 1 = 0.75. That is also why a processor without
    // parameters yields exactly 1.0 below.
    EXPECT_DOUBLE_EQ(p.GetParameterChecksum(), 1.0 + 0.5 + 0.25 - 1.0);

    TestProcessor none;
    juce::StringArray noNames;
    none.GetParameterNames(noNames);
    EXPECT_TRUE(noNames.isEmpty());
    EXPECT_EQ(none.GetParameterChecksum(), 1.0);
}

// Width and page count are both the parameter count divided by the column size, rounded up: 5 / 2
// gives 3, 8 / 4 gives 2. They part when there are no parameters: the width is then 2, while the
// page count is the given size, even 0.
TEST(Processor, PanelStyleAndPagesFollowTheParameterCount)
{
    struct Case
    {
        int parameters;
        int perColumn;
        float width;
        int pages;
    };
    const Case cases[] = {
        {0, 4, 2.0f, 4}, // no parameters: width 2, the page size itself
        {0, 0, 2.0f, 0}, {5, 2, 3.0f, 3}, {8, 4, 2.0f, 2}, {5, 0, 5.0f, 5}, // a size below 1 counts as 1
    };
    for (const Case& c : cases)
    {
        TestProcessor p;
        p.WithParameters(c.parameters);
        const PanelStyle style = p.GetPanelStyle(3, c.perColumn);
        EXPECT_EQ(style.width, c.width) << c.parameters << "/" << c.perColumn;
        EXPECT_EQ(style.extra, 0);
        EXPECT_EQ(style.colour, 0xff000000u);
        EXPECT_EQ(style.panelKind, 0);
        EXPECT_EQ(p.GetNumPages(c.perColumn), c.pages) << c.parameters << "/" << c.perColumn;
    }
}

// The format name decides and is matched with its case, so "vst3" gets no suffix. Built-in shows
// its identifier, but only if that consists of digits and underscores. The empty identifier has no
// character that breaks this, hence "Name ()", while the space in "10 0" and the letter in "10a"
// drop the suffix.
TEST(Processor, DisplayNamesByFormat)
{
    struct Case
    {
        const char* format;
        const char* identifier;
        const char* shown;
    };
    const Case cases[] = {
        {"VST", "x", "Name (VST)"},
        {"VST3", "x", "Name (VST3)"},
        {"AudioUnit", "x", "Name"},
        {"SFZ", "x", "Name (SFZ)"},
        {"Built-in", "100", "Name (100)"},
        {"Built-in", "1_2", "Name (1_2)"},
        {"Built-in", "", "Name ()"},
        {"Built-in", "10 0", "Name"},
        {"Built-in", "10a", "Name"},
        {"NHX", "100", "Name"},
        {"vst3", "x", "Name"},
        {"", "", "Name"},
    };
    for (const Case& c : cases)
    {
        juce::PluginDescription d;
        d.name = "Name";
        d.pluginFormatName = c.format;
        d.fileOrIdentifier = c.identifier;
        EXPECT_EQ(PluginDisplayName(d), c.shown) << c.format << " / " << c.identifier;
    }

    TestProcessor p;
    p.identifier = "100";
    EXPECT_EQ(p.GetDisplayName(), "Test (100)");
}

TEST(Processor, EffectDescribesABuiltInEffect)
{
    TestEffect effect("Delay", "Stereo delay");
    EXPECT_EQ(effect.typeCode, 20);
    EXPECT_EQ(effect.GetName(), "Delay");
    EXPECT_EQ(effect.GetNumInputs(), 2);
    EXPECT_EQ(effect.GetNumOutputs(), 2);

    juce::PluginDescription d;
    effect.FillDescription(d);
    EXPECT_EQ(d.name, "Delay");
    EXPECT_EQ(d.descriptiveName, "Stereo delay");
    EXPECT_EQ(d.pluginFormatName, "Built-in");
    EXPECT_EQ(d.category, "Effects");
    EXPECT_EQ(d.manufacturerName, "Quenby");
    EXPECT_EQ(d.version, "1.0");
    EXPECT_EQ(d.fileOrIdentifier, "Delay");
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 2);
    EXPECT_EQ(d.numOutputChannels, 2);
    EXPECT_FALSE(d.hasSharedContainer);
    EXPECT_EQ(d.lastFileModTime.getYear(), 2015);
    EXPECT_EQ(d.lastFileModTime.getMonth(), 1); // February
    EXPECT_EQ(d.lastFileModTime.getDayOfMonth(), 1);
    EXPECT_EQ(d.lastFileModTime.getHours(), 1);
    EXPECT_EQ(d.lastFileModTime.getMinutes(), 1);
    EXPECT_EQ(d.lastFileModTime.getSeconds(), 0);
    // The fixed count of milliseconds stands for 2015-02-01 01:01:00 UTC. The getters above answer
    // in local time, so the two agree only in a zone without an offset; hence the look at TZ.
    if (const char* tz = std::getenv("TZ"); tz != nullptr && juce::String(tz) == "UTC")
    {
        EXPECT_EQ(d.lastFileModTime.toMilliseconds(), 1422752460000);
    }

    EXPECT_EQ(effect.GetDisplayName(), "Delay"); // a name with letters is no numeric identifier
    // The first constructor argument serves as name and as identifier. Made of digits, it passes
    // the rule for built-in identifiers and appears again in brackets.
    TestEffect numbered("100", "");
    EXPECT_EQ(numbered.GetDisplayName(), "100 (100)");
}

// An actor reports no channels, where an effect reports two each way. With no parameters, its 2
// columns give two -1 entries.
TEST(Processor, ActorsKeepTheSharedDefaults)
{
    TestActor actor;
    EXPECT_EQ(actor.GetCurrentProgramName(), "Default");
    EXPECT_EQ(actor.LoadResource("x"), "Invalid resource loaded");
    EXPECT_TRUE(actor.ReservedFlagA());
    ControllerChangeList controllers;
    EXPECT_EQ(actor.Process(nullptr, nullptr, -1, controllers, nullptr, 44100), -1);
    std::vector<int> layout;
    actor.GetParameterLayout(2, layout);
    EXPECT_EQ(layout, (std::vector<int>{-1, -1}));
    EXPECT_EQ(actor.GetNumInputs(), 0);
    EXPECT_EQ(actor.GetNumOutputs(), 0);
}

} // namespace

} // namespace ambrin
