// What plays is what the score shows: after every kind of edit made in the notation view (and
// after its undo and its redo) the song the document holds is the song of the same score saved
// and opened again, event for event.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/framework/CommandIds.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "score/model/HitPool.h"
#include "score/model/MarkChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "score/spanning/TupletChunk.h"
#include "support/MidiEventText.h"
#include "support/TestEnv.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "undo/ScoreClipboard.h"
#include "view/EditSelection.h"
#include "tools/ui/ToolCommands.h"
#include "view/EditShellTest.h"
#include "view/ModalAnswerer.h"
#include "view/RuzFrame.h"
#include "view/ScoreEditEngine.h"
#include "view/palettes/PaletteManager.h"
#include "view/PaletteModes.h"

namespace {

namespace fs = std::filesystem;
using namespace cant::test;

// Treble staff steps above the bottom line (E4).
constexpr uint32_t kF5 = 0x8008, kE5 = 0x8007, kD5 = 0x8006, kC5 = 0x8005, kB4 = 0x8004, kA4 = 0x8003,
                   kG4 = 0x8002;

// One event of the song as it sounds: when, what, how long and how loud.
std::string Line(CMidiTrackEvent* e) {
  std::ostringstream out;
  out << std::hex << e->GetStatus() << std::dec << " @" << e->GetAbsoluteTime() << '/'
      << e->GetAbsolutePlayedTime();
  WritePlayedValues(out, e);
  return out.str();
}

// Every event of the song, track by track, in time order (events of one tick sorted by text).
std::string Song(CMidi& song) {
  std::ostringstream out;
  for (int32_t p = 0; p < song.GetPartCount(); ++p) {
    CMidiPart* part = song.GetPart(p);
    for (int32_t t = 0; t < part->GetTrackCount(); ++t) {
      std::vector<std::pair<int32_t, std::string>> lines;
      for (CMidiMeasure* m = part->GetTrack(size_t(t))->GetFirstMeasure(); m; m = m->GetNext())
        for (CMidiTrackEvent* e : m->GetEvents()) lines.push_back({e->GetAbsoluteTime(), Line(e)});
      std::sort(lines.begin(), lines.end());
      for (const auto& [tick, line] : lines) out << "track " << t << ": " << line << '\n';
    }
  }
  return out.str();
}

class SongFollowsEdits : public view_test::EditShellTest {
 protected:
  // A blank treble staff of six bars whose track is named after it, as a new score's is.
  bool MakeScore(CCantorelle4Doc& d) override {
    CPart* part = view_test::AddBlankTreblePart(d, 6);
    if (IStaffServices* services = GetStaffServices())
      services->UpdateTrackNameEvent(*part->GetSystemManager()->GetStaff(0), nullptr);
    return true;
  }
  void SetUp() override {
    EditShellTest::SetUp();
    // The Transpose command, as the program maps it.
    InstallMusicToolCommands(m_app.get());
  }
  CScoreEditEngine* Engine() const { return view_->GetEngine(); }
  // The client point at which the mouse touches the chunk, on the step (anywhere from above
  // the bar to below it when the step is 0).
  QPoint TouchPoint(CChunk* chunk, uint32_t step) {
    CMeasure* bar = nullptr;
    if (auto* d = dynamic_cast<CDurationChunk*>(chunk)) bar = dynamic_cast<CMeasure*>(d->GetMeasure());
    if (auto* m = dynamic_cast<CMeasureChunk*>(chunk)) bar = dynamic_cast<CMeasure*>(m->GetMeasure());
    if (!bar) return {};
    const CRect r = Engine()->GetMeasureRect(bar);
    std::vector<int32_t> ys;
    if (step)
      ys.push_back(YOf(bar, step));
    else
      for (int32_t y = r.top - 40; y < r.bottom + 80; y += 3) ys.push_back(y);
    for (int32_t y : ys)
      for (int32_t x = r.left; x < r.right; ++x) {
        const QPoint at = ClientOf(x, y);
        Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        if (CHitRect* hit = Engine()->GetTouched(); hit && hit->owner == chunk) return at;
      }
    ADD_FAILURE() << "no point touches the chunk";
    return {};
  }
  QPoint StemPoint(CStemChunk* stem) {
    auto* note = dynamic_cast<CNoteChunk*>(stem->GetFirstNote());
    return TouchPoint(stem, note ? note->GetPitchWord() & 0xFFFF : kB4);
  }
  // The point of the stem's head for a tool that takes heads: found as the selection tool
  // touches the stem there.
  QPoint HeadPoint(CStemChunk* stem, UINT tool) {
    SelectionTool();
    const QPoint at = StemPoint(stem);
    Tool(tool);
    return at;
  }
  std::vector<CDurationChunk*> Voices(int32_t column) const {
    std::vector<CDurationChunk*> out;
    for (CMeasureChunk* chunk : Bar(column)->GetChunks())
      if (auto* e = dynamic_cast<CVerticalEventChunk*>(chunk))
        if (CDurationChunk* d = e->GetVoiceChunk(0)) out.push_back(d);
    return out;
  }
  CStemChunk* StemAt(int32_t column, size_t index) const {
    const std::vector<CDurationChunk*> v = Voices(column);
    return index < v.size() ? dynamic_cast<CStemChunk*>(v[index]) : nullptr;
  }
  // The O key chooses the selection tool (and takes it back when it is chosen).
  void SelectionTool() {
    if ((g_paletteManager.GetModeFlags() & palette_mode::kExclusiveMask) != palette_mode::kSelect) Key(Qt::Key_O);
    ASSERT_EQ(g_paletteManager.GetModeFlags() & palette_mode::kExclusiveMask, palette_mode::kSelect);
  }
  void Tool(UINT tool) {
    g_paletteManager.SelectTool(tool);
    g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kInsert);
  }
  // A band dragged with the tool from one client point to another.
  void Drag(QPoint from, QPoint to) {
    Mouse(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    const int steps = 8;
    for (int i = 1; i <= steps; ++i)
      Mouse(QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    view_->repaint();
    Pump(5);
  }

  // The song of the score as saved now and opened again.
  std::string ReopenedSong() {
    const fs::path path = MakeTempDir("song-follows") / "score.ruz";
    if (!doc_->OnSaveDocument(path.string())) return "not saved";
    CCantorelle4Doc reopened;
    if (!reopened.OnOpenDocument(path.string()) || !reopened.GetMidi()) return "not opened";
    return Song(*reopened.GetMidi());
  }
  // The first chunk of the bar with the tag.
  template <typename T>
  T* Find(int32_t column) const {
    for (CMeasureChunk* chunk : Bar(column)->GetChunks())
      if (auto* found = dynamic_cast<T*>(chunk)) return found;
    return nullptr;
  }
  // The song now, and the song of the score saved and opened again, are the same.
  void ExpectSongAsReopened(const std::string& when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(doc_->GetTransaction()->GetNesting(), 0);
    EXPECT_EQ(Song(*doc_->GetMidi()), ReopenedSong());
  }
  // The onsets and lengths of the song's notes in the bar (ticks from the song's start).
  std::vector<std::pair<int32_t, int32_t>> NotesOfBar(int32_t column) {
    std::vector<std::pair<int32_t, int32_t>> out;
    CMidiMeasure* measure = Bar(column)->GetMidiMeasure();
    if (!measure) return out;
    for (CMidiTrackEvent* e : measure->GetEvents())
      if (auto* n = dynamic_cast<CMidiNote*>(e)) out.push_back({n->GetAbsoluteTime(), n->GetDuration()});
    std::sort(out.begin(), out.end());
    return out;
  }
  CTupletChunkData* TupletOf(int32_t column) {
    for (CScoreObject* mark : Bar(column)->GetStaff()->GetSpanningMarks())
      if (auto* t = dynamic_cast<CTupletChunkData*>(mark)) return t;
    return nullptr;
  }
};

// Edit by edit, as a new user writes a piano melody: after each edit, its undo and its redo, the
// song the window plays is the song the saved file gives when opened again.
TEST_F(SongFollowsEdits, AfterEveryEditUndoAndRedoTheSongIsTheReopenedSong) {
  OpenScore();
  struct Edit {
    const char* name;
    std::function<void()> make;
  };
  const Edit edits[] = {
      {"quarter notes entered",
       [&] {
         Key(Qt::Key_3);
         for (uint32_t step : {kC5, kD5, kE5, kF5}) Click(NextPoint(0, step));
       }},
      {"a chord: a head added to a stem",
       [&] {
         Tool(16409);
         Click(StemPoint(StemAt(0, 0)) + QPoint(0, YOf(Bar(0), kA4) - YOf(Bar(0), kC5)));
       }},
      {"a rest entered", [&] { Key(Qt::Key_3, Qt::ShiftModifier); Click(NextPoint(1, kB4)); }},
      {"notes after the rest",
       [&] {
         Key(Qt::Key_3);
         for (uint32_t step : {kG4, kA4}) Click(NextPoint(1, step));
       }},
      {"a dot", [&] { Tool(CPaletteManager::kDot); Click(StemPoint(StemAt(1, 1))); }},
      {"a tie into the next bar",
       [&] {
         Key(Qt::Key_4);
         Click(NextPoint(1, kE5));
         Key(Qt::Key_3);
         Click(NextPoint(2, kE5));
         Click(HeadPoint(StemAt(1, 3), 16414));
       }},
      {"a slur over the first bar",
       [&] { Tool(16436); Drag(BarPoint(0, 0.0, kF5) - QPoint(15, 0), BarPoint(0, 0.95, kA4)); }},
      {"a dynamic placed", [&] { Tool(16510); Click(BarPoint(0, 0.0, 0x7FFC)); }},
      {"notes entered after the dynamic",
       [&] {
         Key(Qt::Key_3);
         for (uint32_t step : {kD5, kC5}) Click(NextPoint(2, step));
       }},
      {"the dynamic's volume changed",
       [&] {
         auto* mark = Find<CDynaSymbolChunk>(0);
         ASSERT_NE(mark, nullptr);
         mark->SetVolumeUndoable(doc_->GetTransaction(), 40);
       }},
      {"a second dynamic placed", [&] { Tool(16513); Click(BarPoint(2, 0.5, 0x7FFC)); }},
      {"a crescendo hairpin",
       [&] { Tool(16504); Drag(BarPoint(2, 0.0, kF5) - QPoint(15, 0), BarPoint(2, 0.95, kA4)); }},
      {"eighths entered",
       [&] {
         Key(Qt::Key_4);
         for (uint32_t step : {kC5, kD5, kE5}) Click(NextPoint(3, step));
       }},
      {"a triplet made of them",
       [&] {
         Tool(16499);
         Drag(BarPoint(3, 0.0, kF5 + 2) - QPoint(15, 0), BarPoint(3, 0.9, kA4));
         // Drawn as three eighths under one beam with the 3 over them, and played so.
         CTupletChunkData* tuplet = TupletOf(3);
         ASSERT_NE(tuplet, nullptr);
         EXPECT_EQ(tuplet->GetMemberCount(), 3);
         EXPECT_EQ(tuplet->GetText(), "3");
         EXPECT_FALSE(tuplet->IsHidden());
         ASSERT_EQ(Voices(3).size(), 3u);
         IDurationBeam* beam = StemAt(3, 0)->GetBeam();
         EXPECT_NE(beam, nullptr) << "the three are beamed";
         for (size_t i = 1; i < 3; ++i) EXPECT_EQ(StemAt(3, i)->GetBeam(), beam) << "one beam over all three";
         const int32_t third = doc_->GetMidi()->GetDivision() / 3;
         const auto notes = NotesOfBar(3);
         ASSERT_EQ(notes.size(), 3u);
         for (size_t i = 0; i < 3; ++i) {
           EXPECT_EQ(notes[i].second, third) << "a triplet eighth lasts a third of a beat";
           if (i > 0) EXPECT_EQ(notes[i].first - notes[i - 1].first, third);
         }
       }},
      {"a ritardando", [&] { Tool(16526); Drag(BarPoint(3, 0.0, kF5) - QPoint(15, 0), BarPoint(3, 0.9, kA4)); }},
      {"a sharp", [&] { Click(HeadPoint(StemAt(0, 1), 16416)); }},
      {"a note moved up a step",
       [&] {
         SelectionTool();
         Click(StemPoint(StemAt(0, 2)));
         Key(Qt::Key_Up, Qt::ControlModifier);
       }},
      {"a note deleted",
       [&] {
         SelectionTool();
         Click(StemPoint(StemAt(1, 2)));
         Key(Qt::Key_Delete);
       }},
      {"the first dynamic deleted",
       [&] {
         SelectionTool();
         auto* mark = Find<CDynaSymbolChunk>(0);
         ASSERT_NE(mark, nullptr);
         Click(TouchPoint(mark, 0));
         ASSERT_TRUE(mark->IsSelected());
         Key(Qt::Key_Delete);
       }},
      {"a bar pasted",
       [&] {
         SelectionTool();
         Drag(BarPoint(2, 0.0, kF5 + 6) - QPoint(15, 0), BarPoint(2, 0.98, kG4 - 4));
         ASSERT_TRUE(Engine()->GetSelection() && !Engine()->GetSelection()->IsEmpty()) << "the band selected";
         ASSERT_TRUE(Engine()->Copy());
         g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kPaste);
         Click(BarPoint(4, 0.02, kB4));
       }},
      {"the score transposed a whole tone up",
       [&] {
         view_test::ModalAnswerer transpose;
         // The Transpose dialog (named by its resource number): Change Pitch, two semitones.
         transpose.Answer<QDialog>(true, [](QDialog* d) {
           if (!d->findChild<QWidget*>("1088")) return;
           d->findChild<QRadioButton*>("1058")->setChecked(true);
           d->findChild<QSpinBox*>("1152")->setValue(2);
         });
         ASSERT_TRUE(Frame()->RouteCommand(32851));
         ASSERT_TRUE(PumpUntil([&] { return transpose.Answered() == 1; }));
       }},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    const int steps = doc_->GetTransaction()->GetHistory()->GetUndoCount();
    edit.make();
    ASSERT_GT(doc_->GetTransaction()->GetHistory()->GetUndoCount(), steps) << "no step made";
    ExpectSongAsReopened("after the edit");
    ASSERT_TRUE(Frame()->RouteCommand(ID_EDIT_UNDO));
    Pump(5);
    ExpectSongAsReopened("after its undo");
    ASSERT_TRUE(Frame()->RouteCommand(ID_EDIT_REDO));
    Pump(5);
    ExpectSongAsReopened("after its redo");
  }
}

}  // namespace
