/*
 * Generates SFZ texts from compact tables of key runs instead of storing them whole. A lookup
 * matches the path against kBuiltInSampleBankPaths, and the index found there selects the text in
 * one static Texts object, which is built on the first matching call. The tables of Group and Run
 * go through BankText, which spreads the keys and names the sample files. The initialisers in
 * Texts must therefore stand in the same order as the path array.
 */
#include "modules/instruments/banks/BuiltInSampleBanks.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace ambrin {

namespace {

// A run of regions recorded by one player: count key centres spread evenly from lo to hi, each
// file named after its note in the player's articulation folder.
struct Run
{
    std::string_view folder;
    std::string_view prefix;
    int lo;
    int hi;
    int count;
};

struct Group
{
    std::string_view label;
    std::string_view articulation;
    std::vector<Run> runs;
};

// Sharps only, with key 60 as C4: 60 % 12 = 0 picks "C" and 60 / 12 - 1 = 4. The key must not be
// negative, because the remainder indexes the table.
std::string NoteName(int key)
{
    static constexpr std::string_view kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return std::string(kNames[key % 12]) + std::to_string(key / 12 - 1);
}

// Two empty lines, then per group its header, label and default path and per region a blank
// line, the region header, the sample and its key centre; every line ends with CR LF.
std::string BankText(const std::vector<Group>& groups)
{
    std::string t = "\r\n\r\n";
    for (const Group& g : groups)
    {
        t += "<group> // " + std::string(g.label) + "\r\n";
        t += "group_label=" + std::string(g.label) + "\r\n";
        // The folder ends in a slash and the sample below starts without one, because the SFZ walk
        // joins the two as they stand.
        t += "default_path = " + std::string(kBuiltInSampleFolder) + "\r\n";
        for (const Run& run : g.runs)
            for (int i = 0; i < run.count; ++i)
            {
                const int span = run.hi - run.lo;
                // Rounds i * span / (count - 1) to the nearest key, halves upwards, in integers.
                // For 18 keys from 50 to 79, i = 1 gives (58 + 17) / 34 = 2, so key 52, and i = 17
                // gives 29, so exactly hi. A single key takes lo, as the division would be by
                // zero.
                const int key =
                    run.count > 1 ? run.lo + (i * span * 2 + run.count - 1) / (2 * (run.count - 1)) : run.lo;
                const std::string folder(run.folder);
                const std::string articulation(g.articulation);
                t += "\r\n<region>\r\n";
                // The first down-bow staccato cello, key 36, becomes
                // "Cellos/Cellos-stacc_dn/VC-stacc_dn_C2.wav".
                t += "sample = " + folder + "/" + folder + "-" + articulation + "/" + std::string(run.prefix) + "-" +
                     articulation + "_" + NoteName(key) + ".wav\r\n";
                t += "pitch_keycenter = " + std::to_string(key) + "\r\n";
            }
    }
    return t;
}

std::vector<Group> Cello()
{
    const auto cellos = [](int hi, int count) { return std::vector<Run>{{"Cellos", "VC", 36, hi, count}}; };
    return {
        {"Legato Forte", "L_legato_f", cellos(72, 19)},   {"Legato Mezzo Forte", "L_legato_mf", cellos(72, 19)},
        {"Legato Piano", "L_legato_p", cellos(72, 19)},   {"Tremolo", "tremolo", cellos(72, 37)},
        {"Trills Half Tone", "trill_ht", cellos(71, 36)}, {"Trills Whole Tone", "trill_wt", cellos(70, 35)},
        {"Pizzicato Forte", "pizz_f", cellos(73, 38)},    {"Pizzicato Mezzo Forte", "pizz_mf", cellos(73, 38)},
        {"Staccato Down", "stacc_dn", cellos(73, 38)},    {"Staccato Up", "stacc_up", cellos(73, 38)},
    };
}

std::vector<Group> Brass()
{
    return {
        {"Sus",
         "sus",
         {{"Tuba Solo", "TU", 22, 40, 7}, {"Trombones", "TB", 41, 65, 13}, {"Trumpets", "TP", 54, 84, 16}}},
        {"Stacc",
         "stacc",
         {{"Tuba Solo", "TU", 22, 40, 7}, {"Trombones", "TB", 41, 65, 10}, {"Trumpets", "TP", 54, 84, 11}}},
    };
}

// One player, two articulations.
std::vector<Group> Solo(std::string_view folder, std::string_view prefix, int lo, int hi,
                        std::initializer_list<std::pair<std::string_view, int>> articulations)
{
    std::vector<Group> groups;
    // The label doubles as the articulation, so its case reaches the folder and file names: "Sus"
    // gives "Bassoon Solo-Sus".
    for (const auto& [label, count] : articulations)
        groups.push_back({label, label, {{folder, prefix, lo, hi, count}}});
    return groups;
}

struct Texts
{
    // Sized by the path array: a path added there without a text here still compiles and gets an
    // empty string.
    std::string texts[kBuiltInSampleBankPaths.size()];

    Texts()
        : texts{BankText(Cello()),
                BankText({{"ALTO SAX", "sus", {{"Alto Sax", "ASX", 50, 79, 18}}}}),
                BankText(Brass()),
                BankText(Solo("Bassoon Solo", "BSN", 34, 74, {{"Sus", 23}, {"stacc", 23}})),
                BankText(Solo("Flute Solo", "FL", 60, 98, {{"stacc", 22}, {"sus", 22}})),
                BankText(Solo("Clarinet Solo", "CL", 50, 91, {{"stacc", 22}, {"sus", 24}}))}
    {
    }
};

} // namespace

const std::string* BuiltInSampleBankText(std::string_view path)
{
    const auto found = std::find(kBuiltInSampleBankPaths.begin(), kBuiltInSampleBankPaths.end(), path);
    if (found == kBuiltInSampleBankPaths.end())
        return nullptr;
    // Stands after the lookup so that an unknown path does not build the texts.
    static const Texts kTexts;
    return &kTexts.texts[found - kBuiltInSampleBankPaths.begin()];
}

bool IsBuiltInSampleBank(std::string_view path) noexcept
{
    return std::find(kBuiltInSampleBankPaths.begin(), kBuiltInSampleBankPaths.end(), path) !=
           kBuiltInSampleBankPaths.end();
}

} // namespace ambrin
