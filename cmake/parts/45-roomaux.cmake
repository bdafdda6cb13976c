# Auxiliary DSP components beside the engine: the head-related panner, the waveguide-network
# reverb and the loudspeaker-in-room model.
add_library(dsp_roomaux STATIC dsplib/SimpleHRTF.cpp dsplib/DWNReverb.cpp dsplib/roomResponse.cpp)
target_include_directories(dsp_roomaux PUBLIC ${CMAKE_SOURCE_DIR}/dsplib)
target_link_libraries(dsp_roomaux PUBLIC dsp_delay dsp_eq dsp_filters)

tarvik_add_test(NAME roomaux_tests
                SOURCES tests/dsplib/SimpleHRTFTest.cpp tests/dsplib/DWNReverbTest.cpp
                        tests/dsplib/roomResponseTest.cpp
                LIBS dsp_roomaux)

tarvik_add_bench(NAME bench_dwnreverb SOURCES bench/bench_dwnreverb.cpp LIBS dsp_roomaux)
