# Parameter handling and block processing of the plug-in class (engine configuration, channel
# layout, smoothing, throttled position pushes, dry/wet mix, input meter), its host-level tests
# and the ProcessBlock benchmark.
target_sources(tarvik_plugin PRIVATE
  plugin/TarvikRumoraMK2_ParamHandling.cpp
  plugin/TarvikRumoraMK2_Processing.cpp)
target_link_libraries(tarvik_plugin PUBLIC dsp_engine nlohmann_json::nlohmann_json)

tarvik_add_test(NAME processor_tests
  SOURCES
    tests/plugin/ProcessorFixture.cpp
    tests/plugin/ParamHandlingTest.cpp
    tests/plugin/BlockProcessingTest.cpp
    tests/plugin/HostValidationTest.cpp
  LIBS tarvik_plugin platform_host)

if(EXISTS ${CMAKE_SOURCE_DIR}/bench/bench_processblock.cpp)
  tarvik_add_bench(NAME bench_processblock SOURCES bench/bench_processblock.cpp
                   LIBS tarvik_plugin platform_host)
endif()
