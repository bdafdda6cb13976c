/*
 * Checks IParam's definitions and value rules, using a fixture of five parameters of different
 * kinds. Set steps stepped kinds by rounding half away from zero, then clamps to the range, and
 * ignores NaN. Normalised values map linearly onto [min, max] and are clamped first.
 * Re-initialising replaces the whole definition, including display texts, and GetJSON writes a
 * description for the page.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/iplug/IParam.h"

using iplug::IParam;

namespace {

struct Params {
  IParam mode, toggle, width, height, percent;
  Params() {
    // An enum of 2 states ranges from 0 to 1 with step 1.
    mode.InitEnum("Mode", 0, 2);
    toggle.InitBool("Toggle", false);
    width.InitDouble("Width", 5.0, 2.0, 100.0, 0.1, "m");
    height.InitDouble("Height", 3.0, 3.0, 30.0, 0.1, "m");
    // A percentage defaults to a 0 to 100 range, step 1 and the label "%".
    percent.InitPercentage("Mix", 50.0);
  }
};

TEST(IParam, InitDefinesKindRangeStepLabelAndDefault) {
  Params p;
  struct Row {
    const IParam* param;
    IParam::EParamType type;
    double min, max, dflt, step;
    const char* label;
    bool stepped;
    IParam::EParamUnit unit;
    const char* pageType;
  } rows[] = {
      {&p.mode, IParam::kTypeEnum, 0, 1, 0, 1, "", true, IParam::kUnitCustom, "enum"},
      {&p.toggle, IParam::kTypeBool, 0, 1, 0, 1, "", true, IParam::kUnitCustom, "bool"},
      {&p.width, IParam::kTypeDouble, 2, 100, 5, 0.1, "m", false, IParam::kUnitCustom, "float"},
      {&p.percent, IParam::kTypeDouble, 0, 100, 50, 1, "%", false, IParam::kUnitPercentage,
       "float"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.param->GetName());
    EXPECT_EQ(r.param->Type(), r.type);
    EXPECT_EQ(r.param->GetMin(), r.min);
    EXPECT_EQ(r.param->GetMax(), r.max);
    EXPECT_EQ(r.param->GetDefault(), r.dflt);
    EXPECT_EQ(r.param->Value(), r.dflt);
    EXPECT_EQ(r.param->GetStep(), r.step);
    EXPECT_STREQ(r.param->GetLabel(), r.label);
    EXPECT_EQ(r.param->GetStepped(), r.stepped);
    EXPECT_EQ(r.param->Unit(), r.unit);
    EXPECT_STREQ(r.param->GetTypeName(), r.pageType);
  }
  EXPECT_STREQ(p.toggle.GetDisplayTextForValue(0.0), "off");
  EXPECT_STREQ(p.toggle.GetDisplayTextForValue(1.0), "on");
  // A bool comes with "off" and "on" texts, and an enum starts with none.
  EXPECT_EQ(p.mode.NDisplayTexts(), 0);
}

TEST(IParam, SetConstrainsStepsThenClamps) {
  Params p;
  struct Case {
    IParam* param;
    double in;
    double held;
  } cases[] = {
      {&p.height, 2.5, 3.0},     // below the minimum
      {&p.width, 150.0, 100.0},  // above the maximum
      {&p.width, 5.05, 5.05},    // the 0.1 step is advertised, not applied
      {&p.mode, 0.4, 0.0},
      {&p.mode, 0.5, 1.0},  // halves round away from zero
      {&p.mode, 0.6, 1.0},
      {&p.mode, 0.49, 0.0},
      {&p.mode, -0.5, 0.0},  // rounds to -1, clamped
      {&p.mode, -0.4, 0.0},  // rounds to -0: held as 0
      {&p.percent, -0.0, 0.0},
      {&p.toggle, 0.5, 1.0},
      {&p.mode, 1e300, 1.0},  // rounding a huge value stays defined
      {&p.mode, -1e300, 0.0},
      {&p.percent, std::numeric_limits<double>::infinity(), 100.0},
      {&p.percent, -std::numeric_limits<double>::infinity(), 0.0},
      {&p.percent, 33.33, 33.33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.param->GetName()) + " <- " + std::to_string(c.in));
    c.param->Set(c.in);
    EXPECT_EQ(c.param->Value(), c.held);
    // signbit separates -0.0 from 0.0, which EXPECT_EQ does not, so each held zero is shown to be
    // positive.
    EXPECT_EQ(std::signbit(c.param->Value()), std::signbit(c.held));
  }
}

TEST(IParam, NaNKeepsTheCurrentValue) {
  Params p;
  p.width.Set(20.0);
  p.width.Set(std::nan(""));
  EXPECT_EQ(p.width.Value(), 20.0);
  p.width.SetNormalized(std::nan(""));
  EXPECT_EQ(p.width.Value(), 20.0);
  p.mode.Set(1.0);
  p.mode.Set(-std::nan(""));
  EXPECT_EQ(p.mode.Value(), 1.0);
}

TEST(IParam, NormalisedValuesMapLinearly) {
  Params p;
  struct Case {
    IParam* param;
    double normalized;
    double plain;
  } cases[] = {
      {&p.width, 0.5, 51.0},  {&p.height, 0.5, 16.5}, {&p.percent, 0.5, 50.0}, {&p.width, 0.0, 2.0},
      {&p.width, 1.0, 100.0}, {&p.width, -0.3, 2.0},  {&p.width, 1.7, 100.0},  {&p.mode, 0.49, 0.0},
      {&p.mode, 0.5, 1.0},    {&p.toggle, 0.75, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.param->GetName()) + " @ " + std::to_string(c.normalized));
    EXPECT_DOUBLE_EQ(c.param->FromNormalized(c.normalized), c.plain);
    c.param->SetNormalized(c.normalized);
    EXPECT_DOUBLE_EQ(c.param->Value(), c.plain);
  }
  // (5 - 2) / 98 = 3/98.
  EXPECT_DOUBLE_EQ(p.width.ToNormalized(5.0), 3.0 / 98.0);
  EXPECT_DOUBLE_EQ(p.width.ToNormalized(500.0), 1.0);
  // 0.6 first rounds to 1, which is the top of the 0 to 1 range.
  EXPECT_DOUBLE_EQ(p.mode.ToNormalized(0.6), 1.0);  // constrained before mapping
  p.width.Set(27.0);
  // (27 - 2) / 98 = 25/98.
  EXPECT_DOUBLE_EQ(p.width.GetNormalized(), 25.0 / 98.0);
}

TEST(IParam, ReinitialisingReplacesTheDefinition) {
  IParam p;
  p.InitEnum("Mode", 1, 2);
  p.SetDisplayText(0.0, "A");
  p.SetDisplayText(0.0, "B");  // replaces the text of an equal value
  EXPECT_EQ(p.NDisplayTexts(), 1);
  EXPECT_STREQ(p.GetDisplayTextForValue(0.0), "B");
  EXPECT_EQ(p.GetDisplay(0.0), "B");
  p.InitPercentage("Mix", 20.0);
  // InitPercentage drops the enum's texts and stepping and takes its own default as the value.
  EXPECT_EQ(p.NDisplayTexts(), 0);
  EXPECT_FALSE(p.GetStepped());
  EXPECT_EQ(p.Value(), 20.0);
  // The display joins the value and its label with a space.
  EXPECT_EQ(p.GetDisplay(20.0), "20 %");
}

TEST(IParam, JSONDescriptionForThePage) {
  Params p;
  std::string text;
  p.width.GetJSON(text, 2);
  const auto width = nlohmann::json::parse(text);
  EXPECT_EQ(width["id"], 2);
  EXPECT_EQ(width["name"], "Width");
  EXPECT_EQ(width["type"], "float");
  EXPECT_EQ(width["min"], 2.0);
  EXPECT_EQ(width["max"], 100.0);
  EXPECT_EQ(width["default"], 5.0);
  EXPECT_EQ(width["step"], 0.1);
  EXPECT_EQ(width["label"], "m");
  EXPECT_EQ(width["displayType"], 0);
  EXPECT_EQ(width["rate"], "control");
  // The raw text writes numbers with six decimals, which the parsed comparison alone would not
  // show.
  EXPECT_NE(text.find("\"min\":2.000000"), std::string::npos) << text;

  // A value shown through a display text carries no unit label.
  IParam labelled;
  // The quote and backslash in the name must be escaped for the text to parse and round-trip
  // below.
  labelled.InitEnum("Quote \"and\" slash \\", 0, 2, "unit");
  labelled.SetDisplayText(0.0, "zero");
  text.clear();
  labelled.GetJSON(text, 0);
  const auto parsed = nlohmann::json::parse(text);
  // The enum was given the label "unit", but the label is left out once a display text exists.
  EXPECT_EQ(parsed["label"], "");
  EXPECT_EQ(parsed["name"], "Quote \"and\" slash \\");
  EXPECT_EQ(parsed["type"], "enum");
}

}  // namespace
