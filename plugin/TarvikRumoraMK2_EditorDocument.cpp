#include "plugin/TarvikRumoraMK2.h"

// The editor page is not part of the plug-in yet: an opened editor stays empty.
void TarvikRumoraMK2::LoadEditorDocument() {}
