#include "ui/VLLookAndFeel.h"

#include "render/Typefaces.h"

#include <cmath>
#include <cstdint>

namespace ambrin {

namespace {

// A typeface entry is small; anything larger is not one of ours.
constexpr juce::int64 kMaxEntryBytes = 16 * 1024 * 1024;
constexpr int kMaxGlyphs = 0x10000;

// Whether the bytes begin as a custom-typeface stream does: a name, the style flags, a
// plausible ascent, the default character and a glyph count the stream can hold. The
// framework's reader trusts the count, so a stream that is not a typeface never reaches it.
bool LooksLikeTypeface(const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream raw(bytes, false);
    juce::GZIPDecompressorInputStream in(raw);
    const juce::String name = in.readString();
    in.readBool();
    in.readBool();
    const float ascent = in.readFloat();
    const auto defaultCharacter = static_cast<std::uint16_t>(in.readShort());
    if (defaultCharacter >= 0xd800 && defaultCharacter <= 0xdfff)
        in.readShort();
    const int glyphs = in.readInt();
    return !in.isExhausted() && name.isNotEmpty() && std::isfinite(ascent) && ascent > 0.0f && ascent <= 2.0f &&
           glyphs > 0 && glyphs <= kMaxGlyphs;
}

// The platform's default sans-serif face, found as the framework resolves its placeholder
// names. Asked for the placeholder itself, the platform looks the family "<Sans-Serif>" up
// literally and gets a face without glyphs; a system without fonts gives one without a name.
// There the embedded bold sans stands in, so that no text the framework draws is blank.
juce::Typeface::Ptr DefaultFace()
{
    juce::Typeface::Ptr face = juce::Font::getDefaultTypefaceForFont(juce::Font());
    if (face != nullptr && face->getName().isNotEmpty())
        return face;
    return FindEmbeddedTypeface(kBoldTypefaceName);
}

} // namespace

VLLookAndFeel::VLLookAndFeel(juce::ZipFile* archive)
{
    setUsingNativeAlertWindows(true);
    if (archive != nullptr)
    {
        bebas = ReadTypeface(*archive, "bebasneue.font");
        prostoOne = ReadTypeface(*archive, "prosto-one.font");
        xolonium = ReadTypeface(*archive, "xolonium.font");
        optima = ReadTypeface(*archive, "optima.font");
    }
    fallback = DefaultFace();
}

VLLookAndFeel::~VLLookAndFeel() = default;

juce::Typeface::Ptr VLLookAndFeel::ReadTypeface(juce::ZipFile& archive, const juce::String& entryName)
{
    const int index = archive.getIndexOfFileName(entryName, false);
    const juce::ZipFile::ZipEntry* entry = index >= 0 ? archive.getEntry(index) : nullptr;
    if (entry == nullptr || entry->uncompressedSize <= 0 || entry->uncompressedSize > kMaxEntryBytes)
        return nullptr;
    const std::unique_ptr<juce::InputStream> stream(archive.createStreamForEntry(index));
    if (stream == nullptr)
        return nullptr;
    juce::MemoryBlock bytes;
    if (stream->readIntoMemoryBlock(bytes, entry->uncompressedSize) != static_cast<size_t>(entry->uncompressedSize))
        return nullptr;
    if (!LooksLikeTypeface(bytes))
        return nullptr;
    juce::MemoryInputStream in(bytes, false);
    return new juce::CustomTypeface(in);
}

juce::Typeface::Ptr VLLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    const juce::String& name = font.getTypefaceName();
    if (name == "bebas")
        return OrFallback(bebas);
    if (name == "Optima")
        return OrFallback(optima);
    if (name == "Prosto-One")
        return OrFallback(prostoOne);
    if (name == "Xolonium")
        return OrFallback(xolonium);
    return fallback;
}

} // namespace ambrin
