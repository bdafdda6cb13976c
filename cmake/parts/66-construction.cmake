# Host-level tests of the plug-in's construction and teardown, its preferences and the applying
# of room presets.
tarvik_add_test(NAME construction_tests
  SOURCES
    tests/plugin/ConstructionTest.cpp
    tests/plugin/PresetApplicationTest.cpp
  LIBS tarvik_plugin platform_host)
