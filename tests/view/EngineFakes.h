#pragma once
// What an edit engine needs around it in the view tests: a host that counts what it is asked,
// and the settings sources of the application's tables.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "view/DocumentSettings.h"
#include "view/ScoreEditEngine.h"

namespace view_test {

class FakeEngineHost : public IEditEngineHost {
 public:
  bool IsImagePane() const override { return imagePane; }
  void InvalidateDocRect(const CRect&) override { ++invalidations; }
  void InvalidateAll() override { ++invalidations; }
  void StartEngineTimer(int id, int ms) override { timers[id] = ms; }
  void StopEngineTimer(int id) override { timers.erase(id); }
  void EnsureVisible(const CRect&) override {}
  void UpdateAllViews() override {}
  bool IsMidiPlaying() const override { return playing; }
  bool imagePane = false;
  bool playing = false;
  int invalidations = 0;
  std::map<int, int> timers;
};

class SettingsSources : public IAppSettingsSources {
 public:
  std::array<uint8_t, 4> PdfPrinterBytes() const override { return {}; }
  std::vector<std::string> InstrumentTemplateNames() const override { return {}; }
  DWORD BuiltInKeyOfNote(int) const override { return 0; }
  std::string VstPluginList() const override { return {}; }
  void DefineSharedDocumentPreferences(IPropertiesOwner& o) const override { SharedDocumentPreferencesTable(o); }
};

}  // namespace view_test
