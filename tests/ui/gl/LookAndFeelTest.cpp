#include "tests/ui/gl/GLTestSupport.h"
#include "ui/ResourceArchive.h"
#include "ui/VLLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using gltest::MessageThread;

juce::MemoryInputStream ArchiveStream()
{
    const auto bytes = EmbeddedResourceArchive();
    return juce::MemoryInputStream(bytes.data(), bytes.size(), false);
}

// Whether the face draws something for the text.
bool Draws(const juce::Typeface::Ptr& face, const juce::String& text)
{
    juce::Image image(juce::Image::ARGB, 200, 60, true);
    {
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        g.setFont(juce::Font(face).withHeight(40.0f));
        g.drawText(text, image.getBounds(), juce::Justification::centred);
    }
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 128)
                return true;
    return false;
}

TEST(ResourceArchive, HoldsExactlyTheFourTypefaceEntries)
{
    juce::MemoryInputStream stream = ArchiveStream();
    juce::ZipFile archive(&stream, false);
    std::vector<std::string> names;
    for (int i = 0; i < archive.getNumEntries(); ++i)
        names.push_back(archive.getEntry(i)->filename.toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"bebasneue.font", "prosto-one.font", "xolonium.font", "optima.font"}));
}

TEST(LookAndFeel, TheProgramsNamesResolveToTheirEntriesAndEveryOtherNameToTheFallback)
{
    std::string why;
    if (!gltest::CanOpenGLDisplay(why))
        GTEST_SKIP() << why;
    MessageThread::Get().Run([] {
        juce::MemoryInputStream stream = ArchiveStream();
        juce::ZipFile archive(&stream, false);
        VLLookAndFeel look(&archive);
        const juce::Typeface::Ptr fallback = look.getTypefaceForFont(juce::Font("<Sans-Serif>", 12.0f, 0));
        ASSERT_NE(fallback, nullptr);
        const struct
        {
            const char* name;
            const char* face; // null: the fallback
        } cases[] = {
            {"bebas", "bebas"},     {"Optima", "Optima"}, {"Prosto-One", "Prosto-One"}, {"Xolonium", "Xolonium"},
            {"Bebas", nullptr},     {"optima", nullptr},  {"<Sans-Serif>", nullptr},    {"REDA", nullptr},
            {"Helvetica", nullptr}, {"", nullptr},
        };
        for (const auto& c : cases)
        {
            const juce::Typeface::Ptr face = look.getTypefaceForFont(juce::Font(c.name, 12.0f, 0));
            ASSERT_NE(face, nullptr) << c.name;
            if (c.face == nullptr)
                EXPECT_EQ(face, fallback) << c.name;
            else
            {
                EXPECT_EQ(face->getName(), c.face);
                EXPECT_NE(face, fallback) << c.name;
            }
            EXPECT_TRUE(Draws(face, "Ambrin 3")) << c.name;
        }
    });
}

TEST(LookAndFeel, AMissingOrUnreadableEntryGivesTheFallback)
{
    std::string why;
    if (!gltest::CanOpenGLDisplay(why))
        GTEST_SKIP() << why;
    MessageThread::Get().Run([] {
        // An archive whose bebas entry is not a typeface and which lacks the other three.
        juce::MemoryBlock garbage;
        for (int i = 0; i < 4000; ++i)
            garbage.append("\x1f\x8b\x08not a typeface", 16);
        juce::ZipFile::Builder builder;
        builder.addEntry(new juce::MemoryInputStream(garbage, true), 9, "bebasneue.font", juce::Time());
        juce::MemoryBlock bytes;
        {
            juce::MemoryOutputStream out(bytes, false);
            ASSERT_TRUE(builder.writeToStream(out, nullptr));
        }
        juce::MemoryInputStream stream(bytes, false);
        juce::ZipFile archive(&stream, false);
        EXPECT_EQ(VLLookAndFeel::ReadTypeface(archive, "bebasneue.font"), nullptr);
        EXPECT_EQ(VLLookAndFeel::ReadTypeface(archive, "optima.font"), nullptr);

        VLLookAndFeel look(&archive);
        VLLookAndFeel none(nullptr);
        const juce::Typeface::Ptr fallback = look.getTypefaceForFont(juce::Font("other", 12.0f, 0));
        for (const char* name : {"bebas", "Optima", "Prosto-One", "Xolonium"})
        {
            EXPECT_EQ(look.getTypefaceForFont(juce::Font(name, 12.0f, 0)), fallback) << name;
            EXPECT_NE(none.getTypefaceForFont(juce::Font(name, 12.0f, 0)), nullptr) << name;
        }
    });
}

} // namespace
