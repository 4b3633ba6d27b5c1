// Ties and glissandos made with the palette's Tie, Multiple Tie and Glissando tools on the
// notes of a laid-out score: each click is one undo step, the score saves and reopens with the
// link, and undo gives back the saved bytes.
#include "view/NoteEntryFixture.h"

#include <filesystem>
#include <string>

#include <QCoreApplication>

#include "undo/ops/UndoFixture.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "platform/midi/CaptureOutput.h"
#include "platform/midi/EngineTypes.h"
#include "platform/midi/MidiEngine.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/TimerBinding.h"
#include "score/spanning/GlissChunk.h"
#include "score/spanning/TieChunk.h"

namespace {

using namespace note_entry_test;
namespace fs = std::filesystem;

constexpr UINT kTie = 16414;
constexpr UINT kMultipleTie = 16415;
constexpr UINT kGlissando = 16557;

using undo_test::ByteDifference;
using undo_test::SavedBytes;

// A document's song played through the playback window into an engine on a simulated clock:
// the keys struck and released, in the order the engine sent them.
struct Played {
  std::vector<std::pair<int32_t, uint32_t>> on;   // (tick, key)
  std::vector<std::pair<int32_t, uint32_t>> off;  // (tick, key)
};
Played PlaySong(CMidi* song) {
  Played played;
  if (!song) return played;
  cant::midi::SimulatedClock clock;
  auto capture = std::make_shared<cant::midi::CaptureOutput>();
  UseOfflineTimerEngine(&clock, capture, false);
  {
    CMidiPlayback playback;
    CMidiDeviceManager devices;
    song->StartPlayback();
    // The clock is simulated: it runs until the song has ended.
    for (int64_t ms = 0; ms < 600000 && playback.IsPlaying(); ++ms) {
      clock.AdvanceUs(1000);
      if (GetTimerEngine()) GetTimerEngine()->Process();
      QCoreApplication::processEvents();
    }
    EXPECT_FALSE(playback.IsPlaying()) << "the song ends";
    song->ReleasePlayer();
  }
  SetTimerEngineFactory(nullptr);
  for (const auto& e : capture->Entries()) {
    const uint32_t status = e.message & 0xF0, key = e.message >> 8 & 0x7F, velocity = e.message >> 16 & 0x7F;
    if (status == 0x90 && velocity > 0) played.on.push_back({e.tick, key});
    else if (status == 0x80 || status == 0x90) played.off.push_back({e.tick, key});
  }
  return played;
}

struct Links {
  int ties = 0;
  int glissandos = 0;
  int complete = 0;
  bool operator==(const Links&) const = default;
};

// The ties and glissandos of the staff; with `drawn` a link counts as complete only when it
// has pieces to draw.
Links LinksOf(const CStaff& staff, bool drawn = true) {
  Links links;
  for (CScoreObject* mark : staff.GetSpanningMarks()) {
    auto* link = dynamic_cast<CLongChunkData*>(mark);
    if (dynamic_cast<CTieChunkData*>(mark)) ++links.ties;
    else if (dynamic_cast<CGlissChunkData*>(mark)) ++links.glissandos;
    else continue;
    links.complete += link->IsComplete() && (!drawn || !link->GetPieces().empty());
  }
  return links;
}

class LinkTools : public NoteEntry {
 protected:
  CStaff* Staff() const { return Grid()->GetStaff(0); }
  // Where a click touches the stem (found with a note tool, whose filter takes stems).
  int32_t StemX(CMeasure* bar, CStemChunk* stem) {
    ChooseTool(kHalf);
    const int32_t y = YOf(bar, Head(stem) & 0xFFFF);
    for (int32_t x = XOf(bar, 0.0); x < XOf(bar, 1.0); ++x) {
      engine_->OnMouseMove(x, y, 0);
      if (engine_->GetTouched() && engine_->GetTouched()->owner == stem) return x;
    }
    return -1;
  }
  // The marks' shapes follow the layout, as after every edit in the program.
  void Relayout() {
    doc_.LayoutAll();
    Paint();
  }
  void DeleteMode(UINT tool) {
    g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kDeleteByGroup);
    // Selecting the checked tool again would uncheck it.
    if (g_paletteManager.GetCheckedTool() != tool) g_paletteManager.SelectTool(tool);
    ASSERT_EQ(g_paletteManager.GetCheckedTool(), tool);
    ASSERT_NE(g_paletteManager.GetModeFlags() & palette_mode::kDeleteByGroup, 0u);
  }
};

