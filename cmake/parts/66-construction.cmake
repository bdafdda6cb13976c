# The plug-in's construction and teardown, its preferences and the applying of room presets
# (the class side of the preset library), with their host-level tests.
target_sources(tarvik_plugin PRIVATE
  plugin/TarvikRumoraMK2_EditorDocument.cpp
  plugin/TarvikRumoraMK2_Preferences.cpp
  plugin/TarvikRumoraMK2_Presets.cpp)
target_link_libraries(tarvik_plugin PUBLIC tarvik_presets)

tarvik_add_test(NAME construction_tests
  SOURCES
    tests/plugin/ConstructionTest.cpp
    tests/plugin/PresetApplicationTest.cpp
  LIBS tarvik_plugin platform_host)
