# Equalisers and the RBJ designs (auxiliary DSP components).
add_library(dsp_eq STATIC
  dsplib/RBJ.cpp
  dsplib/RBJBiquadFilter.cpp
  dsplib/eqBandRBJ.cpp
  dsplib/eqBand.cpp
  dsplib/equalizer.cpp)
target_include_directories(dsp_eq PUBLIC ${CMAKE_SOURCE_DIR}/dsplib)
target_link_libraries(dsp_eq PUBLIC dsp_filters)

tarvik_add_test(NAME eq_tests
  SOURCES
    tests/dsplib/RBJTest.cpp
    tests/dsplib/eqBandRBJTest.cpp
    tests/dsplib/eqBandTest.cpp
    tests/dsplib/equalizerTest.cpp
  LIBS dsp_eq)