TEST_F(LinkTools, EachToolMakesOneStepThatSavesReopensAndUndoes) {
  struct Case {
    UINT tool;
    const char* insertStep;
    const char* deleteStep;
    Links made;
  };
  const Case cases[] = {
      {kTie, "Insert tie", "Delete tie", {1, 0, 1}},
      {kMultipleTie, "Insert multiple tie", "Delete multiple tie", {1, 0, 1}},
      {kGlissando, "Insert glissando", "Delete glissando", {0, 1, 1}},
  };
  const fs::path dir = cant::test::MakeTempDir("links");
  // A reopened score plays through its MIDI form, which follows the score.
  InstallScoreMidiBridge();
  const bool synced = IsScoreMidiSyncEnabled();
  SetScoreMidiSync(true);
  struct Restore {
    bool on;
    ~Restore() { SetScoreMidiSync(on); }
  } restore{synced};
  CMeasure* bar = Bar(0);
  CStemChunk* first = FirstStem(bar);
  ASSERT_NE(first, nullptr);
  auto* from = dynamic_cast<CNoteChunk*>(first->GetFirstNote());
  const int32_t y = YOf(bar, Head(first) & 0xFFFF);
  const std::string original = SavedBytes(*doc_.GetScore());
  ASSERT_FALSE(original.empty());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.insertStep);
    const int32_t x = StemX(bar, first);
    ASSERT_GE(x, 0) << "the first note is found under the mouse";
    const int steps = History()->GetUndoCount();
    ChooseTool(c.tool);
    Click(x, y);
    ASSERT_EQ(History()->GetUndoCount(), steps + 1) << "one step";
    EXPECT_EQ(LastStep(), c.insertStep);
    EXPECT_EQ(LinksOf(*Staff()), c.made);
    EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
    if (c.tool == kGlissando) {
      EXPECT_NE(from->GetGlissando(1), nullptr);
    } else {
      ASSERT_NE(from->GetTie(1), nullptr);
      // G4 lies below the middle line: the left button curves the tie below.
      EXPECT_EQ(dynamic_cast<CTieChunkData*>(from->GetTie(1))->GetProperty(CTieChunkData::kPropertyBelow), 1);
    }
    Relayout();
    const std::string edited = SavedBytes(*doc_.GetScore());

    // Saved and reopened: the link is there, and a tied note is played with the note
    // before it (the player skips the start of a note tied from the one before).
    const fs::path file = dir / (std::to_string(c.tool) + ".ruz");
    ASSERT_TRUE(doc_.OnSaveDocument(file.string()));
    {
      CCantorelle4Doc reopened;
      ASSERT_TRUE(reopened.OnOpenDocument(file.string()));
      CPart* part = reopened.GetScore()->GetParts().front();
      CSystemManager* grid = part->GetSystemManager();
      EXPECT_EQ(LinksOf(*grid->GetStaff(0), false), c.made);
      // The player joins a note to the one tied to it: the reopened first note leads on to
      // the second.
      const std::vector<CVerticalEventChunk*> bar0 = Events(grid->GetSystem(0)->GetMeasure(0));
      ASSERT_EQ(bar0.size(), 2u);
      auto* a = dynamic_cast<CStemChunk*>(bar0[0]->GetVoiceChunk(0));
      auto* b = dynamic_cast<CStemChunk*>(bar0[1]->GetVoiceChunk(0));
      ASSERT_TRUE(a && b);
      EXPECT_EQ(a->GetNotes().data()[0]->GetTiedNextNote() == b->GetNotes().data()[0], c.tool != kGlissando);
      // Played: a tied note is struck once and sounds on to the end of the note tied to it.
      auto end = [](CStemChunk* stem) {
        auto* note = dynamic_cast<CMidiNote*>(stem->GetNotes().data()[0]->GetSyncPartner());
        return note ? note->GetAbsoluteTime() + note->GetDuration() : -1;
      };
      const Played played = PlaySong(reopened.GetMidi());
      EXPECT_EQ(played.on.size(), c.tool == kGlissando ? 4u : 3u);
      EXPECT_EQ(played.on.size(), played.off.size());
      ASSERT_FALSE(played.off.empty()) << "the reopened score plays";
      EXPECT_EQ(played.off.front().first, c.tool == kGlissando ? end(a) : end(b));
    }

    // Undo and redo give the saved bytes back.
    ASSERT_TRUE(engine_->UndoStep(false));
    EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), original), "");
    Paint();
    ASSERT_TRUE(engine_->UndoStep(true));
    EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), edited), "") << "redo";
    Paint();

    // Delete by group on the note removes the link in one step of its own.
    const int32_t stemX = StemX(bar, first);  // (looked up with a note tool)
    DeleteMode(c.tool);
    const int before = History()->GetUndoCount();
    Click(stemX, y);
    ASSERT_EQ(History()->GetUndoCount(), before + 1) << "one step";
    EXPECT_EQ(LastStep(), c.deleteStep);
    EXPECT_EQ(LinksOf(*Staff()), Links{});
    EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
    Relayout();
    EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), original), "");
    ASSERT_TRUE(engine_->UndoStep(false));
    EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), edited), "") << "undo of the deletion";
    ASSERT_TRUE(engine_->UndoStep(false));
    EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), original), "");
    Paint();
  }
}

