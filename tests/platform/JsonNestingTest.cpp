// The nesting limit for JSON texts read from outside: what the scan counts and what it prints.

#include <gtest/gtest.h>

#include <string>

#include "NestedJson.h"
#include "platform/iplug/JsonNesting.h"

namespace {

using tarvik::test::NestedArrays;

// objects64 wraps 63 objects around an innermost {}, which makes 64 levels. siblings puts 1000
// arrays of depth 63 in one outer array, so its depth is 64 however wide it is.
TEST(JsonNesting, CountsArraysAndObjectsOutsideStringsUpTo64Levels) {
  const std::string objects64 = [] {
    std::string text;
    for (int i = 0; i < 63; ++i) text += R"({"a":)";
    text += "{}";
    for (int i = 0; i < 63; ++i) text += '}';
    return text;
  }();
  const std::string siblings = [] {
    std::string text = "[";
    for (int i = 0; i < 1000; ++i) text += NestedArrays(63) + ",";
    return text + "1]";
  }();
  const std::string brackets(100, '[');
  const struct {
    const char* what;
    std::string text;
    bool within;
  } cases[] = {
      {"no nesting", R"("x")", true},
      {"arrays 64 deep", NestedArrays(64, "1"), true},
      {"arrays 65 deep", NestedArrays(65, "1"), false},
      {"arrays 100,000 deep", NestedArrays(100000), false},
      {"opened and never closed", std::string(100000, '['), false},
      {"objects 64 deep", objects64, true},
      {"objects 65 deep", "[" + objects64 + "]", false},
      {"many siblings at one level", siblings, true},
      {"brackets inside a string", R"({"a":")" + brackets + R"("})", true},
      {"after an escaped quote", R"({"a":"\")" + brackets + R"("})", true},
      {"after an escaped backslash", R"(["\\",)" + NestedArrays(64) + "]", false},
      {"closing brackets first", "]]]]" + NestedArrays(65), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(iplug::JsonNestingWithinLimit(c.text), c.within);
  }
}

// A text within the limit prints nothing and returns true. A refused text prints the given prefix
// and a fixed suffix on one stderr line.
TEST(JsonNesting, ARefusedTextPrintsOneLineNamingTheReader) {
  testing::internal::CaptureStderr();
  EXPECT_TRUE(iplug::CheckJsonNesting(NestedArrays(64), "Reader: dropped a text"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(iplug::CheckJsonNesting(NestedArrays(100000), "Reader: dropped a text"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Reader: dropped a text nested deeper than 64 levels\n");
}

}  // namespace
