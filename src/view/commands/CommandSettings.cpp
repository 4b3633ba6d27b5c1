/*
 * Looks up settings by id in the application's properties or in a score's, giving the caller's
 * fallback when the owner, its property set or the item is absent.
 */
#include "view/commands/CommandSettings.h"

#include "base/PropertiesOwner.h"
#include "score/tree/Score.h"

namespace cant::view {

namespace {

// Testing for the item first lets a stored 0 or false win over the fallback. A null owner gives
// false, which also guards the callers' dereference.
bool HasPref(const IPropertiesOwner* owner, uint32_t id) {
  const CPropertySet* set = owner ? owner->GetPreferenceSet() : nullptr;
  return set && set->FindItem(id);
}

}  // namespace

int AppPrefInt(uint32_t id, int fallback) {
  IPropertiesOwner* app = cant::GetAppProperties();
  return HasPref(app, id) ? app->GetPrefInt(id) : fallback;
}

bool AppPrefBool(uint32_t id, bool fallback) {
  IPropertiesOwner* app = cant::GetAppProperties();
  return HasPref(app, id) ? app->GetPrefBool(id) : fallback;
}

int AppInternalInt(uint32_t id, int fallback) {
  IPropertiesOwner* app = cant::GetAppProperties();
  // Internal values are looked up in their own set, apart from the preferences.
  const CPropertySet* set = app ? app->GetInternalSet() : nullptr;
  return set && set->FindItem(id) ? app->GetInt(id) : fallback;
}

void SetAppInternalInt(uint32_t id, int value) {
  if (IPropertiesOwner* app = cant::GetAppProperties()) app->SetInt(id, value);
}

int32_t DocumentSetting(const CScore* score, uint32_t id, int32_t fallback) {
  IPropertiesOwner* settings = score ? score->GetProperties() : nullptr;
  return HasPref(settings, id) ? settings->GetPrefInt(id) : fallback;
}

}  // namespace cant::view
