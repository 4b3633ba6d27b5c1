/*
 * Prepares the settings: a preference set, the first bar number 1, an internal set.
 */
#include "score/tree/DetachedDocument.h"

#include "score/tree/SystemManager.h"

CDetachedScoreDocument::CDetachedScoreDocument() {
  m_settings.CreatePreferenceSet(false);
  m_settings.AddInt(CSystemManager::kSettingFirstBarNumber, false, 1);
  m_settings.CreateInternalSet(false);
}
