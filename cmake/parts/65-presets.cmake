# The preset library (record, store, factory presets), the preferences file and
# the shared JSON file helpers.
add_library(tarvik_presets STATIC
  plugin/FactoryPresets.cpp
  plugin/JsonFile.cpp
  plugin/Preferences.cpp
  plugin/PresetManager.cpp
  plugin/SettingsLock.cpp
)
target_include_directories(tarvik_presets PUBLIC ${CMAKE_SOURCE_DIR}/plugin)
target_link_libraries(tarvik_presets PUBLIC tarvik_params platform_iplug nlohmann_json::nlohmann_json)

tarvik_add_test(NAME presets_tests
  SOURCES
    tests/plugin/FactoryPresetsTest.cpp
    tests/plugin/JsonFileTest.cpp
    tests/plugin/PreferencesTest.cpp
    tests/plugin/PresetManagerTest.cpp
    tests/plugin/SettingsLockTest.cpp
  LIBS tarvik_presets
)
