# Our own filter kit (namespaces Dsp and DspOld) used by the auxiliary DSP components.
add_library(dsp_filters STATIC
  platform/dspfilters/Biquad.cpp
  platform/dspfilters/Butterworth.cpp
  platform/dspfilters/DspOld.cpp
  platform/dspfilters/Filter.cpp)
target_include_directories(dsp_filters PUBLIC ${CMAKE_SOURCE_DIR}/platform/dspfilters)

tarvik_add_test(NAME dspfilters_tests
  SOURCES
    tests/platform/dspfilters/ButterworthTest.cpp
    tests/platform/dspfilters/FilterDesignTest.cpp
    tests/platform/dspfilters/DspOldTest.cpp
  LIBS dsp_filters)
