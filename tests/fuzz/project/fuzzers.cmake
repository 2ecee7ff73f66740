# One line per fuzzer: its name (tests/fuzz/<name>.cpp) and the sources it exercises.
# Each call must stand on one line that starts with ambrin_fuzzer( so the test list finds it.
ambrin_fuzzer(fuzz_notation patches/ByteBuffer.cpp patches/Notation.cpp patches/NotationValues.cpp)
ambrin_fuzzer(fuzz_render_commands patches/ByteBuffer.cpp render/DrawCommandFormat.cpp render/DrawCommandBuffer.cpp render/PixelRoutines.cpp render/Rasteriser.cpp render/SvgPath.cpp render/SvgPathData.cpp render/Typefaces.cpp)
# The rasteriser draws through JUCE and embeds its typefaces.
ambrin_fuzz_juce_library()
ambrin_embed_fonts(${CMAKE_CURRENT_BINARY_DIR}/EmbeddedFontData.cpp)
target_sources(fuzz_render_commands PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/EmbeddedFontData.cpp)
target_link_libraries(fuzz_render_commands PRIVATE ambrin_fuzz_juce)