TEST_F(LinkTools, TheRightButtonCurvesTheOtherWayAndNothingToLinkMakesNoStep) {
  CMeasure* bar = Bar(0);
  CStemChunk* first = FirstStem(bar);
  const int32_t x = StemX(bar, first);
  ASSERT_GE(x, 0);
  const int32_t y = YOf(bar, Head(first) & 0xFFFF);
  ChooseTool(kTie);
  Click(x, y, false);
  auto* from = dynamic_cast<CNoteChunk*>(first->GetFirstNote());
  ASSERT_NE(from->GetTie(1), nullptr);
  EXPECT_EQ(dynamic_cast<CTieChunkData*>(from->GetTie(1))->GetProperty(CTieChunkData::kPropertyBelow), 0);
  // A second tie from the same note, and a tie from the last note of the score, make nothing.
  const size_t steps = History()->GetStepCount();
  Click(x, y);
  CStemChunk* last = dynamic_cast<CStemChunk*>(Events(Bar(1)).back()->GetVoiceChunk(0));
  const int32_t lastX = StemX(Bar(1), last);
  ASSERT_GE(lastX, 0);
  for (UINT tool : {kTie, kMultipleTie, kGlissando}) {
    ChooseTool(tool);
    Click(lastX, YOf(Bar(1), Head(last) & 0xFFFF));
  }
  EXPECT_EQ(History()->GetStepCount(), steps);
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
}

TEST_F(LinkTools, AStemLeftWithHalfATieTakesTheMatchingNoteOrLosesIt) {
  std::vector<CStemChunk*> stems;
  for (CMeasure* bar : {Bar(0), Bar(1)})
    for (CVerticalEventChunk* e : Events(bar)) stems.push_back(dynamic_cast<CStemChunk*>(e->GetVoiceChunk(0)));
  ASSERT_EQ(stems.size(), 4u);
  auto note = [&](size_t i) { return stems[i]->GetNotes().data()[0]; };
  CUndoTransaction* t = doc_.GetTransaction();
  // Ties that lost their start or their end, as a paste of half a tie leaves them.
  t->Begin(1);
  ASSERT_NE(note(1)->CreateLinkDefault(t, note(2), false), nullptr);
  t->End();
  auto* tie = dynamic_cast<CTieChunkData*>(note(1)->GetTie(1));
  ASSERT_NE(tie, nullptr);
  tie->RemoveNote(note(1));
  ASSERT_EQ(note(2)->GetTie(0), tie);
  const size_t steps = History()->GetStepCount();
  t->Begin(1);
  stems[2]->RelinkTiesUndoable(t);
  t->End();
  EXPECT_EQ(History()->GetStepCount(), steps + 1);
  EXPECT_EQ(tie->GetStartNote(), note(1)) << "the note before at the same pitch takes the free end";
  // The stem that has a tied note ties all it can: its note now ties on to the next one.
  auto* later = dynamic_cast<CTieChunkData*>(note(2)->GetTie(1));
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->GetEndNote(), note(3));
  // Its start gone and no earlier note of that pitch: the tie goes, in one step again.
  ASSERT_NE(later, nullptr);
  later->RemoveNote(note(2));
  note(2)->SetPitchWordRaw(note(2)->GetPitchWord() + 1, true);
  const size_t before = History()->GetStepCount();
  t->Begin(1);
  stems[3]->RelinkTiesUndoable(t);
  t->End();
  EXPECT_EQ(History()->GetStepCount(), before + 1);
  EXPECT_EQ(note(3)->GetTie(0), nullptr);
  EXPECT_EQ(LinksOf(*Staff()).ties, 1);
}

}  // namespace
