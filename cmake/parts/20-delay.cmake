# Delay line and one-pole filter shared by the room simulation engine and the auxiliary DSP
# components. Users include "SimpleDelay.h" / "rcFilter.h".
add_library(dsp_delay STATIC dsplib/SimpleDelay.cpp)
target_include_directories(dsp_delay PUBLIC ${CMAKE_SOURCE_DIR}/dsplib)

tarvik_add_test(NAME delay_tests
                SOURCES tests/dsplib/SimpleDelayTest.cpp tests/dsplib/rcFilterTest.cpp
                LIBS dsp_delay)
