/*
 * Checks that the plug-in's identity agrees everywhere it appears: the configuration constants,
 * what a constructed instance reports, the Audio Unit, VST3 and AAX descriptions, and the Windows
 * resource and macOS plist files read from the source tree. A global test environment points
 * XDG_DATA_HOME at a temporary folder before any test runs, so any instance built here reads and
 * writes its settings there. One test swaps in a folder of its own per case to control which
 * preferences file the Audio Unit open path sees.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "ScopedEnv.h"
#include "TempFolder.h"
#include "platform/host/OfflineHost.h"
#include "plugin/TarvikRumoraMK2.h"
#include "plugin/TarvikRumoraMK2_Config.h"
#include "plugin/TarvikRumoraMK2_Entry.h"
#include "plugin/VendorInfo.h"

namespace {

// Every plug-in this binary constructs writes its settings below a fresh temporary folder.
class SettingsFolderEnvironment : public ::testing::Environment {
 public:
  // Runs once before the first test; overwrite flag 1 replaces any value inherited from the
  // caller's environment.
  void SetUp() override {
    mFolder = std::make_unique<tarvik::test::TempFolder>();
    setenv("XDG_DATA_HOME", mFolder->Path().c_str(), 1);
  }
  // Destroys the temporary folder object after the last test.
  void TearDown() override { mFolder.reset(); }

 private:
  std::unique_ptr<tarvik::test::TempFolder> mFolder;
};
// Registering from a namespace-scope initialiser adds the environment before the tests run; gtest
// owns the pointer.
const auto* const kSettingsEnvironment =
    ::testing::AddGlobalTestEnvironment(new SettingsFolderEnvironment);

TEST(PluginIdentity, ConfigurationValues) {
  const iplug::Config& c = kConfig;
  EXPECT_EQ(c.nParams, 47);
  EXPECT_EQ(c.nPresets, 6);
  EXPECT_STREQ(c.channelIOStr, "1-1 1-2 2-2");
  EXPECT_STREQ(c.pluginName, "TarvikRumoraMK2");
  EXPECT_STREQ(c.productName, "TarvikRumoraMK2");
  EXPECT_STREQ(c.mfrName, "Tarvik");
  // The two checks after this one tie this packed version to the text "2.0.0".
  EXPECT_EQ(c.vendorVersion, 0x20000);
  EXPECT_EQ(iplug::VersionText(c.vendorVersion), std::string(kVersionText));
  EXPECT_EQ(std::string(kVersionText), "2.0.0");
  EXPECT_EQ(c.uniqueID, 0x72415632u);  // 'rAV2'
  EXPECT_EQ(c.mfrID, 0x54765271u);     // 'TvRq'
  EXPECT_EQ(c.latency, 0);
  EXPECT_FALSE(c.plugDoesMidiIn);
  EXPECT_FALSE(c.plugDoesMidiOut);
  EXPECT_FALSE(c.plugDoesMPE);
  EXPECT_TRUE(c.plugDoesChunks);
  EXPECT_EQ(c.plugType, 0);
  EXPECT_TRUE(c.plugHasUI);
  EXPECT_EQ(c.plugWidth, 1024);
  EXPECT_EQ(c.plugHeight, 768);
  EXPECT_EQ(c.plugMinWidth, 341);
  EXPECT_EQ(c.plugMaxWidth, 3072);
  EXPECT_EQ(c.plugMinHeight, 256);
  EXPECT_EQ(c.plugMaxHeight, 2304);
  EXPECT_FALSE(c.plugHostResize);
  // The common configuration leaves these empty; the macOS identifiers live in their own
  // constants, checked below.
  EXPECT_STREQ(c.bundleID, "");  // macOS only
  EXPECT_STREQ(c.appGroupID, "");
  EXPECT_STREQ(kBundleIDMacOS, "com.Tarvik.audiounit.TarvikRumoraMK2");
  EXPECT_STREQ(kAppGroupIDMacOS, "group.com.Tarvik.TarvikRumoraMK2");
}

TEST(PluginIdentity, ThePluginReportsItsConfiguration) {
  OfflineHost host;
  auto* plug = host.PluginAs<TarvikRumoraMK2>();
  ASSERT_NE(plug, nullptr) << host.ConstructionError();
  EXPECT_EQ(plug->NParams(), 47);
  EXPECT_EQ(plug->GetPluginVersionStr(), "2.0.0");
  EXPECT_EQ(plug->GetUniqueID(), 0x72415632u);
  // Follows from the channel string "1-1 1-2 2-2": at most two in and two out, and 2-1 is not
  // listed, so LegalIO(2, 1) is false.
  EXPECT_EQ(plug->MaxNChannels(iplug::kInput), 2);
  EXPECT_EQ(plug->MaxNChannels(iplug::kOutput), 2);
  EXPECT_TRUE(plug->LegalIO(1, 1));
  EXPECT_TRUE(plug->LegalIO(1, 2));
  EXPECT_TRUE(plug->LegalIO(2, 2));
  EXPECT_FALSE(plug->LegalIO(2, 1));
  EXPECT_EQ(plug->GetEditorWidth(), 1024);
  EXPECT_EQ(plug->GetEditorHeight(), 768);
  EXPECT_EQ(plug->GetInstanceInfo().cocoaViewFactoryClassName, "");  // Audio Unit only
}

TEST(PluginIdentity, AudioUnitDescription) {
  EXPECT_EQ(kAUComponentType, 0x61756678u);  // 'aufx'
  EXPECT_EQ(kAUComponentSubType, 0x72415632u);
  EXPECT_EQ(kAUComponentManufacturer, 0x54765271u);
  EXPECT_STREQ(kAUComponentName, "Tarvik: TarvikRumoraMK2");
  EXPECT_EQ(kAUComponentVersion, 0x20000);
  EXPECT_STREQ(kAUViewFactoryClassName, "TarvikRumoraMK2_View");
}

TEST(PluginIdentity, AudioUnitLookupAnswersSelectorsOneToEighteen) {
  // Only selectors 1 to 18 have handlers; 0 and 19 fall outside the table on either side.
  EXPECT_EQ(iplug::IPlugAU::Lookup(0), nullptr);
  EXPECT_EQ(iplug::IPlugAU::Lookup(19), nullptr);
  EXPECT_NE(iplug::IPlugAU::Lookup(1), nullptr);
  EXPECT_NE(iplug::IPlugAU::Lookup(18), nullptr);
  // The call record carries selector 19, so the entry point answers kBadComponentSelector instead
  // of dispatching.
  iplug::ComponentParameters call{0, 0, 19, nullptr};
  EXPECT_EQ(TarvikRumoraMK2_Entry(&call, nullptr), iplug::kBadComponentSelector);
}

// Open prunes the program slots the constructor left free: the start-up fallback fills one
// ("Empty") when no room preset was applied, none when the default room preset was applied.
TEST(PluginIdentity, AudioUnitOpenLeavesOnlyProgramSlotsTheConstructorFilled) {
  // Each case pairs a preferences file body with the number of program slots expected after Open.
  struct Case {
    const char* preferences;  // nullptr: no preferences file
    int programs;
  } cases[] = {
      {nullptr, 1},
      {R"({"dark":0,"defaultRoomPreset":"default"})", 1},
      {R"({"dark":0,"defaultRoomPreset":"No such room"})", 1},
      {R"({"dark":0,"defaultRoomPreset":"Hall: Club"})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferences ? c.preferences : "no preferences");
    tarvik::test::TempFolder dataHome;
    // A folder per case overrides the global data home only for this iteration, so one case's
    // preferences never leak into the next.
    tarvik::test::ScopedEnv dataHomeEnv("XDG_DATA_HOME", dataHome.Path().c_str());
    if (c.preferences != nullptr) {
      std::filesystem::create_directories(dataHome / "TarvikRumoraMK2");
      tarvik::test::WriteBytes(dataHome / "TarvikRumoraMK2/preferences.json", c.preferences);
    }
    // The factory only builds the interface; the cast reads the instance block behind it to see
    // whether Open has constructed the plug.
    auto* iface = TarvikRumoraMK2_Factory(nullptr);
    ASSERT_NE(iface, nullptr);
    auto* block = reinterpret_cast<iplug::AUInstanceBlock*>(iface);
    EXPECT_EQ(block->mPlug, nullptr);  // the factory does not construct
    int instance = 0;
    ASSERT_EQ(iface->Open(iface, &instance), iplug::kNoErr);
    auto* plug = dynamic_cast<TarvikRumoraMK2*>(block->mPlug);
    ASSERT_NE(plug, nullptr);
    // Open passes the instance pointer it was given through to the plug as its format instance.
    EXPECT_EQ(plug->GetFormatInstance(), &instance);
    // Whatever count remains, every remaining slot must be initialised and named "Empty".
    ASSERT_EQ(plug->NPresets(), c.programs);
    for (int i = 0; i < plug->NPresets(); ++i) {
      EXPECT_TRUE(plug->GetPreset(i)->mInitialized);
      EXPECT_EQ(plug->GetPreset(i)->mName, "Empty");
    }
    EXPECT_EQ(iface->Close(iface), iplug::kNoErr);
  }
}

TEST(PluginIdentity, Vst3FactoryIsOneObjectWithOneClass) {
  // Each call returns the same factory and adds a reference, so both references are released at
  // the end.
  auto* factory = GetPluginFactory();
  ASSERT_NE(factory, nullptr);
  const uint32_t refs = factory->RefCount();
  auto* again = GetPluginFactory();
  EXPECT_EQ(again, factory);
  EXPECT_EQ(factory->RefCount(), refs + 1);
  EXPECT_EQ(factory->countClasses(), 1);

  iplug::vst3::PFactoryInfo finfo;
  ASSERT_EQ(factory->getFactoryInfo(&finfo), iplug::vst3::kResultOk);
  EXPECT_EQ(finfo.vendor, "Tarvik");
  EXPECT_EQ(finfo.flags, 16);
  EXPECT_FALSE(finfo.url.empty());
  EXPECT_FALSE(finfo.email.empty());

  iplug::vst3::PClassInfo2 info;
  ASSERT_EQ(factory->getClassInfo2(0, &info), iplug::vst3::kResultOk);
  // The last two words of the class id are the manufacturer code and the unique id from the
  // configuration.
  EXPECT_EQ(info.cid.words,
            (std::array<uint32_t, 4>{0xf2aee70d, 0x00de4f4e, 0x54765271, 0x72415632}));
  EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
  EXPECT_EQ(info.category, "Audio Module Class");
  EXPECT_EQ(info.name, "TarvikRumoraMK2");
  EXPECT_EQ(info.classFlags, 2u);
  EXPECT_EQ(info.subCategories, "Fx");
  EXPECT_EQ(info.vendor, "");
  EXPECT_EQ(info.version, "2.0.0");
  EXPECT_EQ(info.sdkVersion, "VST 3.7.12");

  void* obj = nullptr;
  // The created object is handed back as a Plugin pointer that the caller owns and deletes.
  ASSERT_EQ(factory->createInstance(TarvikRumoraMK2_ClassID(), &obj), iplug::vst3::kResultOk);
  auto* plug = static_cast<iplug::Plugin*>(obj);
  EXPECT_NE(dynamic_cast<TarvikRumoraMK2*>(plug), nullptr);
  delete plug;

  again->release();
  factory->release();
}

TEST(PluginIdentity, AAXDescriptionFromTheConfiguration) {
  // The AAX description is derived from the configuration: names, ids, manufacturer and version
  // match the values checked above.
  const auto desc = TarvikRumoraMK2_DescribeAAXEffect();
  EXPECT_EQ(desc.effectNames, std::vector<std::string>{"TarvikRumoraMK2"});
  EXPECT_EQ(desc.packageNames, std::vector<std::string>{"TarvikRumoraMK2"});
  EXPECT_EQ(desc.effectID, "com.Tarvik.aax.TarvikRumoraMK2");
  EXPECT_EQ(desc.manufacturerName, "Tarvik");
  EXPECT_EQ(desc.packageVersion, 0x20000u);
  EXPECT_EQ(desc.category, 0u);
  EXPECT_EQ(desc.manufacturerID, 0x54765271u);
  EXPECT_EQ(desc.productID, 0x72415632u);
  using iplug::aax::kStemFormatMono;
  using iplug::aax::kStemFormatStereo;
  struct Row {
    iplug::aax::EStemFormat in, out;
    uint32_t native, audioSuite;
  } rows[] = {
      {kStemFormatMono, kStemFormatMono, 0x49454631, 0x49454131},      // 'IEF1' 'IEA1'
      {kStemFormatMono, kStemFormatStereo, 0x49454632, 0x49454132},    // 'IEF2' 'IEA2'
      {kStemFormatStereo, kStemFormatStereo, 0x49454633, 0x49454133},  // 'IEF3' 'IEA3'
  };
  // One component per legal channel layout, in the same order as the channel string.
  ASSERT_EQ(desc.components.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(desc.components[i].inputStem, rows[i].in);
    EXPECT_EQ(desc.components[i].outputStem, rows[i].out);
    EXPECT_EQ(desc.components[i].nativeTypeID, rows[i].native);
    EXPECT_EQ(desc.components[i].audioSuiteTypeID, rows[i].audioSuite);
  }
}

// Reads a file relative to TARVIK_SOURCE_DIR; when it is missing the failure is recorded and an
// empty string is returned, so each later find fails on its own line instead of aborting.
std::string SourceFile(const std::string& relative) {
  const std::string path = std::string(TARVIK_SOURCE_DIR) + "/" + relative;
  auto bytes = tarvik::test::ReadBytes(path);
  EXPECT_TRUE(bytes.has_value()) << path;
  return bytes.value_or("");
}

TEST(PluginIdentity, WindowsVersionInformation) {
  const std::string rc = SourceFile("resources/TarvikRumoraMK2.rc");
  for (const char* line :
       {"FILEVERSION 0,0,1,0", "PRODUCTVERSION 0,0,1,0", "FILEOS 0x40004L", "FILETYPE 0x1L",
        "VALUE \"CompanyName\", \"Tarvik\"", "VALUE \"FileDescription\", \"TarvikRumoraMK2\"",
        "VALUE \"FileVersion\", \"0.0.1\"", "VALUE \"InternalName\", \"TarvikRumoraMK2\"",
        "VALUE \"ProductName\", \"TarvikRumoraMK2\"", "VALUE \"ProductVersion\", \"0.0.1\"",
        "BLOCK \"040004e4\"", "VALUE \"Translation\", 0x400, 1252"}) {
    // Only a substring search: each line may sit anywhere in the file.
    EXPECT_NE(rc.find(line), std::string::npos) << line;
  }
  // The legal notices are the placeholders of the maker's header.
  for (const auto& [key, text] : {std::pair{"LegalCopyright", kLegalCopyright},
                                  std::pair{"LegalTrademarks", kLegalTrademarks}}) {
    // Builds the exact VALUE line from the header's constants, e.g. VALUE "LegalCopyright",
    // "<text>".
    const std::string line = std::string("VALUE \"") + key + "\", \"" + text + "\"";
    EXPECT_NE(rc.find(line), std::string::npos) << line;
  }
}

TEST(PluginIdentity, MacOSBundleInformation) {
  const std::string plist = SourceFile("resources/TarvikRumoraMK2-AU-Info.plist");
  // The text of the <string> or <integer> element that follows <key>key</key>.
  auto value = [&](const std::string& key) -> std::string {
    const auto at = plist.find("<key>" + key + "</key>");
    // Returns a marker instead of throwing, so the failed expectation shows which key was absent.
    if (at == std::string::npos) return "<missing>";
    // The offset 11 is the length of "<key>" plus "</key>", so the search starts right after the
    // closing key tag; for "<key>type</key><string>aufx</string>" the next '<' opens <string>, its
    // '>' ends the tag, and the text up to the next '<' is "aufx".
    const auto open = plist.find('>', plist.find('<', at + key.size() + 11));
    const auto close = plist.find('<', open);
    if (open == std::string::npos || close == std::string::npos) return "<missing>";
    return plist.substr(open + 1, close - open - 1);
  };
  EXPECT_EQ(value("CFBundleIdentifier"), "com.Tarvik.audiounit.TarvikRumoraMK2");
  EXPECT_EQ(value("CFBundleName"), "TarvikRumoraMK2");
  EXPECT_EQ(value("CFBundleShortVersionString"), "2.0.0");
  EXPECT_EQ(value("NSPrincipalClass"), "TarvikRumoraMK2_View");
  EXPECT_EQ(value("factoryFunction"), "TarvikRumoraMK2_Factory");
  EXPECT_EQ(value("type"), "aufx");
  EXPECT_EQ(value("subtype"), "rAV2");
  EXPECT_EQ(value("manufacturer"), "TvRq");
  EXPECT_EQ(value("name"), "Tarvik: TarvikRumoraMK2");
  EXPECT_EQ(value("version"), "131072");  // 0x20000
  // The app group is not under a looked-up key, so only its string element must appear somewhere.
  EXPECT_NE(plist.find("<string>group.com.Tarvik.TarvikRumoraMK2</string>"), std::string::npos);
}

}  // namespace
