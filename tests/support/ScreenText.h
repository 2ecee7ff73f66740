#pragma once

// Reading text back from pictures of the screen with an OCR engine (Debian's tesseract-ocr, run
// as a child process), and comparing what it read with the words a page should show.
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ambrin {

namespace screentext {

// A word the engine read: its text, its box in the picture's pixels and its line.
struct Word
{
    std::string text;
    juce::Rectangle<int> box;
    int line = 0; // lines numbered in reading order
    double confidence = 0.0;
};

inline bool Available() { return std::system("command -v tesseract >/dev/null 2>&1") == 0; }

// The picture scaled by a whole factor with smooth resampling (small glyphs read better larger).
inline juce::Image Enlarged(const juce::Image& image, int factor)
{
    if (factor <= 1)
        return image;
    return image.rescaled(image.getWidth() * factor, image.getHeight() * factor, juce::Graphics::highResamplingQuality);
}

// Light text on a lit ground (a button's face, a glow) as black ink on white for the engine,
// whose own thresholds lose text that stands only a little above its ground: a pixel is ink
// where its whiteness (its lowest channel, so that white text stands out of a coloured face
// too) exceeds the mean of the square of the given radius around it by delta.
inline juce::Image InkOfLightText(const juce::Image& image, int radius, int delta)
{
    const int w = image.getWidth(), h = image.getHeight();
    std::vector<long> sum(static_cast<std::size_t>((w + 1) * (h + 1)), 0);
    std::vector<int> level(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const juce::Colour c = image.getPixelAt(x, y);
            const int v = std::min({c.getRed(), c.getGreen(), c.getBlue()});
            level[static_cast<std::size_t>(y * w + x)] = v;
            sum[static_cast<std::size_t>((y + 1) * (w + 1) + x + 1)] =
                v + sum[static_cast<std::size_t>(y * (w + 1) + x + 1)] +
                sum[static_cast<std::size_t>((y + 1) * (w + 1) + x)] - sum[static_cast<std::size_t>(y * (w + 1) + x)];
        }
    juce::Image ink(juce::Image::RGB, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const int x0 = std::max(0, x - radius), x1 = std::min(w, x + radius + 1);
            const int y0 = std::max(0, y - radius), y1 = std::min(h, y + radius + 1);
            const long total =
                sum[static_cast<std::size_t>(y1 * (w + 1) + x1)] - sum[static_cast<std::size_t>(y0 * (w + 1) + x1)] -
                sum[static_cast<std::size_t>(y1 * (w + 1) + x0)] + sum[static_cast<std::size_t>(y0 * (w + 1) + x0)];
            const long mean = total / static_cast<long>((x1 - x0) * (y1 - y0));
            const bool inked = level[static_cast<std::size_t>(y * w + x)] - mean > delta;
            ink.setPixelAt(x, y, inked ? juce::Colours::black : juce::Colours::white);
        }
    return ink;
}

// The words of the picture, read in the page segmentation mode psm (3 automatic, 6 one block of
// text), after enlarging it by factor. Boxes are in the picture's own pixels.
inline std::vector<Word> Read(const juce::Image& image, int factor = 1, int psm = 6)
{
    std::vector<Word> words;
    const juce::TemporaryFile picture(".png");
    {
        juce::FileOutputStream out(picture.getFile());
        if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream(Enlarged(image, factor), out))
            return words;
    }
    // One thread each: the tests run in parallel.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    juce::ChildProcess engine;
    if (!engine.start(juce::StringArray{"tesseract", picture.getFile().getFullPathName(), "stdout", "--psm",
                                        juce::String(psm), "tsv"},
                      juce::ChildProcess::wantStdOut))
        return words;
    const juce::String tsv = engine.readAllProcessOutput();
    engine.waitForProcessToFinish(60000);

    std::map<juce::String, int> lineNumbers;
    juce::StringArray rows;
    rows.addLines(tsv);
    for (const juce::String& row : rows)
    {
        juce::StringArray f;
        f.addTokens(row, "\t", "");
        // level page block paragraph line word left top width height confidence text
        if (f.size() < 12 || f[0] != "5" || f[11].trim().isEmpty())
            continue;
        const juce::String key = f[2] + "." + f[3] + "." + f[4];
        if (lineNumbers.count(key) == 0)
            lineNumbers.emplace(key, static_cast<int>(lineNumbers.size()));
        Word w;
        w.text = f[11].trim().toStdString();
        w.box = {f[6].getIntValue() / factor, f[7].getIntValue() / factor, f[8].getIntValue() / factor,
                 f[9].getIntValue() / factor};
        w.line = lineNumbers[key];
        w.confidence = f[10].getDoubleValue();
        words.push_back(w);
    }
    return words;
}

// Words as the comparison sees them: runs of letters and digits, in upper case.
inline std::vector<std::string> Normalised(std::string_view text)
{
    std::vector<std::string> out;
    std::string word;
    for (const char c : text)
    {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (!word.empty())
            out.push_back(std::exchange(word, {}));
    }
    if (!word.empty())
        out.push_back(word);
    return out;
}

inline std::vector<std::string> Normalised(const std::vector<Word>& read)
{
    std::vector<std::string> out;
    for (const Word& w : read)
        for (std::string& part : Normalised(w.text))
            out.push_back(std::move(part));
    return out;
}

// The share of the expected words (counted with repeats) found among the words read.
inline double Recall(const std::vector<std::string>& expected, const std::vector<std::string>& read)
{
    if (expected.empty())
        return 1.0;
    std::map<std::string, int> available;
    for (const std::string& w : read)
        ++available[w];
    int found = 0;
    for (const std::string& w : expected)
        if (auto it = available.find(w); it != available.end() && it->second > 0)
        {
            --it->second;
            ++found;
        }
    return static_cast<double>(found) / static_cast<double>(expected.size());
}

// The lines read, their words joined by blanks.
inline std::vector<std::string> Lines(const std::vector<Word>& read)
{
    std::vector<std::string> lines;
    for (const Word& w : read)
    {
        if (w.line >= static_cast<int>(lines.size()))
            lines.resize(static_cast<std::size_t>(w.line) + 1);
        std::string& line = lines[static_cast<std::size_t>(w.line)];
        line += (line.empty() ? "" : " ") + w.text;
    }
    return lines;
}

// Whether a line read ends in an ellipsis (three dots or the one character).
inline bool EndsInEllipsis(const std::string& line)
{
    const auto ends = [&](std::string_view tail) {
        return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
    return ends("...") || ends("\xe2\x80\xa6") || ends("..") || ends("\xe2\x80\xa6.");
}

// A clean rendering of text lines for calibrating a recall threshold: each line drawn once in
// the font, light grey on black, at the line pitch, in a picture wide enough for them all.
inline juce::Image CleanRendering(const std::vector<std::string>& lines, const juce::Font& font, float pitch)
{
    int width = 1;
    for (const std::string& line : lines)
        width = std::max(width, static_cast<int>(font.getStringWidthFloat(line) + 2 * pitch));
    juce::Image image(juce::Image::RGB, width, static_cast<int>(pitch * (static_cast<float>(lines.size()) + 2)), true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::black);
    g.setColour(juce::Colour(0xFFE6E6E6));
    g.setFont(font);
    float y = pitch;
    for (const std::string& line : lines)
    {
        g.drawSingleLineText(juce::String::fromUTF8(line.c_str()), static_cast<int>(pitch),
                             static_cast<int>(y + font.getAscent()));
        y += pitch;
    }
    return image;
}

} // namespace screentext

} // namespace ambrin
