# Host-level tests of the plug-in's parameter handling and block processing (engine
# configuration, channel layout, smoothing, throttled position pushes, dry/wet mix, input
# meter) and the ProcessBlock benchmark.
tarvik_add_test(NAME processor_tests
  SOURCES
    tests/plugin/ProcessorFixture.cpp
    tests/plugin/ParamHandlingTest.cpp
    tests/plugin/BlockProcessingTest.cpp
    tests/plugin/HostValidationTest.cpp
    tests/plugin/RoomHandOverTest.cpp
    tests/plugin/GlideTest.cpp
    tests/plugin/SubnormalInputTest.cpp
  LIBS tarvik_plugin platform_host)

tarvik_add_bench(NAME bench_processblock SOURCES bench/bench_processblock.cpp
                 LIBS tarvik_plugin platform_host)
tarvik_add_bench(NAME bench_subnormal_input SOURCES bench/bench_subnormal_input.cpp
                 LIBS tarvik_plugin platform_host)
