#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: one host parameter. Holds its definition (name, kind, plain
// range, default, step, unit label, display texts) and its current plain value as one atomic
// double, readable and writable from any thread.

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace iplug {

class IParam {
 public:
  enum EParamType { kTypeNone, kTypeBool, kTypeInt, kTypeEnum, kTypeDouble };
  enum EParamUnit { kUnitPercentage, kUnitCustom };
  enum EFlags { kFlagsNone = 0, kFlagStepped = 1 << 0, kFlagCannotAutomate = 1 << 1 };

  // Mapping between plain and normalised values. Only the linear shape exists.
  struct ShapeLinear {};
  using DisplayFunc = std::function<void(double value, std::string& display)>;

  IParam() = default;
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  // Each Init* replaces the whole definition and sets the value to the default.
  void InitBool(const char* name, bool defaultValue, const char* label = "", int flags = 0,
                const char* group = "", const char* offText = "off", const char* onText = "on");
  // Values 0 .. nEnums-1, step 1, stepped; item texts are attached with SetDisplayText.
  void InitEnum(const char* name, int defaultValue, int nEnums, const char* label = "",
                int flags = 0, const char* group = "");
  void InitDouble(const char* name, double defaultValue, double minVal, double maxVal, double step,
                  const char* label = "", int flags = 0, const char* group = "",
                  const ShapeLinear& shape = ShapeLinear{}, EParamUnit unit = kUnitCustom,
                  DisplayFunc displayFunc = nullptr);
  // 0..100 by default, step 1, label "%", percent unit, not stepped.
  void InitPercentage(const char* name, double defaultValue = 0.0, double minVal = 0.0,
                      double maxVal = 100.0, int flags = 0, const char* group = "");

  // Attaches a text shown for an exact plain value (replaces the text of an equal value).
  void SetDisplayText(double value, const char* text);

  // Stepped parameters round to the nearest multiple of the step (halves away from zero); then
  // every value is clamped to [min, max]. NaN yields the current value.
  double Constrain(double value) const;
  // Constrains and stores the plain value (any thread). NaN leaves the value unchanged.
  void Set(double value);
  void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
  void SetToDefault() { Set(mDefault); }

  double Value() const { return mValue.load(std::memory_order_relaxed); }
  double GetNormalized() const { return ToNormalized(Value()); }
  // (constrained plain - min) / (max - min), within [0, 1].
  double ToNormalized(double plain) const;
  // min + normalized * (max - min), then constrained.
  double FromNormalized(double normalized) const;

  const char* GetName() const { return mName.c_str(); }
  const char* GetLabel() const { return mLabel.c_str(); }
  const char* GetGroup() const { return mGroup.c_str(); }
  EParamType Type() const { return mType; }
  EParamUnit Unit() const { return mUnit; }
  int GetFlags() const { return mFlags; }
  bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetRange() const { return mMax - mMin; }
  double GetDefault(bool normalized = false) const {
    return normalized ? ToNormalized(mDefault) : mDefault;
  }
  double GetStep() const { return mStep; }

  int NDisplayTexts() const { return int(mDisplayTexts.size()); }
  // The display text of an exact plain value, or nullptr.
  const char* GetDisplayTextForValue(double value) const;
  // The value as shown to the user: its display text, else the number with the unit label.
  std::string GetDisplay(double value) const;

  // The type as the editor page names it: "bool", "int", "enum", "float".
  const char* GetTypeName() const;
  // One description for the editor page: {"id", "name", "type", "min", "max", "default", "step",
  // "label", "displayType", "rate"}, numbers with six decimals (independent of the C locale).
  void GetJSON(std::string& json, int paramIdx) const;

 private:
  void Define(const char* name, EParamType type, double defaultValue, double minVal, double maxVal,
              double step, const char* label, int flags, const char* group, EParamUnit unit);

  std::string mName;
  std::string mLabel;
  std::string mGroup;
  EParamType mType = kTypeNone;
  EParamUnit mUnit = kUnitCustom;
  int mFlags = kFlagsNone;
  double mMin = 0.0;
  double mMax = 1.0;
  double mDefault = 0.0;
  double mStep = 1.0;
  DisplayFunc mDisplayFunc;
  std::vector<std::pair<double, std::string>> mDisplayTexts;
  std::atomic<double> mValue{0.0};
};

}  // namespace iplug
