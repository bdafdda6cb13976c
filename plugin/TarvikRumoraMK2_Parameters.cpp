/*
 * Initialises each parameter from the kParameterTable entry with the same index, according to its
 * kind: enum, boolean, metres (linear, custom unit) or percentage. The table must therefore list
 * kNumParams entries in parameter order.
 */
#include "plugin/TarvikRumoraMK2.h"

void TarvikRumoraMK2::InitParameters() {
  for (int i = 0; i < kNumParams; ++i) {
    const ParamDef& def = kParameterTable[size_t(i)];
    iplug::IParam* param = GetParam(i);
    switch (def.kind) {
      case EParamKind::kEnum:
        // The count is max - min + 1: a range of 0 to 1 gives two entries, and only those two get
        // display texts.
        param->InitEnum(def.name, int(def.defaultValue), int(def.max - def.min) + 1, def.label);
        param->SetDisplayText(0.0, def.text0);
        param->SetDisplayText(1.0, def.text1);
        break;
      case EParamKind::kBool:
        param->InitBool(def.name, def.defaultValue >= 0.5, def.label, 0, "", def.text0, def.text1);
        break;
      case EParamKind::kMetres:
        param->InitDouble(def.name, def.defaultValue, def.min, def.max, def.step, def.label, 0, "",
                          iplug::IParam::ShapeLinear{}, iplug::IParam::kUnitCustom);
        break;
      case EParamKind::kPercent:
        param->InitPercentage(def.name, def.defaultValue, def.min, def.max);
        break;
    }
  }
}
