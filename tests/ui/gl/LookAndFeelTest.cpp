/*
 * Checks that the program's look-and-feel finds its typefaces in the embedded archive and that
 * text drawn with them really appears. The helpers render components into images off screen and
 * count pixels close to the expected text colour, so a face without glyphs fails even when its
 * lookup succeeded. The tests that create a look-and-feel skip without a display and do their work
 * on the harness's message thread. The archive's entry list is checked without either, since it
 * only reads memory.
 */
#include "tests/ui/gl/GLTestSupport.h"
#include "ui/ResourceArchive.h"
#include "ui/VLLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ambrin {

namespace {

using gltest::MessageThread;

juce::MemoryInputStream ArchiveStream()
{
    const auto bytes = EmbeddedResourceArchive();
    // The last argument makes the stream read the bytes in place, so they must outlive each stream
    // made from them.
    return juce::MemoryInputStream(bytes.data(), bytes.size(), false);
}

// Whether the face draws something for the text.
bool Draws(const juce::Typeface::Ptr& face, const juce::String& text)
{
    // The image starts fully transparent, so whatever alpha is found later was put there by the
    // text.
    juce::Image image(juce::Image::ARGB, 200, 60, true);
    {
        // The drawing context ends with this scope, before the pixels are read.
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

// Pixels of the area whose colour lies within 48 of the colour in every channel: the solid
// cores of text strokes in that colour.
int PixelsNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    // Clipping lets callers pass areas that reach past the picture: only the overlap is counted,
    // and an area wholly outside gives 0.
    const juce::Rectangle<int> inside = area.getIntersection(image.getBounds());
    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
        {
            // For a white colour a channel at 208 is 47 away and counts, while 207 is 48 away and
            // does not. Alpha is not compared.
            const juce::Colour c = image.getPixelAt(x, y);
            if (std::abs(c.getRed() - colour.getRed()) < 48 && std::abs(c.getGreen() - colour.getGreen()) < 48 &&
                std::abs(c.getBlue() - colour.getBlue()) < 48)
                ++n;
        }
    return n;
}

// The framework's text buttons inside a component, with their bounds relative to it.
void FindButtons(juce::Component& root, juce::Component& c,
                 std::vector<std::pair<juce::TextButton*, juce::Rectangle<int>>>& out)
{
    for (juce::Component* child : c.getChildren())
    {
        // The visibility test reads the button's own flag, so buttons are found in a component
        // that was never shown itself. The bounds are converted to the root's coordinates because
        // the snapshot is taken of the root.
        if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && button->isVisible())
            out.emplace_back(button, root.getLocalArea(child, child->getLocalBounds()));
        FindButtons(root, *child, out);
    }
}

// Whether every visible text button of the picture shows its label in its text colour.
void ExpectLabelledButtons(juce::Component& c, const juce::Image& image, const char* what)
{
    std::vector<std::pair<juce::TextButton*, juce::Rectangle<int>>> buttons;
    FindButtons(c, c, buttons);
    // Without this, a component in which no button was found would pass the loop below unchecked.
    ASSERT_FALSE(buttons.empty()) << what;
    for (const auto& [button, area] : buttons)
    {
        if (button->getButtonText().isEmpty())
            continue;
        // Two pixels are trimmed from each side to keep the button's outline out of the count. The
        // off colour applies because none of these buttons is toggled on.
        EXPECT_GT(PixelsNear(image, area.reduced(2), button->findColour(juce::TextButton::textColourOffId)), 12)
            << what << ": \"" << button->getButtonText() << "\" has no text pixels";
    }
}

// The program's look-and-feel made the framework's default, as the editor makes it, with the
// faces the framework resolved before forgotten.
class DefaultLook
{
public:
    // The archive reads from the stream without owning it, and the look-and-feel is given the
    // archive's address. The members are therefore declared in that order, which also destroys
    // them in reverse.
    DefaultLook() : stream(ArchiveStream()), archive(&stream, false), look(&archive)
    {
        juce::LookAndFeel::setDefaultLookAndFeel(&look);
        // Cleared after the new default is set, so that the next request for a face asks this
        // look-and-feel instead of reusing an earlier answer.
        juce::Typeface::clearTypefaceCache();
    }
    ~DefaultLook()
    {
        // The framework keeps only a pointer to the default, so it must be reset before the member
        // it points to is destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        juce::Typeface::clearTypefaceCache();
    }
    VLLookAndFeel& Look() { return look; }

private:
    juce::MemoryInputStream stream;
    juce::ZipFile archive;
    VLLookAndFeel look;
};

TEST(LookAndFeel, AsTheDefaultItDrawsTheFrameworksOwnButtonsMenusAlertsAndFileDialogsWithText)
{
    std::string why;
    if (!gltest::CanOpenGLDisplay(why))
        GTEST_SKIP() << why;
    MessageThread::Get().Run([] {
        // Declared first so that it is destroyed last, after the components below that draw with
        // it.
        DefaultLook installed;

        // The stand-alone window's Options button.
        juce::TextButton options("Options");
        options.setSize(90, 28);
        {
            // The holder does not own the button; it ends with this scope while the button lives
            // on.
            juce::Component holder;
            holder.setSize(90, 28);
            holder.addAndMakeVisible(options);
            ExpectLabelledButtons(holder, holder.createComponentSnapshot(holder.getLocalBounds()), "text button");
        }

        // Its menu, open on the screen.
        juce::PopupMenu menu;
        menu.addItem(1, "Audio/MIDI Settings...");
        menu.addItem(2, "Save current state...");
        // The menu's window is recognised as the desktop component whose index was not in use
        // before the menu opened.
        const int before = juce::Desktop::getInstance().getNumComponents();
        // The lambda occupies the message thread, so the menu must not wait for a choice; its
        // window can be examined straight after the call.
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({100, 100, 1, 1}));
        juce::Component* shown = nullptr;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (i >= before)
                shown = juce::Desktop::getInstance().getComponent(i);
        ASSERT_NE(shown, nullptr) << "the menu opens a window";
        const juce::Image items = shown->createComponentSnapshot(shown->getLocalBounds());
        const juce::Colour itemColour = installed.Look().findColour(juce::PopupMenu::textColourId);
        // With two items stacked in the menu, each half of the picture holds the text of one.
        EXPECT_GT(PixelsNear(items, items.getBounds().removeFromTop(items.getHeight() / 2), itemColour), 40)
            << "the first item shows its text";
        EXPECT_GT(PixelsNear(items, items.getBounds().removeFromBottom(items.getHeight() / 2), itemColour), 40)
            << "the second item shows its text";
        juce::PopupMenu::dismissAllActiveMenus();

        // An alert, as the framework's own dialogs show one.
        juce::AlertWindow alert("Audio device", "The audio device could not be opened.",
                                juce::MessageBoxIconType::NoIcon);
        alert.addButton("OK", 1);
        // The alert is never put on the desktop; the snapshot paints it directly into an image.
        const juce::Image box = alert.createComponentSnapshot(alert.getLocalBounds());
        ExpectLabelledButtons(alert, box, "alert window");
        // Inside its outline, above the button row.
        EXPECT_GT(PixelsNear(box, box.getBounds().reduced(6).removeFromTop(box.getHeight() / 2),
                             alert.findColour(juce::AlertWindow::textColourId)),
                  60)
            << "the alert's title and message show";

        // The folder chooser of the directories page: the framework's file dialog.
        juce::FileBrowserComponent browser(juce::FileBrowserComponent::openMode |
                                               juce::FileBrowserComponent::canSelectDirectories,
                                           juce::File::getSpecialLocation(juce::File::tempDirectory), nullptr, nullptr);
        // The dialog refers to the browser instead of owning it, so the browser is declared before
        // it.
        juce::FileChooserDialogBox dialog("Select a folder", {}, browser, false, juce::Colours::darkgrey);
        dialog.setSize(600, 400);
        const juce::Image chooser = dialog.createComponentSnapshot(dialog.getLocalBounds());
        ExpectLabelledButtons(dialog, chooser, "file chooser");
        // The title is looked for in the top 40 pixels only, so that text in the file list cannot
        // stand in for it.
        EXPECT_GT(PixelsNear(chooser, {0, 0, dialog.getWidth(), 40},
                             dialog.findColour(juce::FileChooserDialogBox::titleTextColourId)),
                  30)
            << "the chooser's title shows";
    });
}

