# One line per fuzzer: its name (tests/fuzz/<name>.cpp) and the sources it exercises.
# Each call must stand on one line that starts with ambrin_fuzzer( so the test list finds it.
ambrin_fuzzer(fuzz_notation patches/ByteBuffer.cpp patches/Notation.cpp patches/NotationValues.cpp)
ambrin_fuzzer(fuzz_archive patches/ByteBuffer.cpp patches/Notation.cpp patches/FileTree.cpp patches/ArchiveFileTree.cpp platform/FileBytes.cpp LIBS zstd)
ambrin_fuzzer(fuzz_resource_zstd patches/ByteBuffer.cpp patches/ResourceDecoders.cpp patches/XzDecoder.cpp LIBS zstd lzma)
ambrin_fuzzer(fuzz_resource_xz patches/ByteBuffer.cpp patches/ResourceDecoders.cpp patches/XzDecoder.cpp LIBS zstd lzma)
ambrin_fuzzer(fuzz_caf patches/ByteBuffer.cpp patches/ResourceDecoders.cpp patches/XzDecoder.cpp platform/CafReader.cpp LIBS zstd lzma)
