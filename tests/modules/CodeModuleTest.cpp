/*
 * Checks a module that can sustain or hold notes and that also shows a skin file as an editable
 * tree, from which it builds program text. The fixture points the user data folder at a temporary
 * one, and a test writes its skin there before it creates the rig, because the tree is already
 * loaded when the rig stands. Note tests then feed input frames through Process; editor tests send
 * keys and clicks through painted frames and look at the tree. The wrappers at the top count the
 * programs started, so the save test can show that building the text starts none and changes no
 * file.
 */
#include "modules/notes/CodeModule.h"

#include "modules/notes/SustainModule.h"
#include "platform/UserDataFolder.h"
#include "tests/modules/NoteModuleRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ambrin {

// Every way of starting a program passes here, so a test can tell that none was started.
namespace {
// Atomic, since a program may be started from any thread.
std::atomic<int> processStarts{0};
template <class F>
F Next(const char* name)
{
    // RTLD_NEXT looks in the libraries loaded after this program, so it finds the C library's
    // function and not the wrapper of the same name below. F must match that function's signature
    // exactly.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

} // namespace ambrin

// C linkage gives the wrapper the C library's own symbol name, so the program's calls arrive here
// first.
extern "C" pid_t fork()
{
    ++ambrin::processStarts;
    return ambrin::Next<pid_t (*)()>("fork")();
}

extern "C" pid_t vfork()
{
    ++ambrin::processStarts;
    // Goes on to fork, not vfork: a vfork child runs on its parent's stack, and returning from
    // this wrapper in the child would destroy the frame the parent still has to return through. A
    // fork child has its own copy.
    return ambrin::Next<pid_t (*)()>("fork")();
}

extern "C" int execve(const char* path, char* const argv[], char* const envp[])
{
    // Counted before the call, because a successful execve does not return.
    ++ambrin::processStarts;
    return ambrin::Next<int (*)(const char*, char* const[], char* const[])>("execve")(path, argv, envp);
}

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    // Counted on its own, since the C library can spawn without passing through the fork or execve
    // wrappers.
    ++ambrin::processStarts;
    return ambrin::Next<int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                                char* const[], char* const[])>("posix_spawn")(pid, path, actions, attributes, argv,
                                                                              envp);
}

extern "C" int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                            const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    ++ambrin::processStarts;
    return ambrin::Next<int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                                char* const[], char* const[])>("posix_spawnp")(pid, file, actions, attributes, argv,
                                                                               envp);
}

namespace ambrin {

namespace {

namespace fs = std::filesystem;
using namespace ambrin::test;
using CodeRig = NoteModuleRig<CodeProcessor, CodeModule>;
constexpr int kRelease = CodeModule::kReleaseSlot;
constexpr int kSwitch = CodeModule::kSwitchSlot;

// Nine named entries, one row each in the editor; "Low" belongs to the row of filter. "cutoff"
// refers to a value outside its block, "wet" to a name inside a neighbouring block, and "flag" is
// an empty block, so that Save meets each of these cases.
constexpr const char* kSkinText = "main : {\n"
                                  "  gain : 3\n"
                                  "  filter : Low {\n"
                                  "    cutoff : gain\n"
                                  "    q : 2\n"
                                  "  }\n"
                                  "  mix : {\n"
                                  "    dry : 1\n"
                                  "    wet : q\n"
                                  "    flag : {}\n"
                                  "  }\n"
                                  "}\n";

class CodeModuleTest : public ::testing::Test
{
protected:
    CodeRig& Rig(const std::string& stateText = {}, bool withState = true)
    {
        // Destroys the rig of an earlier call before building the new one, so one test can go
        // through several states. A skin has to be written before this.
        rig.emplace(stateText, withState);
        return *rig;
    }
    void WriteSkin(const std::string& text)
    {
        const fs::path skin = fs::path(GetUserDataFolder("Skins")) / "BYOD" / "Zivoded.skin";
        // The temporary folder starts without these directories, and the file could not be created
        // in a missing one.
        fs::create_directories(skin.parent_path());
        writeFile(skin, text);
    }
    // One panel frame with the keys of the frame.
    void Frame(std::vector<Keys::KeyPress> keys = {}, InputSnapshot mouse = {})
    {
        // Keys take effect only while the panel is painted, so several keys in one call share one
        // frame. That matters wherever the selection changes.
        rig->processor->Paint(rig->area, mouse, keys, nullptr);
    }
    // A special key has a code and no character; a typed one has code 0 and its character.
    static Keys::KeyPress Key(std::int32_t code, std::int32_t character = 0) { return {code, 0, character}; }
    CodeTree& Tree() { return rig->module().tree; }
    std::string SelectedName() { return Tree().selected != nullptr ? Tree().selected->text : "(none)"; }
    // The files below the data home with their sizes and times.
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> Listing()
    {
        std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
        // Folders are listed too, with size 0 as they have no file size of their own. Their times
        // change when an entry is added or removed, so even a file created and deleted again would
        // show.
        for (const auto& entry : fs::recursive_directory_iterator(dataHome.path()))
            files[entry.path().string()] = {entry.is_regular_file() ? entry.file_size() : 0, entry.last_write_time()};
        return files;
    }

