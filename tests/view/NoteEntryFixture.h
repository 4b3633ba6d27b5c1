/*
 * Drives a real edit engine over a small in-memory score, with a fake host in place of a window.
 * Set-up builds the score, creates the engine on the document's score and transaction, and paints
 * once, because clicks find objects through hit records that a paint leaves behind. Tests turn a
 * bar and a staff step into pixels with XOf and YOf, send a Click, which repaints afterwards, and
 * then read the bar's events and the undo history. The palette manager is global and decides what
 * a click does, so it is reset before and after each test. TupletEntry adds notes straight to the
 * bars without a transaction, so that only the engine's own edits show in the history.
 */
#pragma once
// The note-entry fixture of the edit engine tests: a one-staff treble score of six bars (two
// quarter notes in bars 1 and 2) laid out on pages, with clicks at the steps the painter
// reports.
#include <gtest/gtest.h>
#include <QImage>
#include <functional>
#include <QPainter>
#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "render/LayoutPools.h"
#include "render/PageLayout.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/HitPool.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/LyricSyllable.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "support/TestEnv.h"
#include "undo/ScoreClipboard.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"
#include "view/ScoreEditEngine.h"
#include "view/ViewTestSupport.h"
#include "view/commands/PropertyDialogs.h"
#include "view/edit/EditKeys.h"
#include "view/edit/EditSteps.h"
#include "view/palettes/PaletteManager.h"
#include "app/framework/MessageBox.h"
#include "base/StringTable.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/spanning/TupletChunk.h"

namespace note_entry_test {

// Steps count lines and spaces alike, upwards: the middle line is four steps above the bottom
// line, and a note below the staff is written as kBottomLine minus a number.
constexpr uint32_t kBottomLine = 0x8000;
constexpr uint32_t kMiddleLine = 0x8004;
// Palette command ids, not duration codes: tool 16403 makes a stem whose duration code is 4, and
// tool 16402 one whose code is 3.
constexpr UINT kQuarter = 16403;
constexpr UINT kHalf = 16402;

class NoteEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    g_paletteManager.Reset();
    // Two quarter notes in bars 1 and 2, the other bars empty.
    part_ = view_test::AddShownPart(doc_, 6, 2);
    // The engine is given plain pointers to the document's score, its transaction and the host, so
    // all three have to outlive it.
    engine_ = std::make_unique<CScoreEditEngine>(doc_.GetScore(), doc_.GetTransaction(), &host_);
    engine_->SetZoom(1.0);
    Paint();
  }
  // The engine goes first, while the document and host it points to still exist. The application
  // properties are cleared because app_ dies with the fixture and the global pointer would be left
  // dangling.
  void TearDown() override {
    engine_.reset();
    g_paletteManager.Reset();
    cant::SetAppProperties(nullptr);
  }
  CSystemManager* Grid() const { return part_->GetSystemManager(); }
  // Columns count from 0, so Bar(5) is the last of the six bars. Measure 0 is the score's one
  // staff.
  CMeasure* Bar(int32_t column) const { return Grid()->GetSystem(column)->GetMeasure(0); }
  CUndoHistory* History() { return doc_.GetTransaction()->GetHistory(); }
  // The list of undo texts has the newest step at its front. With nothing to undo the result is an
  // empty string rather than an error.
  std::string LastStep() {
    const auto texts = History()->GetListTexts(CUndoHistory::kCommandUndo);
    return texts.empty() ? std::string() : texts.front();
  }
  // A paint builds the hit records the clicks find.
  void Paint() {
    // The image is declared before the painter so that the painter ends first; Qt requires a paint
    // device to outlive the painter working on it.
    QImage image(1000, 1400, QImage::Format_RGB32);
    QPainter p(&image);
    engine_->DrawScore(p, CRect{0, 0, 1000, 1400}, false);
  }
  // The document y of a staff step on the bar's row.
  int32_t YOf(CMeasure* bar, uint32_t step) {
    const CRect r = engine_->GetMeasureRect(bar);
    // Picks the bar's row by a point just inside its left edge at half height. This changes the
    // engine's selected staff as a side effect, so a call to YOf also moves the target of later
    // inserts that work on the selected row.
    engine_->SelectStaffAt(EditPoint::FromPixels(r.left + 2, (r.top + r.bottom) / 2, 1.0));
    auto& painter = engine_->GetPainter();
    painter.SelectStaff(engine_->GetStaffRow());
    // Callers pass the bare step, such as 0x8004, and the painter is asked with bit 0x80000 set,
    // 0x88004. A step that already carries the bit is left as it is.
    return painter.StepToY(static_cast<int>(step | 0x80000));
  }
  // 0.0 gives the left edge and 1.0 the right edge of the bar, with fractions of a pixel cut off:
  // a bar from 100 to 300 gives 200 for 0.5.
  int32_t XOf(CMeasure* bar, double fraction) {
    const CRect r = engine_->GetMeasureRect(bar);
    return r.left + static_cast<int32_t>((r.right - r.left) * fraction);
  }
  // Presses and releases at one point without a mouse move before it. The repaint at the end
  // renews the hit records, since an edit may have laid the score out again and the next click
  // must find the new objects.
  void Click(int32_t x, int32_t y, bool left = true, uint32_t flags = 0) {
    if (left) {
      engine_->OnLButtonDown(x, y, flags | CScoreEditEngine::kFlagLeft);
      engine_->OnLButtonUp(x, y);
    } else {
      engine_->OnRButtonDown(x, y, flags | CScoreEditEngine::kFlagRight);
      engine_->OnRButtonUp(x, y);
    }
    Paint();
  }
  // The edit handle the current row shows for the object in Nudge mode; null when none.
  CEditHandle* HandleOf(const CChunk* owner) {
    CStaffLayout* row = engine_->GetStaffRow();
    CHandlePool& pool = row->GetLine()->GetPage()->GetPools()->handles;
    // The row keeps indices into a pool that belongs to its page, so each index is looked up
    // there, and a lookup that gives null is passed over.
    for (int32_t index : row->Handles())
      if (CEditHandle* h = pool.Get(index); h && h->owner == owner) return h;
    return nullptr;
  }
  // Both calls are needed: one checks the tool, the other replaces whatever exclusive mode was on
  // with Insert. The first argument of SetModeFlags names the bits to change, the second their new
  // values.
  void ChooseTool(UINT tool) {
    g_paletteManager.SelectTool(tool);
    g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kInsert);
  }
  static std::vector<CVerticalEventChunk*> Events(const CMeasure* m) {
    std::vector<CVerticalEventChunk*> out;
    for (CMeasureChunk* chunk : m->GetChunks())
      if (auto* e = dynamic_cast<CVerticalEventChunk*>(chunk)) out.push_back(e);
    return out;
  }
  // The whole pitch word comes back; callers mask it with 0xFFFF to get the staff step. A stem
  // without an ordinary first note gives 0.
  static uint32_t Head(const CStemChunk* stem) {
    auto* note = dynamic_cast<CNoteChunk*>(stem->GetFirstNote());
    return note ? note->GetPitchWord() : 0;
  }
  // Goes through the events in chunk order and through four voice slots in each; rests fail the
  // cast and are passed over.
  static CStemChunk* FirstStem(const CMeasure* m) {
    for (CVerticalEventChunk* e : Events(m))
      for (int32_t v = 0; v < 4; ++v)
        if (auto* stem = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(v))) return stem;
    return nullptr;
  }

  IPropertiesOwner app_;
  CCantorelle4Doc doc_;
  CPart* part_ = nullptr;
  view_test::FakeEngineHost host_;
  std::unique_ptr<CScoreEditEngine> engine_;
};

