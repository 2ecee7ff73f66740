/*
 * Retunes note frames to a Scala scale and keyboard mapping, and moves that tuning in from files
 * and in and out of saved state. Imports and state loads hand parsed data to the tuning object,
 * which publishes a key table; ProcessFrame and DrawBars read that table through a Reader. Output
 * notes have ids of their own, and the pairing map links each to the input note it follows from
 * frame to frame. Within a frame, held notes are updated first, ended ones are removed next, and
 * starts come last so that they can use the freed room.
 */
#include "modules/notes/MicrotonalModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "modules/notes/NoteCopies.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ambrin {

namespace {

// Bounds the stored count to the array, so that loops and append positions built on it cannot
// index outside notes.
int ValidCount(const TidewellFrame& f) noexcept { return std::clamp(f.noteCount, 0, TidewellFrame::kMaxNotes); }

bool InNewNoteRange(std::int32_t note) noexcept
{
    return note >= TidewellFrame::kLowestNewNote && note <= TidewellFrame::kHighestNewNote;
}

// Rounds to the nearest key with halves going up: 60.4 gives 60 and 60.5 gives 61.
std::int32_t KeyOfPitch(float p) noexcept
{
    const float k = std::floor(p + 0.5f);
    // Written as a negated range so that NaN, which fails both comparisons, is caught too. The
    // bound keeps the cast to an integer defined.
    if (!(k > -1.0e6f && k < 1.0e6f))
        return Tunings::kLowestKey;
    return static_cast<std::int32_t>(k);
}

// Only s is lowered before comparing, so suffix must be given in lower case.
bool EndsWithNoCase(const std::string& s, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    if (s.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i])
            return false;
    return true;
}

float CentsOfText(const std::string& text)
{
    float v = 0.0f;
    const char* b = text.data();
    const char* e = b + text.size();
    // from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over.
    if (b != e && *b == '+')
        ++b;
    auto r = std::from_chars(b, e, v);
    // Text that does not start with a number, and values that overflow or are not finite, count as
    // 0 cents. Anything after a valid number is ignored.
    return r.ec == std::errc() && std::isfinite(v) ? v : 0.0f;
}

} // namespace

// Appends exactly one value to each ring and raises the age once, so it must run once per note and
// frame. Only the pitch comes from the caller; the rest is taken from the input note.
void FollowRetuned(NoteRecord& out, const NoteRecord& in, float pitch) noexcept
{
    out.pitchRing.Append(pitch);
    out.levelRing.Append(NewestPressure(in));
    out.brightnessRing.Append(in.brightnessRing.Latest());
    ++out.age;
    std::memcpy(out.harmonics, in.harmonics, sizeof out.harmonics);
}

void StartRetuned(TidewellFrame& output, NoteIdMap& pairing, std::int32_t id, std::int32_t d, const NoteRecord& q,
                  float strike, float pitch) noexcept
{
    const int n = ValidCount(output);
    NoteRecord& r = output.notes[n];
    r = NoteRecord::Prefilled(id, static_cast<float>(d), strike);
    r.flag = q.flag;
    // FollowRetuned below raises this to 1, the age of a note in its first frame.
    r.age = 0;
    output.noteCount = n + 1;
    pairing.Assign(id, q.id);
    FollowRetuned(r, q, pitch);
}

MicrotonalModule::MicrotonalModule(ModuleAPI& api_) : TidewellModule(api_, 2) { barTexture = api.NewTexture(1); }

// A scale file replaces only the scale and a mapping file only the mapping; the tuning rebuilds
// from the new half and the half it kept. Read errors and refusals by the tuning share one exit,
// which logs the detail, returns a short text and leaves the active flag as it was.
std::string MicrotonalModule::LoadResource(const std::string& path)
{
    std::string error;
    if (EndsWithNoCase(path, ".scl"))
    {
        Tunings::Scale s;
        error = Tunings::ReadScaleFile(path, s);
        if (error.empty())
            error = tuning.AdoptScale(s);
    }
    else if (EndsWithNoCase(path, ".kbm"))
    {
        Tunings::KeyboardMapping m;
        error = Tunings::ReadMappingFile(path, m);
        if (error.empty())
            error = tuning.AdoptMapping(m);
    }
    else
        return "Wrong file format";
    if (!error.empty())
    {
        api.LogString("Tuning file " + path + ": " + error, true);
        return "Error loading tuning file";
    }
    active.store(true, std::memory_order_release);
    return {};
}

