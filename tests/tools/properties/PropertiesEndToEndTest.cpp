// A MIDI file converted to notation; its drum staff made a five-line percussion staff with an
// edited map through the staff properties, a note head made an X through the note's
// properties, a key signature changed through its properties; saved and read back, the map,
// the head and the key are kept. Pictures of the percussion map dialog and of the page are
// left beside the test program.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <fstream>
#include <set>
#include <vector>

#include "files/ScoreFileLoader.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "render/Paginate.h"
#include "render/QtDrawSurface.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "support/PageDrawing.h"
#include "support/TestEnv.h"
#include "tools/properties/DrumSetDialog.h"
#include "tools/properties/ObjectProperties.h"
#include "tools/properties/StaffProperties.h"
#include "tools/properties/StemProperties.h"
#include "undo/ops/MusicPartFixture.h"

namespace {

using namespace properties;

class PropertiesEndToEnd : public undo_test::MusicPartFixture {
 protected:
  void SetUp() override {
    MusicPartFixture::SetUp();
    RegisterMidiEventChunkClasses();
  }
  void TearDown() override {
    MusicPartFixture::TearDown();
    SetMidiScoreBridge(nullptr);
    SetChunkMidiBridge(nullptr);
    SetScoreMidiSync(false);
  }
  static CNoteChunk* FirstNote(CStaff* staff) {
    for (CMeasure* m : staff->GetMeasures()) {
      std::vector<CVerticalEventChunk*> events;
      m->CollectVerticalEvents(events);
      for (CVerticalEventChunk* e : events)
        for (int32_t v = 0; v < 4; ++v)
          if (auto* stem = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(v)); stem && !stem->GetNotes().empty())
            return stem->GetNotes().front();
    }
    return nullptr;
  }
  static QImage PageImage(const CPart& part, const CScore& score, double zoom) {
    cant::render::CScorePainter painter(&score.GetTextStyles());
    painter.SetZoom(zoom);
    painter.Reset(0);
    for (int32_t i = 0; i < part.GetPageCount(); ++i) part.GetPage(i)->AddMetrics(painter);
    painter.ComputeAverageStaffSpace();
    const CRect rect = painter.GetPageRectWithGap(0);
    QImage image(std::max(1, rect.Width()), std::max(1, rect.Height()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter qp(&image);
    qp.translate(-rect.left, -rect.top);
    {
      cant::render::CQtDrawSurface surface(&qp);
      painter.AttachDC(&surface, false, false);
      const layout_test::PrintHost host;
      if (part.GetPageCount() > 0) part.GetPage(0)->Draw(painter, &host, &rect);
      painter.DetachDC();
    }
    return image;
  }
};

TEST_F(PropertiesEndToEnd, DrumStaffNoteHeadAndKeyKeptThroughSaving) {
  CMidiInstrumentList instruments{nullptr};
  CMidi song;
  song.SetInstrumentList(&instruments);
  instruments.SetCMidi(&song);
  CMidiFileReader reader((cant::test::TestDataDir() / "midi" / "moo_redfarn.mid").string());
  ASSERT_TRUE(reader.ReadFile(&song));
  MidiToScoreOptions options;
  options.startGrid = options.durationGrid = song.GetDivision() / 4;
  ASSERT_EQ(ConvertMidiSongToScore(song, options, score), 1);
  CPart* part = score.GetPart(0);
  CSystemManager* grid = part->GetSystemManager();
  CStaff* drums = nullptr;
  CStaff* piano = nullptr;
  for (CStaff* staff : grid->GetStaves()) {
    if (!drums && staff->GetName().find("Drum") != std::string::npos) drums = staff;
    else if (!piano && FirstNote(staff)) piano = staff;
  }
  ASSERT_NE(drums, nullptr);
  ASSERT_NE(piano, nullptr);

  // Staff properties: five-line percussion with 38 moved onto the middle line.
  CStaffPropDlg staffDialog;
  SetUpStaffDialog(staffDialog, *drums, drums->GetMeasureAt(0), false);
  const CStaffVoiceMap unedited = drums->VoiceMap();
  staffDialog.SetApplyStaffType(true);
  staffDialog.SetTypeIndex(9);
  CDrumSetDlg map;
  map.staffMap = staffDialog.percussionMap;
  map.lines = staffDialog.PercussionMapLines();
  CDrumSetDialog window(map);  // opens the dialog's logic on the staff's map
  ASSERT_EQ(map.lines, 5);
  // A drum the song does not play onto a position whose drum it does not play either (the
  // staff places the drums its notes play itself).
  std::set<int32_t> played;
  for (CMeasure* m : drums->GetMeasures()) {
    std::vector<CVerticalEventChunk*> events;
    m->CollectVerticalEvents(events);
    for (CVerticalEventChunk* e : events)
      for (int32_t v = 0; v < 4; ++v)
        if (auto* stem = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(v)))
          for (CNoteChunk* n : stem->GetNotes()) played.insert(n->GetStoredMidiKey());
  }
  ASSERT_FALSE(played.empty());
  int32_t slot = -1, drum = 0;
  for (int32_t s = 0; s < 25 && slot < 0; ++s)
    if (map.staffMap.At(5, s) != 0 && !played.count(map.staffMap.At(5, s))) slot = s;
  for (int32_t k = 35; k <= 81 && !drum; ++k)
    if (!played.count(k) && map.staffMap.FindValue(5, k) < 0) drum = k;
  ASSERT_GE(slot, 0);
  ASSERT_NE(drum, 0);
  map.picture.Link(drum, slot);
  map.OnLinkChanged();
  window.grab().save(QString(CANT_TEST_ARTEFACT_DIR) + "/end-to-end-percussion-map.png");
  map.Ok();
  staffDialog.percussionMap = map.staffMap;
  staffDialog.percussionMapChanged = true;
  ASSERT_TRUE(staffDialog.Ok(nullptr, {}));
  ApplyStaffDialog(staffDialog, *drums, {}, transaction.get());
  ASSERT_TRUE(drums->IsPercussionStaff());
  EXPECT_EQ(drums->GetMeasureAt(0)->GetLineCount(), 5);

  // The note head of the piano's first note an X.
  CNoteChunk* note = FirstNote(piano);
  CStemPropDlg noteDialog;
  ASSERT_TRUE(SetUpStemDialog(noteDialog, *note));
  noteDialog.noteHead = 5;
  noteDialog.Ok();
  ApplyStemDialog(noteDialog, *note, score, transaction.get());
  EXPECT_EQ(note->GetHeadKind(), 5);

  // The piano's key signature in its first bar: three flats.
  CMeasure* first = piano->GetMeasureAt(0);
  CKeySignatureChunk* key = first->GetKeySignature();
  if (!key || !first->IsKeySignatureOwner()) key = first->SetKeySignatureUndoable(transaction.get(), 0, 128, false);
  ASSERT_NE(key, nullptr);
  CKeySignaturePropertiesDlg keyDialog;
  SetUpKeySignatureDialog(keyDialog, *key);
  keyDialog.index = 4;
  ApplyKeySignatureDialog(keyDialog, *key, transaction.get());
  EXPECT_EQ(key->GetCount(), 3);

  InstallPagination();
  PaginatePart(*part, false);
  PageImage(*part, score, 1.0).save(QString(CANT_TEST_ARTEFACT_DIR) + "/end-to-end-page.png");

  // Saved and read back.
  const std::string bytes = undo_test::SavedBytes(score);
  {
    // The score file beside the test program, for opening in the program.
    std::ofstream out(std::string(CANT_TEST_ARTEFACT_DIR) + "/end-to-end.ruz", std::ios::binary);
    out << bytes;
  }
  cant::test::ScoreTestDocument loadedDocument;
  CScore loaded;
  loaded.SetDocument(&loadedDocument);
  RuzStreamReader in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(in.ReadHeader());
  ASSERT_EQ(ReadScoreFileBody(loaded, in, nullptr), ScoreLoadResult::Loaded);
  CSystemManager* back = loaded.GetPart(0)->GetSystemManager();
  CStaff* loadedDrums = back->GetStaff(drums->GetIndex());
  CStaff* loadedPiano = back->GetStaff(piano->GetIndex());
  EXPECT_TRUE(loadedDrums->IsPercussionStaff());
  EXPECT_EQ(loadedDrums->VoiceMap().At(5, slot), drum);
  EXPECT_FALSE(loadedDrums->VoiceMap() == unedited);
  EXPECT_TRUE(loadedDrums->VoiceMap() == drums->VoiceMap());
  CKeySignatureChunk* loadedKey = loadedPiano->GetMeasureAt(0)->GetKeySignature();
  ASSERT_NE(loadedKey, nullptr);
  EXPECT_EQ(loadedKey->GetCount(), 3);
  EXPECT_EQ(loadedKey->GetAccidentalKind(), CKeySignatureChunk::kFlats);
  CNoteChunk* loadedNote = FirstNote(loadedPiano);
  ASSERT_NE(loadedNote, nullptr);
  EXPECT_EQ(loadedNote->GetHeadKind(), 5);
}

}  // namespace