// Groups of selected notes made straight in the bars.
class TupletEntry : public NoteEntry {
 protected:
  // `count` notes of the value from the position on, in the bar, all selected.
  std::vector<CStemChunk*> Group(CMeasure* bar, int32_t count, int32_t code, int32_t from, bool restLast = false) {
    std::vector<CStemChunk*> stems;
    std::atomic<uint32_t>& counter = *doc_.GetObjectIdCounter();
    for (int32_t i = 0; i < count; ++i) {
      auto* event = new CVerticalEventChunk(++counter);
      // Events stand 1500 apart: five notes from 2000 lie at 2000, 3500, 5000, 6500 and 8000. A
      // second group in the same bar has to start beyond the first one's end, which is why tests
      // use 20000 for it.
      event->SetPositionRaw(from + i * 1500);
      bar->AddChunk(event);
      int32_t voice = -1;
      // The closing rest is selected like the notes but is not in the returned list, so a group of
      // three with restLast returns two stems.
      if (restLast && i == count - 1) {
        auto* rest = new CRestChunk(++counter, code);
        event->AddVoice(rest, voice);
        rest->Select();
        continue;
      }
      auto* stem = new CStemChunk(++counter, code);
      event->AddVoice(stem, voice);
      // Each head sits on the middle line, four steps above 32768.
      stem->AddNote(new CNoteChunk(++counter, CNoteChunk::kOwnStaff | (32768u + 4u)));
      stem->Select();
      stems.push_back(stem);
    }
    return stems;
  }
  // The bar serves only to reach its staff: the result is the last tuplet among the marks of the
  // whole staff, wherever it begins.
  static CTupletChunkData* LastTuplet(CMeasure* bar) {
    CTupletChunkData* found = nullptr;
    for (CScoreObject* mark : bar->GetStaff()->GetSpanningMarks())
      if (auto* t = dynamic_cast<CTupletChunkData*>(mark)) found = t;
    return found;
  }
  // Counts over the whole staff, not just the given bar, so compare it with an earlier count
  // instead of expecting a number for one bar.
  size_t TupletCount(CMeasure* bar) {
    size_t n = 0;
    for (CScoreObject* mark : bar->GetStaff()->GetSpanningMarks()) n += dynamic_cast<CTupletChunkData*>(mark) != nullptr;
    return n;
  }
  void Deselect() { part_->DeselectAll(); }
  // Makes the bar's row the engine's current one. The tests call it before
  // InsertTupletOverSelection, which takes no position of its own.
  void FocusRow(CMeasure* bar) {
    engine_->SelectStaffAt(EditPoint::FromPixels(XOf(bar, 0.5), YOf(bar, kMiddleLine), 1.0));
  }
};

}  // namespace note_entry_test
