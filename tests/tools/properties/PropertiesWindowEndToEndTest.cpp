// A MIDI song opened through File > Open and converted into a score window; its drum staff
// made a five-line percussion staff through the staff properties window with a drum dragged
// onto another position in the percussion map window; a note head made an X and a key
// signature changed through their property windows. Saved, and the file opened in a second
// window: map, head and key are kept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>

#include <filesystem>
#include <set>
#include <vector>

#include "score/model/KeySignatureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "tools/properties/DrumSetDialog.h"
#include "tools/properties/EngineDialogs.h"
#include "tools/properties/StaffPropDialog.h"
#include "tools/properties/StaffProperties.h"
#include "view/ConvertedMidi.h"
#include "view/ModalAnswerer.h"
#include "view/commands/PropertyDialogs.h"

namespace {

using namespace cant::test;
using view_test::ModalAnswerer;

// Drives the property windows as a user would, with real widgets, clicks and mouse events on a
// converted MIDI song. The fixture installs the property dialogs before the score window is set up
// and removes them before it is torn down. Each window edits a logic object or is answered by a
// ModalAnswerer registered before the call that opens it. The edits reach the score through the
// document's undo transaction. The score is then saved, copied and reopened, and the reopened
// staves are compared with the edited ones.
class PropertiesWindowEndToEnd : public view_test::ScoreWindowTest {
 protected:
  void SetUp() override {
    InstallObjectPropertyDialogs();
    ScoreWindowTest::SetUp();
  }
  void TearDown() override {
    cant::view::SetObjectPropertyDialogs(nullptr);
    ScoreWindowTest::TearDown();
  }
  // Collects notes bar by bar, then by event, then by voice 0 to 3, so front() is the staff's
  // first note. Voices without a stem chunk fail the cast and are skipped.
  static std::vector<CNoteChunk*> Notes(const CStaff* staff) {
    std::vector<CNoteChunk*> notes;
    for (CMeasure* m : staff->GetMeasures()) {
      if (!m) continue;
      std::vector<CVerticalEventChunk*> events;
      m->CollectVerticalEvents(events);
      for (CVerticalEventChunk* e : events)
        for (int32_t v = 0; v < 4; ++v)
          if (auto* stem = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(v)))
            for (CNoteChunk* n : stem->GetNotes()) notes.push_back(n);
    }
    return notes;
  }
  static void Drag(QWidget* picture, const CDrumField& from, const CDrumField& to) {
    auto send = [picture](QEvent::Type type, const CDrumField& f, Qt::MouseButtons buttons) {
      const QPointF at((f.left + f.right) / 2, (f.top + f.bottom) / 2);
      // A move is not caused by a button, so it carries NoButton while the held buttons still
      // include the left one. The release names the left button but reports none held.
      QMouseEvent event(type, at, picture->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                        buttons, Qt::NoModifier);
      QApplication::sendEvent(picture, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
};

TEST_F(PropertiesWindowEndToEnd, DrumMapNoteHeadAndKeyKeptThroughSavingAndOpening) {
  CCantorelle4Doc* doc = view_test::OpenConvertedMidi(*m_app, "properties-e2e", "moo_redfarn.mid");
  ASSERT_NE(doc, nullptr);
  const view_test::ScoreWindow window = view_test::LaidOutWindow(*doc);
  ASSERT_NE(window.engine, nullptr);
  CRuzFrame* frame = window.frame;
  CCantorelle4View* view = window.view;
  CScoreEditEngine* engine = window.engine;
  CScore* score = doc->GetScore();
  CPart* part = engine->GetPart();
  CSystemManager* grid = part->GetSystemManager();
  CUndoTransaction* undo = doc->GetTransaction();
  frame->showMaximized();
  Pump(10);
  CStaff* drums = nullptr;
  CStaff* piano = nullptr;
  // The piano is simply the first staff with notes that was not taken as the drum staff.
  for (CStaff* staff : grid->GetStaves()) {
    if (!drums && staff->GetName().find("Drum") != std::string::npos)
      drums = staff;
    else if (!piano && !Notes(staff).empty())
      piano = staff;
  }
  ASSERT_NE(drums, nullptr);
  ASSERT_NE(piano, nullptr);
  const int32_t linesBefore = drums->GetMeasureAt(0)->GetLineCount();
  // Indices are kept because the reopened document has staff objects of its own, which these
  // pointers cannot find.
  const int32_t drumsIndex = grid->IndexOfStaff(drums);
  const int32_t pianoIndex = grid->IndexOfStaff(piano);

  // A drum the song does not play, and a position whose drum it does not play either (the
  // staff places the drums its notes play itself).
  std::set<int32_t> played;
  for (CNoteChunk* n : Notes(drums)) played.insert(n->GetStoredMidiKey());
  ASSERT_FALSE(played.empty());
  CDrumSetDlg probe;  // the picture the map window will show, for the drag's points
  // The probe gets the same map and line count as the window opened later, so its field rectangles
  // can serve as drag points there.
  probe.staffMap = drums->VoiceMap();
  probe.lines = 5;
  probe.Open();
  int32_t slot = -1, drum = 0;
  // Takes the first of the 25 positions that holds a drum the song does not play. Empty positions
  // read as 0 and are passed over.
  for (int32_t s = 0; s < 25 && slot < 0; ++s)
    if (probe.staffMap.At(5, s) != 0 && !played.count(probe.staffMap.At(5, s))) slot = s;
  // The drum must also be absent from the five-line map, so finding it at the slot later proves
  // the drag worked. It needs a field in the picture too, since the drag starts from there.
  for (int32_t k = 35; k <= 81 && !drum; ++k)
    if (!played.count(k) && probe.staffMap.FindValue(5, k) < 0 && probe.picture.DrumOfKey(k)) drum = k;
  ASSERT_GE(slot, 0);
  ASSERT_NE(drum, 0);

  // Staff Properties: "5-line percussion", then "Percussion Map..." with the drum dragged
  // onto the position, then OK.
  CStaffPropDlg staffLogic;
  // The window works on staffLogic alone. The staff itself stays as it was until ApplyStaffDialog
  // runs.
  properties::SetUpStaffDialog(staffLogic, *drums, drums->GetMeasureAt(0), false);
  CStaffPropDialog staffWindow(staffLogic, nullptr, frame);
  staffWindow.show();
  auto* applyType = qobject_cast<QCheckBox*>(staffWindow.Control(CStaffPropDlg::kApplyType));
  auto* type = qobject_cast<QComboBox*>(staffWindow.Control(CStaffPropDlg::kType));
  ASSERT_TRUE(applyType && type);
  applyType->setChecked(true);
  // findText gives -1 when the entry is missing, and passing that on would merely clear the
  // selection.
  const int percussion = type->findText("5-line percussion");
  ASSERT_GE(percussion, 0);
  type->setCurrentIndex(percussion);
  EXPECT_TRUE(staffLogic.applyStaffType);
  ModalAnswerer map;
  // Registered before the click, because the button opens the map window and its answer must
  // already be waiting. The lambda drags the drum, takes a picture and presses OK.
  map.Answer<CDrumSetDialog>(true, [&](CDrumSetDialog* d) {
    Drag(d->Control(CDrumSetDlg::kPicture), *probe.picture.DrumOfKey(drum), probe.picture.Positions()[size_t(slot)]);
    Shot(d, "properties-e2e-percussion-map");
    qobject_cast<QPushButton*>(d->Control(1))->click();
  });
  qobject_cast<QPushButton*>(staffWindow.Control(CStaffPropDlg::kPercussionMap))->click();
  ASSERT_EQ(map.Answered(), 1);
  // Shows that the map window's OK carried the new link back into the staff dialog's own copy of
  // the map.
  ASSERT_TRUE(staffLogic.percussionMapChanged);
  EXPECT_EQ(staffLogic.percussionMap.At(5, slot), drum);
  Shot(&staffWindow, "properties-e2e-staff-properties");
  qobject_cast<QPushButton*>(staffWindow.Control(1))->click();
  ASSERT_EQ(staffWindow.result(), QDialog::Accepted);
  // Accepting the window changed only staffLogic; this call writes the type and the map to the
  // staff. The pages are then laid out again for the new line count.
  properties::ApplyStaffDialog(staffLogic, *drums, {}, undo);
  engine->RepaginatePart();
  ASSERT_TRUE(drums->IsPercussionStaff());
  EXPECT_EQ(drums->GetMeasureAt(0)->GetLineCount(), 5) << "was " << linesBefore;
  EXPECT_EQ(drums->VoiceMap().At(5, slot), drum);

  // The piano's first note: an X head through the note's properties.
  CNoteChunk* note = Notes(piano).front();
  ModalAnswerer head;
  // The controls are found by object name: "2036" is the note head list and "1" the OK button.
  // Entry 5 matches head kind 5, checked below.
  head.Answer<QDialog>(true, [](QDialog* d) {
    d->findChild<QComboBox*>("2036")->setCurrentIndex(5);
    d->findChild<QPushButton*>("1")->click();
  });
  ASSERT_TRUE(cant::view::GetObjectPropertyDialogs()->EditNoteOrRest(*note, *score, undo, false, false));
  ASSERT_EQ(head.Answered(), 1);
  EXPECT_EQ(note->GetHeadKind(), 5);

  // The piano's key in its first bar: three flats through the key's properties.
  CMeasure* first = piano->GetMeasureAt(0);
  CKeySignatureChunk* key = first->GetKeySignature();
  // A bar may show a key signature it does not own. The first bar is then given one of its own,
  // with no accidentals, so that the edit has an object to change.
  if (!key || !first->IsKeySignatureOwner()) key = first->SetKeySignatureUndoable(undo, 0, 128, false);
  ASSERT_NE(key, nullptr);
  ModalAnswerer keyAnswer;
  keyAnswer.Answer<QDialog>(true, [](QDialog* d) {
    // The key list bears the same name, "2036", as the note head list. IndexOf turns three flats
    // into the list's index.
    d->findChild<QComboBox*>("2036")->setCurrentIndex(CKeySignaturePropertiesDlg::IndexOf(3, 32));
    d->findChild<QPushButton*>("1")->click();
  });
  ASSERT_TRUE(cant::view::GetObjectPropertyDialogs()->EditKeySignature(*key, undo));
  ASSERT_EQ(keyAnswer.Answered(), 1);
  EXPECT_EQ(key->GetCount(), 3);
  engine->RepaginatePart();
  Pump(10);
  Shot(view, "properties-e2e-score");

  // Saved; the file opened again in its own window.
  namespace fs = std::filesystem;
  const fs::path folder = MakeTempDir("properties-e2e-saved");
  ASSERT_TRUE(doc->DoSave((folder / "song.ruz").string()));
  // Opening a copy under another path gives a separate document. Otherwise the checks below could
  // read the edited score in memory instead of the saved file.
  fs::copy_file(folder / "song.ruz", folder / "again.ruz");
  auto* again = dynamic_cast<CCantorelle4Doc*>(m_app->OpenDocumentFile((folder / "again.ruz").string()));
  ASSERT_NE(again, nullptr);
  ASSERT_NE(again, doc);
  CSystemManager* back = again->GetScore()->GetPart(0)->GetSystemManager();
  CStaff* loadedDrums = back->GetStaff(drumsIndex);
  CStaff* loadedPiano = back->GetStaff(pianoIndex);
  ASSERT_TRUE(loadedDrums && loadedPiano);
  EXPECT_TRUE(loadedDrums->IsPercussionStaff());
  EXPECT_EQ(loadedDrums->GetMeasureAt(0)->GetLineCount(), 5);
  EXPECT_EQ(loadedDrums->VoiceMap().At(5, slot), drum);
  // Compares the whole map, so a change to any other position while saving or loading would show
  // as well.
  EXPECT_TRUE(loadedDrums->VoiceMap() == drums->VoiceMap());
  CKeySignatureChunk* loadedKey = loadedPiano->GetMeasureAt(0)->GetKeySignature();
  ASSERT_NE(loadedKey, nullptr);
  EXPECT_EQ(loadedKey->GetCount(), 3);
  EXPECT_EQ(loadedKey->GetAccidentalKind(), CKeySignatureChunk::kFlats);
  ASSERT_FALSE(Notes(loadedPiano).empty());
  // Notes walks the reopened staff in the same order, so its front is the note that was given the
  // X.
  EXPECT_EQ(Notes(loadedPiano).front()->GetHeadKind(), 5);
}

}  // namespace
