// Converted songs edited by copy and paste. A song with a drum kit of more keys than a
// percussion staff has places, turned into a score through File > Open: a bar of drum notes
// that keep their own keys, copied and pasted over another bar of the drum staff, keeps those
// keys in the song, in the saved file and after undo and redo. A bar pasted into a converted
// score brings a clef only where the clef in force changes.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files/ScoreFileWriter.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/model/ClefChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/ScoreGrid.h"
#include "undo/ScoreClipboard.h"
#include "view/DialogPaste.h"
#include "view/ConvertedMidi.h"
#include "view/palettes/PaletteManager.h"

namespace {

namespace fs = std::filesystem;

// ---- A Standard MIDI File of 480 ticks a quarter ---------------------------------------------

struct Hit {
  int channel;
  int key;
  int start;
  int length;
};

std::string Vlq(uint32_t v) {
  std::string out(1, static_cast<char>(v & 0x7F));
  while (v >>= 7) out.insert(out.begin(), static_cast<char>((v & 0x7F) | 0x80));
  return out;
}

std::string Be(uint32_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  return out;
}

// A track of the notes (and the meta events given first, at tick 0).
std::string TrackChunk(const std::string& metas, const std::vector<Hit>& hits) {
  struct Event {
    int tick;
    int order;
    std::string bytes;
  };
  std::vector<Event> events;
  for (const Hit& h : hits) {
    events.push_back({h.start, 1, std::string{static_cast<char>(0x90 | h.channel), static_cast<char>(h.key), 100}});
    events.push_back({h.start + h.length, 0, std::string{static_cast<char>(0x80 | h.channel), static_cast<char>(h.key), 0}});
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
  std::string data = metas;
  int at = 0;
  for (const Event& e : events) {
    data += Vlq(static_cast<uint32_t>(e.tick - at)) + e.bytes;
    at = e.tick;
  }
  data += std::string("\x00\xFF\x2F\x00", 4);
  return "MTrk" + Be(static_cast<uint32_t>(data.size()), 4) + data;
}

std::string Named(const std::string& name) { return std::string("\x00\xFF\x03", 3) + Vlq(name.size()) + name; }

constexpr UINT kPasteReplace = 57639;  // Edit > Paste Replace
constexpr int kQuarter = 480;
constexpr int kBar = 4 * kQuarter;

// Piano quarters in every bar; on the drum channel the 25 keys 35 to 59 as eighths in bars 1
// to 4 (each then has a place of its own on the staff), keys 71 to 74 in bar 5 (no place is
// left for them: they share the places of other keys), keys 36, 38, 42, 46 in bar 6 and bass
// drums after it.
std::string KitSong(std::vector<int>& bar5, std::vector<int>& bar6) {
  std::vector<Hit> piano, drums;
  for (int q = 0; q < 8 * 4; ++q) piano.push_back({0, 60 + q % 5, q * kQuarter, kQuarter - 10});
  for (int i = 0; i < 32; ++i) drums.push_back({9, i < 25 ? 35 + i : 36, i * kQuarter / 2, kQuarter / 4});
  bar5 = {71, 72, 73, 74};
  bar6 = {36, 38, 42, 46};
  for (int q = 0; q < 4; ++q) {
    drums.push_back({9, bar5[size_t(q)], 4 * kBar + q * kQuarter, kQuarter / 2});
    drums.push_back({9, bar6[size_t(q)], 5 * kBar + q * kQuarter, kQuarter / 2});
    drums.push_back({9, 36, 6 * kBar + q * kQuarter, kQuarter / 2});
    drums.push_back({9, 36, 7 * kBar + q * kQuarter, kQuarter / 2});
  }
  const std::string conductor =
      std::string("\x00\xFF\x58\x04\x04\x02\x18\x08", 8) + std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7);
  std::string tracks = TrackChunk(conductor, {}) + TrackChunk(Named("Piano"), piano) + TrackChunk(Named("Drums"), drums);
  return "MThd" + Be(6, 4) + Be(1, 2) + Be(3, 2) + Be(kQuarter, 2) + tracks;
}

// ---- Reading the score and the song ----------------------------------------------------------

CStaff* DrumStaff(CSystemManager* grid) {
  for (CStaff* staff : grid->GetStaves()) {
    CMeasure* first = staff->GetMeasureAt(0);
    CClefChunk* clef = first ? first->GetClefAt(0) : nullptr;
    if (clef && CClefChunk::NormalizeKind(clef->GetKind()) == CClefChunk::kPercussion && staff->HasVisibleMeasure())
      return staff;
  }
  return nullptr;
}

// The keys the bar's notes sound, in time order.
std::vector<int> Sounded(CMeasure* bar) {
  std::vector<int> keys;
  std::vector<CVerticalEventChunk*> events;
  bar->CollectVerticalEvents(events);
  for (CVerticalEventChunk* e : events)
    for (int32_t v = 0; v < 4; ++v)
      if (CDurationChunk* chunk = e->GetVoiceChunk(v); chunk && chunk->AsStaffStem())
        for (CNoteChunk* n : chunk->AsStaffStem()->GetNotes()) keys.push_back(n->GetMidiKey(false));
  return keys;
}

// The keys of the note events the song holds in the bar of the staff's track (what the Event
// List shows and playing sends), in time order.
std::vector<int> InSong(CStaff* staff, int32_t bar) {
  std::vector<std::pair<int32_t, int>> notes;
  CMidiTrack* track = staff->GetMidiTrack();
  CMidiMeasure* m = track ? track->GetMeasureAt(bar) : nullptr;
  if (!m) return {};
  for (CMidiTrackEvent* e : m->GetEvents())
    if (e->GetStatus() == 0x90) notes.emplace_back(e->GetAbsoluteTime(), e->GetShortMessage(0) >> 8 & 0x7F);
  std::stable_sort(notes.begin(), notes.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<int> keys;
  for (const auto& n : notes) keys.push_back(n.second);
  return keys;
}

// The song in a score window, its drum staff and two bars of it: bar 5 of keys 71 to 74 that
// keep their own keys, bar 6 of keys that have places of their own.
class ConvertedDrums : public view_test::ScoreWindowTest {
 protected:
  void SetUp() override {
    ScoreWindowTest::SetUp();
    const fs::path path = cant::test::MakeTempDir("drums") / "kit.mid";
    cant::test::WriteFileBytes(path, KitSong(bar5, bar6));
    doc = view_test::OpenConvertedMidiFile(*m_app, path);
    ASSERT_NE(doc, nullptr);
    window = view_test::LaidOutWindow(*doc);
    ASSERT_NE(window.engine, nullptr);
    part = doc->GetScore()->GetParts().front();
    drums = DrumStaff(part->GetSystemManager());
    ASSERT_NE(drums, nullptr);
    from = drums->GetMeasureAt(4);
    to = drums->GetMeasureAt(5);
    ASSERT_EQ(Sounded(from), bar5);
    ASSERT_EQ(InSong(drums, 4), bar5);
    ASSERT_EQ(Sounded(to), bar6);
  }
  void TearDown() override {
    g_paletteManager.SetModeFlags(0xFFFFFFFF, 0);
    ScoreWindowTest::TearDown();
  }
  void CopyBar(CMeasure* bar) {
    bar->Mark();
    ASSERT_TRUE(window.engine->Copy());
    part->DeselectAll();
    bar->Unmark();
  }
  // A click of the engine on the middle of the bar's staff, at a fraction of the bar's width
  // (0: right on the barline before the bar), after the pointer came there.
  void ClickIn(CMeasure* bar, double fraction) {
    const CRect r = window.engine->GetMeasureRect(bar);
    Click(r.left + static_cast<int32_t>((r.right - r.left) * fraction), (r.top + r.bottom) / 2);
  }
  void Click(int32_t x, int32_t y) {
    CScoreEditEngine* engine = window.engine;
    engine->OnMouseMove(x, y, 0);
    engine->OnLButtonDown(x, y, CScoreEditEngine::kFlagLeft);
    engine->OnLButtonUp(x, y);
    cant::test::Pump(20);
  }

  std::vector<int> bar5, bar6;
  CCantorelle4Doc* doc = nullptr;
  view_test::ScoreWindow window;
  CPart* part = nullptr;
  CStaff* drums = nullptr;
  CMeasure* from = nullptr;
  CMeasure* to = nullptr;
};

// Paste Replace over bar 6, clicked right on its barline (the copy goes in as a whole bar) and
// on its first note (into the bar from there): the pasted notes sound their own keys in the score and in the song, on the drum staff and nowhere else, and
// keep them in the saved file; undo gives bar 6 its keys back and redo the pasted ones.
TEST_F(ConvertedDrums, ABarPastedOverAnotherKeepsTheKeysItsNotesKept) {
  CopyBar(from);
  const std::vector<int> piano = Sounded(part->GetSystemManager()->GetStaff(0)->GetMeasureAt(5));
  for (const bool atBarline : {true, false}) {
    SCOPED_TRACE(atBarline ? "at the barline" : "at the first note");
    if (atBarline) {
      ASSERT_TRUE(window.view->OnCmdMsg(kPasteReplace));
      ClickIn(to, 0.0);
    } else {
      std::vector<CVerticalEventChunk*> events;
      to->CollectVerticalEvents(events);
      ASSERT_FALSE(events.empty());
      ASSERT_TRUE(window.engine->PasteAtObject(events.front(), true));
    }
    EXPECT_EQ(Sounded(to), bar5);
    EXPECT_EQ(InSong(drums, 5), bar5);
    EXPECT_EQ(Sounded(part->GetSystemManager()->GetStaff(0)->GetMeasureAt(5)), piano) << "the piano staff took the copy";

    RuzStreamWriter writer;
    ASSERT_TRUE(WriteScoreFile(*doc->GetScore(), writer));
    cant::test::ScoreTestDocument reloadedDocument;
    CScore reloaded;
    reloaded.SetDocument(&reloadedDocument);
    RuzStreamReader reader(writer.Data(), writer.Length());
    ASSERT_TRUE(reloaded.LoadRuz(&reloadedDocument, reader));
    CStaff* saved = DrumStaff(reloaded.GetParts().front()->GetSystemManager());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(Sounded(saved->GetMeasureAt(5)), bar5);

    ASSERT_TRUE(window.engine->UndoStep(false));
    EXPECT_EQ(Sounded(to), bar6);
    EXPECT_EQ(InSong(drums, 5), bar6);
    ASSERT_TRUE(window.engine->UndoStep(true));
    EXPECT_EQ(Sounded(to), bar5);
    EXPECT_EQ(InSong(drums, 5), bar5);
    ASSERT_TRUE(window.engine->UndoStep(false));
    ASSERT_EQ(Sounded(to), bar6);
  }
}

// ---- Clefs of pasted bars ---------------------------------------------------------------------

// A flute in treble over a bass in bass clef, six bars of quarters.
std::string FluteAndBass() {
  std::vector<Hit> flute, bass;
  for (int q = 0; q < 6 * 4; ++q) {
    flute.push_back({0, 72 + q % 5, q * kQuarter, kQuarter - 10});
    bass.push_back({1, 40 + q % 5, q * kQuarter, kQuarter - 10});
  }
  const std::string conductor =
      std::string("\x00\xFF\x58\x04\x04\x02\x18\x08", 8) + std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7);
  const std::string tracks = TrackChunk(conductor, {}) +
                             TrackChunk(Named("Flute") + std::string("\x00\xC0\x49", 3), flute) +
                             TrackChunk(Named("Bass") + std::string("\x00\xC1\x20", 3), bass);
  return "MThd" + Be(6, 4) + Be(1, 2) + Be(3, 2) + Be(kQuarter, 2) + tracks;
}

// The clef chunks of a bar, by kind.
std::vector<int32_t> ClefChunks(CMeasure* bar) {
  std::vector<int32_t> kinds;
  for (CMeasureChunk* chunk : bar->GetChunks())
    if (auto* clef = dynamic_cast<CClefChunk*>(chunk)) kinds.push_back(clef->GetKind());
  return kinds;
}

class ConvertedPaste : public view_test::ScoreWindowTest {
 protected:
  void SetUp() override {
    ScoreWindowTest::SetUp();
    const fs::path path = cant::test::MakeTempDir("paste") / "duo.mid";
    cant::test::WriteFileBytes(path, FluteAndBass());
    doc = view_test::OpenConvertedMidiFile(*m_app, path);
    ASSERT_NE(doc, nullptr);
    window = view_test::LaidOutWindow(*doc);
    ASSERT_NE(window.engine, nullptr);
    grid = doc->GetScore()->GetParts().front()->GetSystemManager();
    ASSERT_EQ(grid->GetStaffCount(), 2);
  }
  void TearDown() override {
    g_paletteManager.SetModeFlags(0xFFFFFFFF, 0);
    ScoreWindowTest::TearDown();
  }
  CCantorelle4Doc* doc = nullptr;
  view_test::ScoreWindow window;
  CSystemManager* grid = nullptr;
};

// A bar copied into another bar of its staff, read in the same clef, brings no clef: not when
// pasted (bars inserted at a barline), not when it replaces a bar (at its barline or from its
// first note), and not in the saved file; a bass bar pasted over a flute bar brings its bass
// clef, which undo takes away.
TEST_F(ConvertedPaste, APastedBarBringsAClefOnlyWhereTheClefChanges) {
  constexpr int32_t T = CClefChunk::kTreble, B = CClefChunk::kBass;
  struct Case {
    const char* what;
    int32_t fromStaff;
    bool replace, atBarline;
    std::vector<int32_t> clefs;  // the clef chunks of the flute's fourth bar afterwards
  } cases[] = {
      {"pasted at a barline", 0, false, true, {}},
      {"replacing a bar at its barline", 0, true, true, {}},
      {"replacing a bar from its first note", 0, true, false, {}},
      {"a bass bar replacing a flute bar", 1, true, true, {B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMeasure* from = grid->GetStaff(c.fromStaff)->GetMeasureAt(1);
    from->Mark();
    ASSERT_TRUE(window.engine->Copy());
    doc->GetScore()->GetParts().front()->DeselectAll();
    from->Unmark();
    CMeasure* to = grid->GetStaff(0)->GetMeasureAt(3);
    ASSERT_EQ(to->GetClefAt(0)->GetKind(), T);
    ASSERT_TRUE(ClefChunks(to).empty());
    if (c.atBarline) {
      // Paste asks how: new bars inserted after the barline. Paste Replace does not ask.
      view_test::ModalAnswerer how;
      how.Answer<CDialogPaste>(true, [](CDialogPaste* d) {
        for (const char* button : {"2044", "2043", "1"}) d->findChild<QAbstractButton*>(button)->click();
      });
      ASSERT_TRUE(window.engine->PasteAtObject(grid->GetSystem(2)->GetRightBarline(), c.replace));
      EXPECT_EQ(how.Answered(), c.replace ? 0 : 1);
    } else {
      std::vector<CVerticalEventChunk*> events;
      to->CollectVerticalEvents(events);
      ASSERT_FALSE(events.empty());
      ASSERT_TRUE(window.engine->PasteAtObject(events.front(), c.replace));
    }
    CMeasure* pasted = grid->GetStaff(0)->GetMeasureAt(3);
    EXPECT_EQ(ClefChunks(pasted), c.clefs);
    RuzStreamWriter writer;
    ASSERT_TRUE(WriteScoreFile(*doc->GetScore(), writer));
    cant::test::ScoreTestDocument reloadedDocument;
    CScore reloaded;
    reloaded.SetDocument(&reloadedDocument);
    RuzStreamReader reader(writer.Data(), writer.Length());
    ASSERT_TRUE(reloaded.LoadRuz(&reloadedDocument, reader));
    EXPECT_EQ(ClefChunks(reloaded.GetParts().front()->GetSystemManager()->GetStaff(0)->GetMeasureAt(3)), c.clefs)
        << "saved";
    ASSERT_TRUE(window.engine->UndoStep(false));
    EXPECT_TRUE(ClefChunks(grid->GetStaff(0)->GetMeasureAt(3)).empty());
    EXPECT_EQ(grid->GetStaff(0)->GetMeasureAt(3)->GetClefAt(0)->GetKind(), T);
  }
}

}  // namespace