bool MicrotonalModule::LoadState(const LoadData& data)
{
    const NotationNode* tree = data.stateTree;
    Tunings::Scale s;
    s.name = "empty scale";
    Tunings::KeyboardMapping m = Tunings::DefaultMapping();
    if (tree != nullptr && !tree->children.empty())
    {
        for (const auto& entry : tree->children)
        {
            // Tones are taken in tree order; the number in their name is not used. Entries without
            // exactly one child, and those beyond kMaxTones, are passed over.
            if (entry == nullptr || entry->text.rfind("cents ", 0) != 0 || entry->children.size() != 1 ||
                entry->children[0] == nullptr || static_cast<int>(s.tones.size()) >= Tunings::kMaxTones)
                continue;
            s.tones.push_back(Tunings::Tone::FromCents(CentsOfText(entry->children[0]->text)));
        }
        s.count = static_cast<int>(s.tones.size());
        const int keyCount = ReadIntChild(tree, "key count", 0);
        // A count of -3 becomes 0 and is logged, so the resize and the loop below work with a
        // valid size.
        m.count = std::clamp(keyCount, 0, Tunings::kMaxKeys);
        if (m.count != keyCount)
            api.LogString("Module state: key count " + std::to_string(keyCount) + " is out of range", true);
        m.keys.resize(static_cast<std::size_t>(m.count));
        for (int l = 0; l < m.count; ++l)
        {
            const std::string key = "key " + std::to_string(l);
            const NotationNode* entry = FindChildNode(tree, key);
            // A key without an entry maps to its own index, whereas "_" stands for an unmapped key
            // and is stored as -1.
            if (entry == nullptr)
                m.keys[static_cast<std::size_t>(l)] = l;
            else if (GetNotationValue(tree, key) == "_")
                m.keys[static_cast<std::size_t>(l)] = -1;
            else
                m.keys[static_cast<std::size_t>(l)] = ReadIntChild(tree, key, l);
        }
        m.firstMidi = ReadIntChild(tree, "first key", 0);
        m.lastMidi = ReadIntChild(tree, "last key", 127);
        m.middleNote = ReadIntChild(tree, "middle key", 63);
        m.tuningConstantNote = ReadIntChild(tree, "tuning constant", 63);
        m.tuningFrequency = GetNumberByKey(tree, "tuning freq", 440.0);
        m.octaveDegrees = ReadIntChild(tree, "degrees", 7);
    }
    // Scale and mapping go in with one call, so a refusal cannot leave a new scale beside an old
    // mapping.
    loadError = tuning.Adopt(s, m);
    if (!loadError.empty())
        api.LogString("Error loading tuning file: " + loadError, true);
    active.store(true, std::memory_order_release);
    return true;
}

bool MicrotonalModule::SaveState(StateTextOutput& output, FileTree*)
{
    if (output.buffer == nullptr)
        return true;
    ByteBuffer& b = *output.buffer;
    const Tunings::Scale scale = tuning.Scale();
    const Tunings::KeyboardMapping mapping = tuning.Mapping();
    // Tones are numbered from 1, keys further down from 0. LoadState finds keys by that number, so
    // their names must match what it looks up.
    for (std::size_t i = 0; i < scale.tones.size(); ++i)
        if (scale.tones[i].cents >= 0.0)
            b.AppendFloatLine(("cents " + std::to_string(i + 1) + " : ").c_str(), scale.tones[i].cents);
    b.AppendIntLine("key count : ", mapping.count);
    b.AppendIntLine("first key : ", mapping.firstMidi);
    b.AppendIntLine("last key : ", mapping.lastMidi);
    b.AppendIntLine("middle key : ", mapping.middleNote);
    b.AppendIntLine("tuning constant : ", mapping.tuningConstantNote);
    b.AppendFloatLine("tuning freq : ", mapping.tuningFrequency);
    b.AppendIntLine("degrees : ", mapping.octaveDegrees);
    for (std::size_t i = 0; i < mapping.keys.size(); ++i)
    {
        const std::string key = "key " + std::to_string(i) + " : ";
        // The counterpart of LoadState, which turns "_" back into -1.
        if (mapping.keys[i] < 0)
            b.AppendTextLine(key.c_str(), "_");
        else
            b.AppendIntLine(key.c_str(), mapping.keys[i]);
    }
    return true;
}

