// The recorder's state text and its recording file beside the patch.
#include "engine/api/ModuleAPI.h"
#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "formats/ByteBuffer.h"
#include "formats/FileTree.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "modules/control/NoteRecorder.h"
#include "modules/control/NoteRecordingReader.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace LiveTracks {

namespace {

// Rounds to the nearest whole code and saturates at both ends instead of wrapping. The negated
// test also sends NaN to 0. With the hundredfold scale of WriteRecording, a pitch of 69.25 is
// stored as 6925, and 655.35 is the highest value that fits.
std::uint16_t Code(double x) noexcept
{
    const double c = std::floor(x + 0.5);
    if (!(c > 0.0))
        return 0;
    return c >= 65535.0 ? 65535 : static_cast<std::uint16_t>(c);
}

// Whole decibels shifted up by 100: level 1 is 0 dB and gives 100, level 0.1 is -20 dB and gives
// 80. Zero and negative levels are kept away from the logarithm and give code 0, which
// RecordedLevel turns back into exact silence.
std::uint16_t LevelCode(float level) noexcept
{
    const double d = level > 0.0f ? std::max(20.0 * std::log10(static_cast<double>(level)), -100.0) : -100.0;
    return Code(d + 100.0);
}

// Low byte first. The shifts are done on the unsigned value, so negative numbers keep their bit
// pattern for Reader::Int.
void PutInt(std::vector<std::uint8_t>& out, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

// High byte first, unlike PutInt. Reader::CodeAt expects this order, so the two must change
// together.
void PutCode(std::vector<std::uint8_t>& out, std::uint16_t c)
{
    out.push_back(static_cast<std::uint8_t>(c >> 8));
    out.push_back(static_cast<std::uint8_t>(c & 0xff));
}

bool EndsWith(const std::string& s, const char* tail)
{
    const std::string t(tail);
    // The size test comes first, as the subtraction would wrap round for a string shorter than the
    // tail.
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Only a plain name of the patch's own tree, as the writer makes them.
bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

// The first child of that name wins, whereas the loop in LoadState acts on repeated entries one
// after another. The result points into the tree and lives no longer than it does.
const NotationNode* FindEntry(const NotationNode& tree, const char* name)
{
    for (const auto& c : tree.children)
        if (c->text == name)
            return c.get();
    return nullptr;
}

// Null unless the entry exists and holds exactly one value, so a missing entry and a malformed one
// are treated alike by LoadState.
const std::string* ValueText(const NotationNode* entry)
{
    if (entry == nullptr || entry->count() != 1)
        return nullptr;
    return &entry->child(0)->text;
}

bool IsCable(const ParameterSlot* row, int slot) noexcept
{
    return row != nullptr && row[slot].type == SlotType::Cable;
}

} // namespace

// Writes the layout ReadRecordingFile takes apart; any change here needs the same change there. A
// track of n frames takes 8 bytes of header and 26 n bytes of codes, from 13 arrays of two-byte
// values.
std::vector<std::uint8_t> LiveTracksModule::WriteRecording() const
{
    std::vector<std::uint8_t> out;
    out.reserve(64);
    PutInt(out, 1);
    const int count = TrackCount();
    PutInt(out, count);
    for (int t = 0; t < count; ++t)
    {
        const NoteTrack& track = Track(t);
        PutInt(out, track.start);
        PutInt(out, track.count);
        for (int i = 0; i < track.count; ++i)
            PutCode(out, Code(static_cast<double>(track.pitch[i]) * 100.0));
        for (int i = 0; i < track.count; ++i)
            PutCode(out, Code(static_cast<double>(track.amplitude[i]) * 100.0));
        // In memory the levels lie frame by frame, 12 to a frame; the file holds them harmonic by
        // harmonic. Harmonic 3 of frame 2 comes from index 2 * 12 + 3 = 27. Element 0 of each
        // frame is not written, and the reader sets it to 0.
        for (int h = 1; h <= kHarmonicCount; ++h)
            for (int i = 0; i < track.count; ++i)
                PutCode(out, LevelCode(track.levels[static_cast<std::size_t>(i) * 12 + static_cast<std::size_t>(h)]));
    }
    // Past the stored values the curves are written as zeros.
    for (const std::vector<float>* curve : {&curveA, &curveB})
    {
        PutInt(out, length);
        for (int i = 0; i < length; ++i)
        {
            // The count written is length even beyond kCurveLength, so a byte must follow for each
            // frame, or the reader would take the next curve's start from the wrong place. A value
            // of 0.5 is stored as 128.
            const float v = i < kCurveLength ? (*curve)[static_cast<std::size_t>(i)] : 0.0f;
            out.push_back(static_cast<std::uint8_t>(std::clamp(std::floor(v * 255.0f + 0.5f), 0.0f, 255.0f)));
        }
    }
    return out;
}

// Lets the file reader write straight into the module's own storage, without a copy in between.
// LoadState empties the old tracks before calling it.
bool LiveTracksModule::ReadRecording(const std::uint8_t* bytes, std::size_t size)
{
    // The module's arena and curves, as the reader's sink.
    struct ModuleSink final : RecordingSink
    {
        LiveTracksModule& module;
        explicit ModuleSink(LiveTracksModule& m) : module(m) {}
        bool AddTrack(std::int32_t start, std::int32_t n, float*& pitch, float*& amplitude, float*& levels) override
        {
            return module.AppendTrack(start, n, pitch, amplitude, levels);
        }
        float* Curve(int which) override { return (which == 0 ? module.curveA : module.curveB).data(); }
    };
    // The reader writes by the sink's constants into storage sized by the module's, so a
    // difference between them would put values in the wrong place or past the end. The build stops
    // instead.
    static_assert(RecordingSink::kHarmonics == kHarmonicCount);
    static_assert(RecordingSink::kCurveLength == kCurveLength);
    ModuleSink sink(*this);
    return ReadRecordingFile(bytes, size, sink);
}

// The settings go into the text and the notes into a file of their own, which the text then names.
// Without a tree or a buffer it returns before anything has been written.
bool LiveTracksModule::SaveState(StateTextOutput& output, FileTree* tree)
{
    if (tree == nullptr || output.buffer == nullptr)
        return false;
    ByteBuffer& buffer = *output.buffer;
    buffer.AppendIntLine("length : ", length);
    buffer.AppendIntLine("samplerate : ", savedSampleRate);
    buffer.AppendFloatLine("bpm : ", savedTempo);
    // The playback switch is always kept; a saved record value would start a recording on
    // load, so it is kept only as a cable.
    SaveSlotState(output, "playback", kPlaybackSlot);
    if (IsCable(editRow, kRecordSlot))
        SaveSlotState(output, "record", kRecordSlot);
    if (IsCable(editRow, kInputASlot))
        SaveSlotState(output, "inputA", kInputASlot);
    if (IsCable(editRow, kInputBSlot))
        SaveSlotState(output, "inputB", kInputBSlot);
    // An empty loop gets neither a file nor a notes line. The host index in the name, as in
    // "looper 3.bin", keeps recorders at different indices from overwriting each other's files.
    if (length > 0)
    {
        const std::string name = "looper " + std::to_string(api.GetHostIndex()) + ".bin";
        const std::vector<std::uint8_t> bytes = WriteRecording();
        // The line is added only after the file has been written, so the text does not name a file
        // whose writing failed.
        if (tree->WriteFile(name, bytes.data(), static_cast<std::int32_t>(bytes.size())))
            buffer.AppendQuotedLine("notes : ", name.c_str());
    }
    return true;
}

// Works in two passes: length, rate and tempo first, then the slots and notes in the order of the
// text. Transcribe sets the same three values from the audio file, so reading them from the text
// after it would overwrite its results.
bool LiveTracksModule::LoadState(const LoadData& data)
{
    const NotationNode* tree = data.stateTree;
    if (tree == nullptr)
        return false;
    if (const std::string* v = ValueText(FindEntry(*tree, "length")))
        length = NotationTextToInt(*v).value_or(0);
    if (const std::string* v = ValueText(FindEntry(*tree, "samplerate")))
        savedSampleRate = NotationTextToInt(*v).value_or(0);
    if (const std::string* v = ValueText(FindEntry(*tree, "bpm")))
    {
        const double bpm = NotationTextToDouble(*v);
        // A tempo that is not above zero becomes 10, as later beat calculations divide by a length
        // derived from it.
        savedTempo = bpm > 0.0 ? bpm : 10.0;
    }
    if (tree->children.empty())
        return true;
    for (const auto& child : tree->children)
    {
        const NotationNode* entry = child.get();
        if (entry->text == "playback")
            LoadSlotState(entry, kPlaybackSlot, ParameterSlot{});
        else if (entry->text == "record")
            LoadSlotState(entry, kRecordSlot, ParameterSlot{});
        else if (entry->text == "inputA")
            LoadSlotState(entry, kInputASlot, ParameterSlot{});
        else if (entry->text == "inputB")
            LoadSlotState(entry, kInputBSlot, ParameterSlot{});
        else if (entry->text == "notes")
        {
            const std::string* value = ValueText(entry);
            // The size test keeps a single quote mark from passing as both the opening and the
            // closing one.
            if (value == nullptr || value->size() < 2 || value->front() != '"' || value->back() != '"')
                continue;
            const std::string name = value->substr(1, value->size() - 2);
            // The ending picks the way: .bin holds finished tracks, while audio files go to
            // Transcribe, which resolves and checks their path itself. Names with other endings
            // are passed over.
            if (EndsWith(name, ".bin"))
            {
                if (data.fileTree == nullptr || !IsPlainFileName(name))
                    continue;
                ByteBuffer file;
                // ReadFile answers with a text that is empty on success. A failure is reported and
                // skipped before EmptyTracks is reached, so the present tracks stay and the
                // remaining entries still load.
                if (!data.fileTree->ReadFile(name, file).empty() || file.length() == 0)
                {
                    api.SetMessage("Cannot load file: " + name);
                    continue;
                }
                EmptyTracks(); // a load replaces the loop and gives its storage back
                // False comes from a version other than 1 or one that cannot be read. A file cut
                // short after that still counts as loaded, with what it held up to there.
                if (!ReadRecording(reinterpret_cast<const std::uint8_t*>(file.data()),
                                   static_cast<std::size_t>(std::max(0, file.length()))))
                    return false;
            }
            else if (EndsWith(name, ".wav") || EndsWith(name, ".aif") || EndsWith(name, ".caf") ||
                     EndsWith(name, ".mp3"))
                Transcribe(name);
        }
    }
    return true;
}

} // namespace LiveTracks

} // namespace ambrin
