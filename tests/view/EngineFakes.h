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
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/TreeOperations.h"
#include "support/TestEnv.h"
#include "undo/UndoOperations.h"
#include "view/ScoreEditEngine.h"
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

// What the engine tests start from: a fresh profile with the application's settings, the undo
// operations, the record and chunk classes and the test pagination.
inline void InstallEngineTestEnvironment(IPropertiesOwner& app) {
  cant::test::UseFreshProfile();
  DefineApplicationSettings(app, SettingsSources());
  cant::SetAppProperties(&app);
  InstallUndoOperations();
  score_tree::RegisterRecords();
  RegisterEventChunkClasses();
  RegisterMidiEventChunkClasses();
  RegisterSpanningClasses();
  InstallTestLayout();
}

// A part of one staff and `columns` bars with two quarter notes in each of the first
// `withNotes`, every bar shown, laid out.
inline CPart* AddShownPart(CCantorelle4Doc& doc, int32_t columns, int32_t withNotes) {
  CPart* part = AddPart(doc, 1, columns);
  AddNotes(*part, *doc.GetObjectIdCounter(), withNotes);
  for (CSystem* column : part->GetSystemManager()->GetSystems())
    for (CMeasure* m : column->GetMeasures()) m->SetVisibleRaw(true);
  doc.LayoutAll();
  return part;
}

}  // namespace view_test
