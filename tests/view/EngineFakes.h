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
#include "support/TestEnv.h"
#include "undo/UndoOperations.h"
#include "view/ViewTestSupport.h"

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

// A host that also keeps where the engine scrolled, the busy flag it set and the messages it
// showed.
class FakeScrollHost : public FakeEngineHost {
 public:
  CPoint GetScrollPos() const override { return scroll; }
  void ScrollToTopLeft(CPoint p) override {
    scroll = p;
    ++scrolls;
  }
  CSize GetClientSize() const override { return client; }
  CPoint GetScrollLimit() const override { return limit; }
  void SetDocumentBusy(bool on) override {
    busy = on;
    if (on) ++busyRuns;
  }
  void ShowMessage(uint32_t id) override { messages.push_back(id); }
  CPoint scroll;
  CSize client{800, 600};
  CPoint limit{5000, 5000};
  int scrolls = 0;
  bool busy = false;
  int busyRuns = 0;
  std::vector<uint32_t> messages;
};

// The program's settings, undo operations and the test pagination, on a fresh profile.
inline void UseTestApplication(IPropertiesOwner& app) {
  cant::test::UseFreshProfile();
  DefineApplicationSettings(app, SettingsSources());
  cant::SetAppProperties(&app);
  InstallUndoOperations();
  InstallTestLayout();
}

}  // namespace view_test
