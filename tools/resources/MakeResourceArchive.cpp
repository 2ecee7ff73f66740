// Writes the user interface's resource archive at build time: one typeface entry per font file,
// each a juce::CustomTypeface stream of the file's printable glyphs, zipped, and a C++ source
// that holds the archive's bytes.
//
// make-resource-archive <archive.zip> <source.cpp> (<entry> <typeface name> <font file>)...
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace ambrin {

namespace {

// Printable ASCII and Latin-1: what the program's texts use.
constexpr juce::juce_wchar kFirstCharacter = 32;
constexpr int kAsciiCount = 95;
constexpr juce::juce_wchar kFirstLatin1 = 160;
constexpr int kLatin1Count = 96;

bool Fail(const juce::String& text)
{
    std::fprintf(stderr, "make-resource-archive: %s\n", text.toRawUTF8());
    return false;
}

// The font file's glyphs as a custom-typeface stream named after the entry.
bool TypefaceStream(const juce::File& fontFile, const juce::String& name, juce::MemoryBlock& out)
{
    juce::MemoryBlock data;
    if (!fontFile.loadFileAsData(data) || data.getSize() == 0)
        return Fail("cannot read " + fontFile.getFullPathName());
    const juce::Typeface::Ptr source = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    if (source == nullptr)
        return Fail("not a font: " + fontFile.getFullPathName());

    juce::CustomTypeface face;
    face.setCharacteristics(name, source->getAscent(), false, false, ' ');
    face.addGlyphsFromOtherTypeface(*source, kFirstCharacter, kAsciiCount);
    face.addGlyphsFromOtherTypeface(*source, kFirstLatin1, kLatin1Count);
    juce::MemoryOutputStream stream(out, false);
    return face.writeToStream(stream) || Fail("cannot write the typeface " + name);
}

bool WriteSource(const juce::File& file, const juce::MemoryBlock& archive)
{
    juce::String text;
    text << "// Generated at build time by tools/resources/MakeResourceArchive.cpp; do not edit.\n"
         << "#include <cstddef>\nnamespace ambrin::resourcearchive {\n"
         << "extern const unsigned char kArchive[] = {\n";
    const auto* bytes = static_cast<const unsigned char*>(archive.getData());
    for (std::size_t i = 0; i < archive.getSize(); ++i)
        text << juce::String(static_cast<int>(bytes[i])) << ((i % 24) == 23 ? ",\n" : ",");
    text << "};\nextern const std::size_t kArchiveSize = " << juce::String(static_cast<juce::int64>(archive.getSize()))
         << ";\n} // namespace ambrin::resourcearchive\n";
    // Rewritten only when it changes, so that nothing downstream rebuilds needlessly.
    if (file.existsAsFile() && file.loadFileAsString() == text)
        return true;
    return file.replaceWithText(text, false, false, "\n") || Fail("cannot write " + file.getFullPathName());
}

} // namespace

} // namespace ambrin

int main(int argc, char** argv)
{
    using namespace ambrin;
    if (argc < 6 || (argc - 3) % 3 != 0)
    {
        std::fprintf(
            stderr,
            "usage: make-resource-archive <archive.zip> <source.cpp> (<entry> <typeface name> <font file>)...\n");
        return 2;
    }
    std::vector<std::unique_ptr<juce::MemoryBlock>> streams;
    juce::ZipFile::Builder builder;
    for (int i = 3; i + 2 < argc; i += 3)
    {
        const juce::String entry = juce::String::fromUTF8(argv[i]);
        const juce::String name = juce::String::fromUTF8(argv[i + 1]);
        const juce::File font(juce::String::fromUTF8(argv[i + 2]));
        auto stream = std::make_unique<juce::MemoryBlock>();
        if (!TypefaceStream(font, name, *stream))
            return 1;
        builder.addEntry(new juce::MemoryInputStream(*stream, false), 9, entry, juce::Time(2000, 0, 1, 0, 0));
        streams.push_back(std::move(stream));
    }

    juce::MemoryBlock archive;
    {
        juce::MemoryOutputStream out(archive, false);
        if (!builder.writeToStream(out, nullptr))
        {
            Fail("cannot build the archive");
            return 1;
        }
    }
    const juce::File zip(juce::String::fromUTF8(argv[1]));
    if (!zip.replaceWithData(archive.getData(), archive.getSize()))
    {
        Fail("cannot write " + zip.getFullPathName());
        return 1;
    }
    return WriteSource(juce::File(juce::String::fromUTF8(argv[2])), archive) ? 0 : 1;
}
