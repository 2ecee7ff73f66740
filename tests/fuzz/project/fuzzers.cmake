# One line per fuzzer: its name (tests/fuzz/<name>.cpp) and the sources it exercises.
# Each call must stand on one line that starts with ambrin_fuzzer( so the test list finds it.
ambrin_fuzzer(fuzz_notation patches/ByteBuffer.cpp patches/Notation.cpp patches/NotationValues.cpp)
ambrin_fuzzer(fuzz_pitch_candidates recognition/PitchCandidates.cpp recognition/HarmonicSumKernels.cpp recognition/NoteSupport.cpp recognition/HarmonicAttribution.cpp recognition/Playability.cpp)
# The kernels' reads are proven in bounds at compile time (static_assert on every bin);
# undefined-behaviour instrumentation of their thousands of constant loads costs minutes.
set_source_files_properties(${AMBRIN_SOURCE_DIR}/recognition/HarmonicSumKernels.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=undefined)
