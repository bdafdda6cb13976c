/*
 * Maps parameter kinds to the type names the editor page uses, and finds parameter indices by
 * scanning kParameterTable linearly for a byte-equal name or key.
 */
#include "ParameterTable.h"

const char* PageTypeName(EParamKind kind) {
  switch (kind) {
    case EParamKind::kEnum:
      return "enum";
    case EParamKind::kBool:
      return "bool";
    // Metres and percent parameters both fall through to "float".
    case EParamKind::kMetres:
    case EParamKind::kPercent:
      break;
  }
  return "float";
}

int FindParamByName(std::string_view name) {
  // Returns the first matching index.
  for (int i = 0; i < kNumParams; ++i) {
    if (name == kParameterTable[i].name) return i;
  }
  return -1;
}

int FindParamByKey(std::string_view key) {
  for (int i = 0; i < kNumParams; ++i) {
    if (key == kParameterTable[i].key) return i;
  }
  return -1;
}
