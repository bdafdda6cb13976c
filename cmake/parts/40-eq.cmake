# Equalisers and the RBJ designs (auxiliary DSP components).
add_library(dsp_eq STATIC
  dsplib/RBJ.cpp
  dsplib/RBJBiquadFilter.cpp
  dsplib/eqBandRBJ.cpp)
target_include_directories(dsp_eq PUBLIC ${CMAKE_SOURCE_DIR}/dsplib)
target_link_libraries(dsp_eq PUBLIC dsp_filters)

tarvik_add_test(NAME eq_tests
  SOURCES
    tests/dsplib/RBJTest.cpp
    tests/dsplib/eqBandRBJTest.cpp
  LIBS dsp_eq)
