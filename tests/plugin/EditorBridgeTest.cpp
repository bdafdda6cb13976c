// The editor bridge with the real plug-in: what the page receives and what reaches the plug-in.

#include <string>

#include "ConstructionFixture.h"
#include "platform/iplug/WebViewEditorDelegate.h"

namespace tarvik::test {
namespace {

TEST(EditorParameterList, DescribesEveryParameterInIndexOrder) {
  ScopedSettingsFolder settings;
  auto plug = MakePlugin();
  const nlohmann::json list = plug->ParameterListJSON();
  ASSERT_EQ(list["id"], "params");
  ASSERT_EQ(list["params"].size(), size_t(kNumParams));
  for (int i = 0; i < kNumParams; ++i) {
    const ParamDef& def = kParameterTable[size_t(i)];
    const nlohmann::json& p = list["params"][size_t(i)];
    SCOPED_TRACE(def.name);
    EXPECT_EQ(p["id"], i);
    EXPECT_EQ(p["name"], def.name);
    EXPECT_EQ(p["min"], def.min);
    EXPECT_EQ(p["max"], def.max);
    EXPECT_EQ(p["default"], def.defaultValue);
    EXPECT_EQ(p["step"], def.step);
    EXPECT_EQ(p["type"], PageTypeName(def.kind));
    // A value shown through a display text ("Stereo Mics", "off") carries no unit.
    EXPECT_EQ(p["label"], def.text0 != nullptr ? "" : def.label);
    EXPECT_EQ(p["displayType"], 0);
    EXPECT_EQ(p["rate"], "control");
  }
  // The exact text the page receives for three kinds of parameter.
  const std::string text = iplug::WebViewEditorDelegate::JSONText(list);
  EXPECT_EQ(text.rfind(R"({"id":"params","params":[{"default":0.0,"displayType":0,"id":0,)"
                       R"("label":"","max":1.0,"min":0.0,"name":"Listening mode",)"
                       R"("rate":"control","step":1.0,"type":"enum"},)",
                       0),
            0u);
  EXPECT_NE(text.find(R"({"default":5.0,"displayType":0,"id":2,"label":"m","max":100.0,)"
                      R"("min":2.0,"name":"Room Width","rate":"control","step":0.1,"type":"float"})"),
            std::string::npos);
  EXPECT_NE(text.find(R"({"default":0.0,"displayType":0,"id":5,"label":"","max":1.0,"min":0.0,)"
                      R"("name":"Remove Ceiling","rate":"control","step":1.0,"type":"bool"})"),
            std::string::npos);
}

}  // namespace
}  // namespace tarvik::test