TEST(ResourceArchive, HoldsExactlyTheFourTypefaceEntries)
{
    juce::MemoryInputStream stream = ArchiveStream();
    juce::ZipFile archive(&stream, false);
    std::vector<std::string> names;
    for (int i = 0; i < archive.getNumEntries(); ++i)
        names.push_back(archive.getEntry(i)->filename.toStdString());
    // Comparing whole vectors checks number, spelling and order, so an added, renamed or moved
    // entry fails.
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
        // The face that unknown names are compared with. Faces are compared by pointer, so the
        // look-and-feel has to return the same object for each fallback.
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
                // The face's own name is checked as well, so two entries swapped in the lookup
                // would be noticed.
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
        // Repeating 16 bytes 4000 times makes an entry of 64000 bytes, so it is refused for its
        // content and not for being empty.
        for (int i = 0; i < 4000; ++i)
            garbage.append("\x1f\x8b\x08not a typeface", 16);
        juce::ZipFile::Builder builder;
        // The builder takes over the stream, which holds its own copy of the block.
        builder.addEntry(new juce::MemoryInputStream(garbage, true), 9, "bebasneue.font", juce::Time());
        juce::MemoryBlock bytes;
        {
            // The scope ends the output stream before the block is read, because the block gets
            // its final size only then.
            juce::MemoryOutputStream out(bytes, false);
            ASSERT_TRUE(builder.writeToStream(out, nullptr));
        }
        juce::MemoryInputStream stream(bytes, false);
        juce::ZipFile archive(&stream, false);
        // Both kinds of failure give null: an entry with unusable content, and one that is absent.
        EXPECT_EQ(VLLookAndFeel::ReadTypeface(archive, "bebasneue.font"), nullptr);
        EXPECT_EQ(VLLookAndFeel::ReadTypeface(archive, "optima.font"), nullptr);

        VLLookAndFeel look(&archive);
        VLLookAndFeel none(nullptr);
        const juce::Typeface::Ptr fallback = look.getTypefaceForFont(juce::Font("other", 12.0f, 0));
        for (const char* name : {"bebas", "Optima", "Prosto-One", "Xolonium"})
        {
            EXPECT_EQ(look.getTypefaceForFont(juce::Font(name, 12.0f, 0)), fallback) << name;
            // A look-and-feel without an archive must still return some face. It is only checked
            // for null, since its fallback need not be the same object as the other's.
            EXPECT_NE(none.getTypefaceForFont(juce::Font(name, 12.0f, 0)), nullptr) << name;
        }
    });
}

} // namespace

} // namespace ambrin