TidewellFrame* MicrotonalModule::ProcessFrame(TidewellFrame* input)
{
    if (input == nullptr)
        return nullptr;
    // One reader serves the whole frame, so every note sees the same table even if an import
    // publishes another meanwhile.
    const MicrotonalTuning::Reader reader(tuning);
    const MicrotonalTuning::KeyTable& t = reader.Table();
    outputFrame.CarryOver(*input);
    NoteIdList ended;
    NoteIdList retrigger;
    // The input pitch is rounded to a key before the lookup, so a bend moves in steps: 60.3 sounds
    // at the tuned pitch of key 60, 60.6 at that of key 61.
    auto update = [&t](NoteRecord& out, const NoteRecord& in) {
        FollowRetuned(out, in, t.PitchOf(KeyOfPitch(in.pitchRing.Latest())));
    };
    // Ids are only collected here and removed after the loop, so that k keeps pointing at the
    // intended note.
    for (int k = 0; k < ValidCount(outputFrame); ++k)
    {
        NoteRecord& out = outputFrame.notes[k];
        const std::int32_t* paired = pairing.Find(out.id);
        const int i = paired != nullptr ? FindNoteWithId(*input, *paired) : -1;
        if (i < 0)
            ended.Add(out.id);
        else if (t.NoteOf(input->notes[i].note) == out.note)
            update(out, input->notes[i]);
        else
        {
            ended.Add(out.id);
            retrigger.Add(input->notes[i].id);
        }
    }
    RemoveNotesWithIds(outputFrame, ended);
    // Pairings go together with their notes, so that the map holds no entries for ended ids.
    for (int k = 0; k < ended.count; ++k)
        pairing.Erase(ended.ids[static_cast<std::size_t>(k)]);
    auto start = [&](const NoteRecord& q, float strike) {
        const std::int32_t id = TakeNoteId();
        const std::int32_t d = t.NoteOf(q.note);
        // The range applies to the tuned note, not to the input key. The negated comparison also
        // turns away a NaN strike.
        if (!(strike > 0.0f) || !InNewNoteRange(d))
            return;
        StartRetuned(outputFrame, pairing, id, d, q, strike, t.PitchOf(KeyOfPitch(q.pitchRing.Latest())));
    };
    // Restarted notes come before new ones and so get the free places first. They are already
    // sounding, so their current pressure serves as the strike instead of startLevel.
    for (int k = 0; k < retrigger.count && ValidCount(outputFrame) < kMaxOutputNotes; ++k)
    {
        const int i = FindNoteWithId(*input, retrigger.ids[static_cast<std::size_t>(k)]);
        if (i >= 0)
            start(input->notes[i], NewestPressure(input->notes[i]));
    }
    // Age 1 marks the first frame of an input note. One that finds the output full in that frame
    // is not started later.
    for (int i = 0; i < ValidCount(*input) && ValidCount(outputFrame) < kMaxOutputNotes; ++i)
        if (input->notes[i].age == 1)
            start(input->notes[i], input->notes[i].startLevel);
    return &outputFrame;
}

void MicrotonalModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    DrawBars(area);
}

void MicrotonalModule::DrawBars(const SpriteEntry& area)
{
    const MicrotonalTuning::Reader reader(tuning);
    const MicrotonalTuning::KeyTable& t = reader.Table();
    // Pitch 0 to 128 spans x from 0.1 to 0.9, so pitch 64 lands at 0.5. Keys whose pitch the table
    // limits to 1 or 127 share one position.
    for (int i = 0; i < 128; ++i)
        api.AddTextureSprite(0.1f + t.PitchOf(i) * (1.0f / 128.0f) * 0.8f, 0.33f, 0.8f * 0.005988024f, 0.22f, 0.0f,
                             area, barTexture);
}

} // namespace ambrin
