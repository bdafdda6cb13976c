/*
 * Holds one parameter's definition and value, and converts between plain, normalised and displayed
 * forms. Every Init call goes through Define, which resets the range, default, label and display
 * settings, so display texts and functions are set after it. Set, ToNormalized and FromNormalized
 * all round and clamp through Constrain. GetJSON writes the definition as one JSON object for the
 * editor page.
 */
#include "platform/iplug/IParam.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace iplug {

namespace {

void AppendFixed6(std::string& out, double v) {
  // 400 characters hold any finite double in fixed form with six decimals; if the conversion
  // fails, nothing is appended.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, 6);
  out.append(buf, res.ec == std::errc() ? res.ptr : buf);
}

void AppendJSONString(std::string& out, const std::string& s) {
  out += '"';
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static const char* hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[u >> 4];
      out += hex[u & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

void IParam::Define(const char* name, EParamType type, double defaultValue, double minVal,
                    double maxVal, double step, const char* label, int flags, const char* group,
                    EParamUnit unit) {
  mName = name ? name : "";
  mType = type;
  mMin = minVal;
  // An inverted range collapses to minVal..minVal, and the default is then clamped into that
  // range.
  mMax = std::max(minVal, maxVal);
  mStep = step;
  mLabel = label ? label : "";
  mFlags = flags;
  mGroup = group ? group : "";
  mUnit = unit;
  mDisplayFunc = nullptr;
  mDisplayTexts.clear();
  mDefault = std::clamp(defaultValue, mMin, mMax);
  mValue.store(mDefault, std::memory_order_relaxed);
}

void IParam::InitBool(const char* name, bool defaultValue, const char* label, int flags,
                      const char* group, const char* offText, const char* onText) {
  Define(name, kTypeBool, defaultValue ? 1.0 : 0.0, 0.0, 1.0, 1.0, label, flags | kFlagStepped,
         group, kUnitCustom);
  SetDisplayText(0.0, offText);
  SetDisplayText(1.0, onText);
}

void IParam::InitEnum(const char* name, int defaultValue, int nEnums, const char* label, int flags,
                      const char* group) {
  // nEnums 3 gives the range 0..2; a zero or negative count gives 0..0.
  Define(name, kTypeEnum, defaultValue, 0.0, std::max(0, nEnums - 1), 1.0, label,
         flags | kFlagStepped, group, kUnitCustom);
}

void IParam::InitDouble(const char* name, double defaultValue, double minVal, double maxVal,
                        double step, const char* label, int flags, const char* group,
                        const ShapeLinear&, EParamUnit unit, DisplayFunc displayFunc) {
  Define(name, kTypeDouble, defaultValue, minVal, maxVal, step, label, flags, group, unit);
  mDisplayFunc = std::move(displayFunc);
}

void IParam::InitPercentage(const char* name, double defaultValue, double minVal, double maxVal,
                            int flags, const char* group) {
  Define(name, kTypeDouble, defaultValue, minVal, maxVal, 1.0, "%", flags, group, kUnitPercentage);
}

void IParam::SetDisplayText(double value, const char* text) {
  for (auto& entry : mDisplayTexts) {
    // An exact match replaces the text, so defining the same value twice keeps one entry.
    if (entry.first == value) {
      entry.second = text ? text : "";
      return;
    }
  }
  mDisplayTexts.emplace_back(value, text ? text : "");
}

double IParam::Constrain(double value) const {
  // A NaN keeps the current value. With step 0.5, the value 1.3 becomes round(2.6) * 0.5 = 1.5
  // before clamping.
  if (std::isnan(value)) return Value();
  // std::round on the double keeps huge values defined (no integer conversion).
  if (GetStepped() && mStep > 0.0) value = std::round(value / mStep) * mStep;
  // Adding +0 turns a negative zero (-0.4 rounded, or -0 itself) into 0, so saved values
  // never read "-0.0".
  return std::clamp(value, mMin, mMax) + 0.0;
}

void IParam::Set(double value) {
  if (std::isnan(value)) return;
  mValue.store(Constrain(value), std::memory_order_relaxed);
}

double IParam::ToNormalized(double plain) const {
  const double range = mMax - mMin;
  // A zero-width range, or NaN bounds, maps every value to 0. For a range of 0..10, plain 2.5
  // gives 0.25.
  if (!(range > 0.0)) return 0.0;
  return std::clamp((Constrain(plain) - mMin) / range, 0.0, 1.0);
}

double IParam::FromNormalized(double normalized) const {
  if (std::isnan(normalized)) return Value();
  // Out-of-range input is clamped first, so 1.7 maps to mMax; the result is then stepped and
  // clamped by Constrain.
  return Constrain(mMin + std::clamp(normalized, 0.0, 1.0) * (mMax - mMin));
}

const char* IParam::GetDisplayTextForValue(double value) const {
  for (const auto& entry : mDisplayTexts) {
    // Matching uses exact equality, so 1.0 finds the on text but 0.9999 does not.
    if (entry.first == value) return entry.second.c_str();
  }
  return nullptr;
}

std::string IParam::GetDisplay(double value) const {
  if (const char* text = GetDisplayTextForValue(value)) return text;
  std::string display;
  if (mDisplayFunc) {
    mDisplayFunc(value, display);
    return display;
  }
  // The number of decimals follows the step: step 0.05 gives 2, so 3.14159 with label dB shows as
  // 3.14 dB.
  const int decimals = mStep >= 1.0 ? 0 : (mStep >= 0.1 ? 1 : (mStep >= 0.01 ? 2 : 3));
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, decimals);
  display.assign(buf, res.ec == std::errc() ? res.ptr : buf);
  if (!mLabel.empty()) {
    display += ' ';
    display += mLabel;
  }
  return display;
}

const char* IParam::GetTypeName() const {
  switch (mType) {
    case kTypeBool:
      return "bool";
    case kTypeInt:
      return "int";
    case kTypeEnum:
      return "enum";
    case kTypeNone:
    case kTypeDouble:
      break;
  }
  // kTypeNone and kTypeDouble both report float.
  return "float";
}

void IParam::GetJSON(std::string& json, int paramIdx) const {
  json += "{\"id\":";
  json += std::to_string(paramIdx);
  json += ",\"name\":";
  AppendJSONString(json, mName);
  json += ",\"type\":\"";
  json += GetTypeName();
  json += "\",\"min\":";
  AppendFixed6(json, mMin);
  json += ",\"max\":";
  AppendFixed6(json, mMax);
  json += ",\"default\":";
  AppendFixed6(json, mDefault);
  json += ",\"step\":";
  AppendFixed6(json, mStep);
  json += ",\"label\":";
  // A value shown through a display text carries no unit label.
  AppendJSONString(json, GetDisplayTextForValue(Value()) ? std::string() : mLabel);
  // displayType and rate are the same for every parameter.
  json += ",\"displayType\":0,\"rate\":\"control\"}";
}

}  // namespace iplug
