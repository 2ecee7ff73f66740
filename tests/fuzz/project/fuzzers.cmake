# One line per fuzzer: its name (tests/fuzz/<name>.cpp) and the sources it exercises.
# Each call must stand on one line that starts with ambrin_fuzzer( so the test list finds it.
ambrin_fuzzer(fuzz_notation formats/ByteBuffer.cpp formats/Notation.cpp formats/NotationValues.cpp)
ambrin_fuzzer(fuzz_archive formats/ByteBuffer.cpp formats/Notation.cpp formats/FileTree.cpp formats/ArchiveFileTree.cpp platform/FileBytes.cpp LIBS zstd)
ambrin_fuzzer(fuzz_patch_text formats/ByteBuffer.cpp formats/Notation.cpp formats/NotationValues.cpp formats/FileTree.cpp formats/ArchiveFileTree.cpp formats/PatchText.cpp platform/FileBytes.cpp LIBS zstd)
ambrin_fuzzer(fuzz_resource_zstd formats/ByteBuffer.cpp formats/ResourceDecoders.cpp formats/XzDecoder.cpp LIBS zstd lzma)
ambrin_fuzzer(fuzz_resource_xz formats/ByteBuffer.cpp formats/ResourceDecoders.cpp formats/XzDecoder.cpp LIBS zstd lzma)
ambrin_fuzzer(fuzz_stereo_sample formats/StereoSampleFile.cpp)
ambrin_fuzzer(fuzz_caf formats/ByteBuffer.cpp formats/ResourceDecoders.cpp formats/XzDecoder.cpp platform/CafReader.cpp LIBS zstd lzma)
ambrin_fuzzer(fuzz_render_commands formats/ByteBuffer.cpp render/DrawCommandFormat.cpp render/DrawCommandBuffer.cpp render/PixelRoutines.cpp render/Rasteriser.cpp render/SvgPath.cpp render/SvgPathData.cpp render/Typefaces.cpp LIBS ambrin_fuzz_juce)
# The rasteriser draws through JUCE and embeds its typefaces.
ambrin_fuzz_juce_library()
ambrin_embed_fonts(${CMAKE_CURRENT_BINARY_DIR}/EmbeddedFontData.cpp)
target_sources(fuzz_render_commands PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/EmbeddedFontData.cpp)
ambrin_fuzzer(fuzz_plugin_state shell/PluginState.cpp)
ambrin_fuzzer(fuzz_previous_patch patches/loading/PreviousPatchReading.cpp platform/Base64Block.cpp LIBS ambrin_fuzz_juce)
ambrin_fuzzer(fuzz_note_segments shell/NoteSegments.cpp)
ambrin_fuzzer(fuzz_pitch_candidates recognition/PitchCandidates.cpp recognition/HarmonicSumKernels.cpp recognition/NoteSupport.cpp recognition/HarmonicAttribution.cpp recognition/Playability.cpp)
ambrin_fuzzer(fuzz_recognisers recognition/PitchCandidates.cpp recognition/HarmonicSumKernels.cpp recognition/NoteSupport.cpp recognition/HarmonicAttribution.cpp recognition/Playability.cpp recognition/NoteSetSearch.cpp recognition/NoteFrameWriter.cpp recognition/NewNoteChecks.cpp recognition/RecognitionProcessor.cpp recognition/GuitarRecognitionProcessor7.cpp recognition/PolyphonicNoteDecision.cpp recognition/GuitarMonoRecognitionProcessor.cpp recognition/GuitarSpectrumProcessor.cpp recognition/STFT.cpp recognition/FFT.cpp kits/fft/FourierTransform.cpp engine/core/NoteFrame.cpp engine/core/NoteRecord.cpp LIBS fftw3f fftw3)
# The kernels' reads are proven in bounds at compile time (static_assert on every bin);
# undefined-behaviour instrumentation of their thousands of constant loads costs minutes.
set_source_files_properties(${AMBRIN_SOURCE_DIR}/recognition/HarmonicSumKernels.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=undefined)
ambrin_fuzzer(fuzz_sfz modules/instruments/banks/SfzReader.cpp modules/instruments/banks/SampleBank.cpp modules/instruments/banks/BuiltInSampleBanks.cpp platform/FileBytes.cpp)
ambrin_fuzzer(fuzz_scala kits/tunings/ScalaTuning.cpp)
ambrin_fuzzer(fuzz_bank_map modules/instruments/banks/SampleBank.cpp)
ambrin_fuzzer(fuzz_bow_tables modules/umber/BowTables.cpp modules/instruments/Wavetables.cpp)
ambrin_fuzzer(fuzz_exs modules/instruments/banks/ExsReader.cpp modules/instruments/banks/SampleBank.cpp platform/FileBytes.cpp)
ambrin_fuzzer(fuzz_quenpler_description modules/instruments/sampler/QuenplerDescription.cpp modules/instruments/banks/SampleBankPaths.cpp modules/instruments/banks/SampleBank.cpp modules/instruments/banks/SfzReader.cpp modules/instruments/banks/BuiltInSampleBanks.cpp platform/FileBytes.cpp platform/UserDataFolder.cpp formats/ByteBuffer.cpp formats/Notation.cpp formats/NotationValues.cpp)
ambrin_fuzzer(fuzz_region_list modules/instruments/sampler/ConsolidatedBankList.cpp modules/instruments/banks/SampleBank.cpp)
# The importer sandbox runs scripts in LuaJIT, linked as the system has it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(AMBRIN_FUZZ_LUAJIT REQUIRED IMPORTED_TARGET luajit)
ambrin_fuzzer(fuzz_bank_importer modules/instruments/banks/BankImporterSandbox.cpp modules/instruments/banks/SampleBank.cpp LIBS PkgConfig::AMBRIN_FUZZ_LUAJIT)
ambrin_fuzzer(fuzz_reverb_state modules/effects/ReverbState.cpp)
