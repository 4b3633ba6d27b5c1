#pragma once
// The settings the score window's commands read: program preferences, the program's internal
// settings and the document's settings, each with the value to use where the set does not
// define the item.
#include <cstdint>

class CScore;

namespace cant::view {

int AppPrefInt(uint32_t id, int fallback);
bool AppPrefBool(uint32_t id, bool fallback);
int AppInternalInt(uint32_t id, int fallback);
void SetAppInternalInt(uint32_t id, int value);
int32_t DocumentSetting(const CScore* score, uint32_t id, int32_t fallback);

}  // namespace cant::view