    // The order of these members matters: the variable needs the folder's path, and at the end the
    // rig goes first, while its data folder and the variable still exist.
    TemporaryFolder dataHome;
    ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    std::optional<CodeRig> rig;
};

TEST_F(CodeModuleTest, ANewModuleHoldsChordsWithItsSwitchOffAndWritesItsState)
{
    CodeRig& r = Rig({}, false);
    EXPECT_EQ(r.module().kind.load(), CodeModule::kHoldChord);
    EXPECT_FLOAT_EQ(r.Edit()[kRelease].GetValueField(), 0.7f);
    EXPECT_FLOAT_EQ(r.Edit()[kSwitch].GetValueField(), 0.0f);
    EXPECT_EQ(r.api.controlKinds[CodeRig::kHost][kSwitch], 4);
    EXPECT_EQ(r.processor->GetName(), "Code");
    const std::string saved = r.Saved();
    for (const char* line : {"kind : 1", "release : 0.70", "switch : 0.00"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << " in " << saved;
    const PanelStyle style = r.module().GetPanelStyle();
    EXPECT_EQ(style.width, 5.0f);
    EXPECT_EQ(style.panelKind, 3);

    // Numbers outside the kinds go to the nearest one, so 7 becomes 1 and -2 becomes 0. An
    // unreadable kind reads as 0, but a missing one keeps the default of 1.
    for (const auto& [text, kind] : std::vector<std::pair<std::string, int>>{
             {"kind : 0", 0}, {"kind : 7", 1}, {"kind : -2", 0}, {"kind : x", 0}, {"release : 0.5", 1}})
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(Rig(text).module().kind.load(), kind);
    }
    // Leaves its rig in place, and the next line reads the switch from the same one.
    EXPECT_FLOAT_EQ(Rig("release : 0.5\nswitch : 1").Edit()[kRelease].GetValueField(), 0.5f);
    EXPECT_FLOAT_EQ(rig->Edit()[kSwitch].GetValueField(), 1.0f);
}

TEST_F(CodeModuleTest, SwitchedOffNotesPassAsCopiesOfAtMostEightAndEndWithTheirInput)
{
    CodeRig& r = Rig();
    for (int i = 0; i < 10; ++i)
        r.in.Start(10 + i, 50.0f + static_cast<float>(i), 20.0f + static_cast<float>(i));
    TidewellFrame* out = r.Process();
    ASSERT_EQ(out, &r.module().outputFrame);
    // Ten notes start and eight are kept: 10 and 11, the first and softest, are left out.
    EXPECT_EQ(IdsOf(*out), (std::vector<std::int32_t>{12, 13, 14, 15, 16, 17, 18, 19}));
    // 29 is the highest pressure of the ten, taken as a share of 127.
    EXPECT_FLOAT_EQ(r.module().level.load(), 29.0f / 127.0f);
    r.in.Next();
    r.in.End(15);
    r.Process();
    // Seven remain: 10 and 11 still sound in the input, but neither moves into the place that 15
    // left.
    EXPECT_EQ(IdsOf(*out), (std::vector<std::int32_t>{12, 13, 14, 16, 17, 18, 19}));
}

TEST_F(CodeModuleTest, PianoTypeLetsAReleasedNoteDieAwayAtItsWholeNote)
{
    CodeRig& r = Rig("kind : 0\nswitch : 1");
    r.in.frame.frameMs = 5.0f;
    r.in.Start(1, 60.3f, 100.0f, 0.4f);
    r.Process();
    r.in.Next();
    r.in.End(1);
    // The pressure falls to a thousandth in 10000 * 0.7 * 0.7 = 4900 ms, or 980 frames of 5 ms,
    // which gives about 0.993 per frame.
    const float d = static_cast<float>(std::exp(-std::log(1000.0) * 5.0 / (10000.0 * 0.7f * 0.7f)));
    EXPECT_FLOAT_EQ(d, SustainModule::DecayFactor(5.0f, 0.7f));
    TidewellFrame* out = r.Process();
    ASSERT_EQ(out->noteCount, 1);
    // Once released, the note settles from 60.3 on its whole semitone.
    EXPECT_EQ(out->notes[0].pitchRing.Latest(), 60.0f);
    EXPECT_FLOAT_EQ(out->notes[0].levelRing.Latest(), 100.0f * d);
    EXPECT_FLOAT_EQ(out->notes[0].brightnessRing.Latest(), 0.4f * d);
    // Counts the frames in which the note still sounds, beginning with the one just processed. The
    // bound ends the loop should the note never die away.
    int frames = 1;
    while (r.Process()->noteCount == 1 && frames < 10000)
        ++frames;
    // Gone in the frame its pressure comes down to 1.0: 100 d^n <= 1.
    EXPECT_EQ(frames + 1, static_cast<int>(std::ceil(std::log(0.01) / std::log(static_cast<double>(d)))));

    // The knob shows only in this kind, reading 4.8s for the stored 0.7.
    r.Paint();
    ASSERT_NE(r.SpriteOf(r.module().slotTextures[kRelease]), nullptr);
    EXPECT_TRUE(r.module().slotTextures[kRelease]->HasText("RELEASE TIME"));
    EXPECT_TRUE(r.module().slotTextures[kRelease]->HasText("4.8s"));
    CodeRig& held = Rig("kind : 1\nswitch : 1");
    held.Paint();
    // The knob is not drawn at all when chords are held, since nothing dies away there.
    EXPECT_EQ(held.SpriteOf(held.module().slotTextures[kRelease]), nullptr);
    EXPECT_TRUE(FindText(held.module().wheelTexture, "HOLD CHORD").has_value());
}

TEST_F(CodeModuleTest, HoldChordKeepsReleasedNotesTakesNoNewOnesAndPlayedNotesFollow)
{
    // The switch starts off so that the three notes are taken: once it is on, new ones are
    // refused, as note 4 shows.
    CodeRig& r = Rig("kind : 1\nswitch : 0");
    r.in.Start(1, 60.4f, 80.0f, 0.3f);
    r.in.Start(2, 64.0f, 70.0f, 0.3f);
    r.in.Start(3, 67.0f, 1.0f, 0.3f);
    r.Process();
    r.Set(kSwitch, 1.0f);
    r.in.Next();
    r.in.End(1);
    r.in.End(3);
    r.in.Move(2, 64.5f, 60.0f, 0.2f);
    r.in.Start(4, 72.0f, 90.0f);
    TidewellFrame* out = r.Process();
    // 3 is released at pressure 1.0 and goes; 4 is not taken.
    ASSERT_EQ(IdsOf(*out), (std::vector<std::int32_t>{1, 2}));
    // Note 1 is held at its whole semitone, 60.4 becoming 60.0, with its last pressure. Note 2 is
    // still played, so it keeps its exact pitch of 64.5.
    EXPECT_EQ(out->notes[0].pitchRing.Latest(), 60.0f);
    EXPECT_EQ(out->notes[0].levelRing.Latest(), 80.0f);
    EXPECT_EQ(out->notes[1].pitchRing.Latest(), 64.5f);
    EXPECT_EQ(out->notes[1].levelRing.Latest(), 60.0f);
    // In contrast to the piano type, a held note loses no pressure, however long it is held.
    for (int frame = 0; frame < 200; ++frame)
        r.Process();
    ASSERT_EQ(IdsOf(*out), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(out->notes[0].levelRing.Latest(), 80.0f);
    // Switching off releases at once.
    r.in.Next();
    r.Set(kSwitch, 0.0f);
    r.Process();
    // Note 1 goes because only the switch kept it. Note 4 is still played in the input and stays
    // out even now.
    EXPECT_EQ(IdsOf(*out), (std::vector<std::int32_t>{2}));
}

TEST_F(CodeModuleTest, HoldingAllocatesNothingWithSixtyFourNotesChurning)
{
    for (const char* state : {"kind : 0\nswitch : 1", "kind : 1\nswitch : 1", "switch : 0"})
    {
        SCOPED_TRACE(state);
        CodeRig& r = Rig(state);
        NoteInputs frames[2];
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < TidewellFrame::kMaxNotes; ++i)
                frames[k].Start(100 * k + i + 1, 30.0f + static_cast<float>(i % 60));
        // One frame before counting, so anything allocated on first use is left out.
        r.processor->ProcessFrame(&frames[0].frame);
        AllocationCounter counter;
        for (int frame = 0; frame < 100; ++frame)
        {
            r.processor->ProcessFrame(&frames[frame % 2].frame);
            // The rig's own input has no notes, so every full frame is followed by one in which
            // all 64 are released. Depending on the state, they are held, die away or end.
            r.processor->ProcessFrame(&r.in.frame);
        }
        EXPECT_EQ(counter.count(), 0);
    }
}

TEST_F(CodeModuleTest, TheCursorStaysInsideItsColumnsAndRows)
{
    WriteSkin(kSkinText);
    Rig();
    // Ten presses more than there are columns to go. The cursor stops at 50, and the next frame
    // shows that the surplus is not stored: right does nothing, and two lefts give 48.
    for (int i = 0; i < 60; ++i)
        Frame({Key(Keys::kRight)});
    EXPECT_EQ(Tree().cursorColumn, 50);
    Frame({Key(Keys::kRight), Key(Keys::kLeft), Key(Keys::kLeft)});
    EXPECT_EQ(Tree().cursorColumn, 48);
    for (int i = 0; i < 60; ++i)
        Frame({Key(Keys::kLeft), Key(Keys::kUp)});
    EXPECT_EQ(Tree().cursorColumn, 0);
    EXPECT_EQ(Tree().cursorRow, 0);
    for (int i = 0; i < 100; ++i)
        Frame({Key(Keys::kDown)});
    // The rows go on far below the nine entries of the skin, so the cursor can stand where there
    // is nothing to select.
    EXPECT_EQ(Tree().cursorRow, 100);
}

TEST_F(CodeModuleTest, LettersRenameTheSelectedEntryAndReturnAndBackspaceAddAndRemoveEntries)
{
    WriteSkin(kSkinText);
    CodeRig& r = Rig();
    ASSERT_NE(Tree().root, nullptr);
    // The nine rows are the root and everything below it.
    EXPECT_EQ(Tree().layout.at(Tree().root.get()).rowSpan, 9);
    Frame();
    EXPECT_EQ(SelectedName(), "main");
    // Neither acts on the root.
    Frame({Key(Keys::kEnter), Key(Keys::kDelete)});
    EXPECT_EQ(Tree().root->count(), 3);

    // The selection follows the cursor only after the keys of the frame. So x overwrites the m of
    // "main" although the cursor has already moved down, and "gain" is selected afterwards.
    Frame({Key(Keys::kDown), Key(0, 'x')}); // still the root selected for this frame's keys
    EXPECT_EQ(Tree().root->text, "xain");
    EXPECT_EQ(Tree().cursorColumn, 1);
    // A child's name begins one column further in than its parent's, so "gain" fills columns 1 to
    // 4.
    EXPECT_EQ(SelectedName(), "gain");
    // Cursor on "gain" at column 1: past its end a letter appends, other keys do nothing.
    Frame({Key(Keys::kRight), Key(Keys::kRight), Key(Keys::kRight), Key(Keys::kRight)});
    // The cursor is at column 5, just behind the name. The capital, the digit and the space are
    // refused without moving it; s and y each append and step on, to column 7.
    Frame({Key(0, 'X'), Key(0, '1'), Key(0, ' '), Key(0, 's'), Key(0, 'y')});
    EXPECT_EQ(Tree().root->children[0]->text, "gainsy");
    EXPECT_EQ(Tree().cursorColumn, 7);
    Frame({Key(Keys::kRight), Key(0, 'z')});
    EXPECT_EQ(Tree().root->children[0]->text, "gainsy") << "beyond the name a letter does nothing";
    // Back from column 8 to 5, the fifth letter of "gainsy". Inside the name a letter overwrites,
    // so the s becomes p.
    Frame({Key(Keys::kLeft), Key(Keys::kLeft), Key(Keys::kLeft), Key(0, 'p')});
    EXPECT_EQ(Tree().root->children[0]->text, "gainpy");
    EXPECT_EQ(Tree().cursorColumn, 6);

    Frame({Key(Keys::kEnter)});
    ASSERT_EQ(Tree().root->count(), 4);
    // Return adds an entry after the selected one, with a placeholder name and a number as its
    // only child. That child takes no row of its own, so "filter" moves down just one, from 2 to
    // 3.
    const NotationNode& added = *Tree().root->children[1];
    EXPECT_EQ(added.text, "_");
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.children[0]->text, "_");
    EXPECT_EQ(added.children[0]->kind, NotationNode::kNumber);
    EXPECT_EQ(Tree().cursorRow, 2);
    EXPECT_EQ(Tree().layout.at(Tree().root->children[2].get()).row, 3);

    Frame({Key(Keys::kLeft), Key(Keys::kLeft), Key(Keys::kLeft), Key(Keys::kLeft), Key(Keys::kLeft)});
    EXPECT_EQ(Tree().cursorColumn, 1);
    EXPECT_EQ(SelectedName(), "_");
    // Two presses in one frame remove one entry only: "filter", which moves up into the free row,
    // must survive the second.
    Frame({Key(Keys::kDelete), Key(Keys::kDelete)});
    ASSERT_EQ(Tree().root->count(), 3);
    EXPECT_EQ(Tree().root->children[1]->text, "filter");
    EXPECT_EQ(Tree().layout.at(Tree().root->children[1].get()).row, 2);
    (void)r;
}

TEST_F(CodeModuleTest, SaveBuildsTheStackFunctionsAndTouchesNothing)
{
    WriteSkin(kSkinText);
    CodeRig& r = Rig();
    // A number is pushed as it is, and a block becomes a call with a function of its own, written
    // after the one that calls it. filter first calls Low, the name in front of its block. gain,
    // pushed just before filter is called, is read back as stack[-1], while q, which mix cannot
    // reach, is written by name. The functions follow one another without a line break.
    const std::string expected = "\nint main()\n{\n   O stack[1900];\n   main(stack);\n}\n"
                                 "O* main(O* stack) {\n"
                                 "    *stack++ = 3;\n"
                                 "    stack = filter(stack);\n"
                                 "    stack = mix(stack);\n"
                                 "    return stack;\n"
                                 "}"
                                 "O* filter(O* stack) {\n"
                                 "    stack = Low(stack);\n"
                                 "    *stack++ = stack[-1];\n"
                                 "    *stack++ = 2;\n"
                                 "    return stack;\n"
                                 "}"
                                 "O* mix(O* stack) {\n"
                                 "    *stack++ = 1;\n"
                                 "    *stack++ = q;\n"
                                 "    stack[-1] = flag;\n"
                                 "    return stack;\n"
                                 "}";
    EXPECT_EQ(r.module().Save(), expected);
    // The one-walk index of the positions answers as the walk per node does.
    const NamePositions positions = IndexNamePositions(*Tree().root);
    // Every node with a place on the panel is compared. One that the walk does not reach must be
    // absent from the index too, and then there is no position to compare.
    for (const auto& [node, place] : Tree().layout)
    {
        std::int32_t position = 0;
        const bool reached = CountNamePosition(*Tree().root, node, position);
        const auto indexed = positions.find(node);
        ASSERT_EQ(indexed != positions.end(), reached) << node->text;
        if (reached)
        {
            EXPECT_EQ(indexed->second, position) << node->text;
        }
    }

    // Taken after Save and before the click, so any difference comes from the click alone.
    const auto before = Listing();
    const int starts = processStarts.load();
    const float ex = r.area.x, ey = r.area.y + 0.11f * r.area.h, ew = r.area.w, eh = 0.66f * r.area.h;
    InputSnapshot click;
    // The point lies 40% across and 0.11 + 0.94 * 0.66 = 73% down the panel, cut to whole pixels.
    click.x = static_cast<std::int32_t>(ex + 0.4f * ew);
    click.y = static_cast<std::int32_t>(ey + 0.94f * eh);
    click.clicked = 1;
    Frame({}, click);
    EXPECT_EQ(Listing(), before);
    EXPECT_EQ(processStarts.load(), starts);
    // The built text is full of "stack", so its absence from the last log line shows that it was
    // not logged.
    EXPECT_TRUE(r.api.logLines.empty() || r.api.logLines.back().find("stack") == std::string::npos);
}

TEST_F(CodeModuleTest, AMissingOrBrokenSkinLeavesTheEditorEmptyAndTheArrowsWorking)
{
    // The empty text stands for no file at all and has to come first: the later cases leave a skin
    // in the folder.
    for (const char* text : {"", "}}}", "{ : ["})
    {
        SCOPED_TRACE(text);
        if (*text != '\0')
            WriteSkin(text);
        Rig();
        Frame({Key(Keys::kDown), Key(Keys::kRight), Key(Keys::kEnter), Key(Keys::kDelete), Key(0, 'a')});
        // Down and right still move the cursor by one each. Return, delete and the letter do
        // nothing to it; an accepted letter would have taken it to column 2.
        EXPECT_EQ(Tree().cursorRow, 1);
        EXPECT_EQ(Tree().cursorColumn, 1);
        // Whether a broken text gives a root is left open. Without one, Save must return nothing.
        if (Tree().root == nullptr)
        {
            EXPECT_TRUE(rig->module().Save().empty());
        }
    }
    // Nesting past the notation reader's bound reads as far as the bound.
    std::string deep;
    // None of these blocks is closed, so the reader meets both the depth and the sudden end of the
    // text, and Save must still find something to build from.
    for (int i = 0; i < 5000; ++i)
        deep += "a : {\n";
    WriteSkin(deep);
    Rig();
    Frame({Key(Keys::kDown)});
    EXPECT_FALSE(rig->module().Save().empty());
}

} // namespace

} // namespace ambrin
