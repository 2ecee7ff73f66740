#pragma once

// Fixtures for the archive and resource tests: compressed data made in code with the same
// libraries the xz and zstd tools use, random bytes, and a way to run those tools.

#include <lzma.h>
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace ambrin::test {

inline std::string RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(random() & 0xffu);
    return s;
}

// Text-like data that compresses well, so that the encoders emit LZMA chunks.
inline std::string CompressibleBytes(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i)
        s += "host " + std::to_string(i % 97) + " : Chain { gain " + std::to_string(i % 13) + " }\n";
    s.resize(n);
    return s;
}

// One zstd frame; withSize records the content size in its header.
inline std::string ZstdFrame(const std::string& content, bool withSize = true, int level = 3)
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, withSize ? 1 : 0);
    std::string out(ZSTD_compressBound(content.size()), '\0');
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    ZSTD_inBuffer i{content.data(), content.size(), 0};
    // The streaming form writes no size unless pledged.
    if (withSize)
        ZSTD_CCtx_setPledgedSrcSize(context, content.size());
    const std::size_t left = ZSTD_compressStream2(context, &o, &i, ZSTD_e_end);
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(left) || left != 0)
        throw std::runtime_error("zstd compression failed");
    out.resize(o.pos);
    return out;
}

inline std::string ZstdDecompress(const std::string& frame)
{
    const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR)
        throw std::runtime_error("no content size");
    std::string out(static_cast<std::size_t>(size), '\0');
    if (ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size()) != size)
        throw std::runtime_error("zstd decompression failed");
    return out;
}

// An .xz stream as the xz tool writes it: threads 1 is the single-threaded encoder (a 12-byte
// block header), more threads the multi-threaded one, whose block headers also hold the sizes.
inline std::string XzStream(const std::string& content, std::uint32_t threads = 1, std::uint32_t preset = 6)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret r;
    if (threads <= 1)
        r = lzma_easy_encoder(&stream, preset, LZMA_CHECK_CRC64);
    else
    {
        lzma_mt mt{};
        mt.threads = threads;
        mt.preset = preset;
        mt.check = LZMA_CHECK_CRC64;
        r = lzma_stream_encoder_mt(&stream, &mt);
    }
    if (r != LZMA_OK)
        throw std::runtime_error("xz encoder failed");
    std::string out(content.size() + content.size() / 2 + 4096, '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(content.data());
    stream.avail_in = content.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream.avail_out = out.size();
    do
        r = lzma_code(&stream, LZMA_FINISH);
    while (r == LZMA_OK);
    out.resize(stream.total_out);
    lzma_end(&stream);
    if (r != LZMA_STREAM_END)
        throw std::runtime_error("xz encoding failed");
    return out;
}

// An .xz stream whose LZMA2 properties are lc, lp and pb as given.
inline std::string XzStreamWithProperties(const std::string& content, std::uint32_t lc, std::uint32_t lp,
                                          std::uint32_t pb)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.lc = lc;
    options.lp = lp;
    options.pb = pb;
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::string out(content.size() + 4096, '\0');
    std::size_t written = 0;
    if (lzma_stream_buffer_encode(const_cast<lzma_filter*>(filters), LZMA_CHECK_CRC32, nullptr,
                                  reinterpret_cast<const std::uint8_t*>(content.data()), content.size(),
                                  reinterpret_cast<std::uint8_t*>(out.data()), &written, out.size()) != LZMA_OK)
        throw std::runtime_error("xz encoding failed");
    out.resize(written);
    return out;
}

// Whether a command-line tool is on the PATH.
inline bool HaveTool(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command line made only of the test's own fixed words and temporary paths.
inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

} // namespace ambrin::test
