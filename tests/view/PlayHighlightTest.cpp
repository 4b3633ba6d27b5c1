// Playing a score lights its sounding notes in the notation view: each note with the notes tied
// to it, from its start to its end, played through the program's playback window into an
// engine on a simulated clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/framework/CommandIds.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "platform/midi/CaptureOutput.h"
#include "platform/midi/EngineTypes.h"
#include "platform/midi/MidiEngine.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPlayer.h"
#include "playback/TimerBinding.h"
#include "score/spanning/TieChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "shell/ShellFixture.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/ScoreEditEngine.h"
#include "view/RuzFrame.h"
#include "view/ViewTestSupport.h"

namespace {

using namespace cant::test;

class PlayHighlightTest : public ShellTest {
 protected:
  void SetUp() override {
    capture = std::make_shared<cant::midi::CaptureOutput>();
    UseOfflineTimerEngine(&clock, capture, false);
    ShellTest::SetUp();
    RegisterScoreDocTemplates();
    view_test::InstallTestLayout();
    CCantorelle4Doc::SetNewScoreMaker([this](CCantorelle4Doc& d) { return MakeScore(d); });
    ASSERT_TRUE(Start());
    playback = std::make_unique<CMidiPlayback>();
    devices = std::make_unique<CMidiDeviceManager>();
    Frame()->resize(1200, 900);
    Frame()->show();
  }
  // Three bars of two quarters; the second note of bar 1 is a whole, cut at the bar line and
  // tied on to the first of bar 2.
  virtual bool MakeScore(CCantorelle4Doc& d) {
    CPart* part = view_test::AddPart(d, 1, 4);
    stems = view_test::AddNotes(*part, *d.GetObjectIdCounter(), 3);
    stems[1]->SetDurationCode(2);
    auto* tie = new CTieChunkData(++*d.GetObjectIdCounter());
    tie->SetStaff(part->GetSystemManager()->GetStaff(0));
    tie->SetNote(0, stems[1]->GetNotes().front());
    tie->SetNote(1, stems[2]->GetNotes().front());
    return true;
  }
  void TearDown() override {
    CCantorelle4Doc::SetNewScoreMaker({});
    ShellTest::TearDown();
    devices.reset();
    playback.reset();
    SetTimerEngineFactory(nullptr);
  }
  void Advance(int64_t ms) {
    for (int64_t t = 0; t < ms; ++t) {
      clock.AdvanceUs(1000);
      if (GetTimerEngine()) GetTimerEngine()->Process();
      QCoreApplication::processEvents();
    }
  }
  // Which of the stems' notes are lit, as a bit per stem.
  uint32_t Lit() const {
    uint32_t bits = 0;
    for (size_t i = 0; i < stems.size(); ++i)
      if (stems[i]->GetNotes().front()->IsHighlighted()) bits |= 1u << i;
    return bits;
  }

  cant::midi::SimulatedClock clock;
  std::shared_ptr<cant::midi::CaptureOutput> capture;
  std::vector<CStemChunk*> stems;
  std::unique_ptr<CMidiPlayback> playback;
  std::unique_ptr<CMidiDeviceManager> devices;
};

TEST_F(PlayHighlightTest, SoundingNotesAreLitWithTheirTieChains) {
  CDocument* d = m_app->GetTemplate(kScoreTemplate)->OpenDocumentFile("");
  Pump(50);
  auto* doc = dynamic_cast<CCantorelle4Doc*>(d);
  ASSERT_NE(doc, nullptr);
  doc->SetBusy(false);
  ASSERT_EQ(stems.size(), 6u);
  std::vector<int32_t> starts;
  for (CStemChunk* s : stems) {
    auto* note = dynamic_cast<CMidiNote*>(s->GetNotes().front()->GetSyncPartner());
    ASSERT_NE(note, nullptr);
    starts.push_back(note->GetAbsoluteTime());
  }
  ASSERT_TRUE(doc->OnCmdMsg(ID_PLAY_PAUSE));
  ASSERT_TRUE(playback->IsPlaying());
  // (tick, lit stems) every 50 ms until the end.
  std::vector<std::pair<int32_t, uint32_t>> seen;
  bool shotTaken = false;
  for (int t = 0; t < 20000 && playback->IsPlaying(); t += 50) {
    Advance(50);
    seen.push_back({playback->GetPlayer() ? playback->GetPlayer()->GetCurrentTick() : -1, Lit()});
    if (const char* shot = std::getenv("CANT_HIGHLIGHT_SHOT"); shot && Lit() == 0x006 && !shotTaken) {
      CCantorelle4View* view = dynamic_cast<CRuzFrame*>(doc->GetFirstView()->GetParentFrame())->GetSplitter()->ScorePane();
      view->repaint();
      shotTaken = view->grab().toImage().save(shot);
    }
  }
  if (std::getenv("CANT_DUMP_HIGHLIGHT")) {
    for (int32_t s : starts) std::printf("start %d\n", s);
    for (auto [tick, lit] : seen) std::printf("%6d %03x\n", tick, lit);
  }
  EXPECT_EQ(starts, (std::vector<int32_t>{0, 120, 480, 600, 960, 1080}));
  // Quarters at 0, 600, 960 and 1080; the note at 120 sounds to the bar line and on through
  // the note tied to it at 480: both are lit until 600. Nothing sounds from 720 to 960.
  const struct {
    int32_t tick;
    uint32_t lit;
  } table[] = {{40, 0x001}, {160, 0x006}, {400, 0x006}, {520, 0x006}, {640, 0x008},
               {840, 0x000}, {1000, 0x010}, {1120, 0x020}};
  for (const auto& row : table) {
    auto at = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first >= row.tick; });
    ASSERT_NE(at, seen.end()) << row.tick;
    ASSERT_LT(at->first, row.tick + 20) << row.tick;
    EXPECT_EQ(at->second, row.lit) << "at tick " << at->first;
  }
  EXPECT_FALSE(playback->IsPlaying());
  EXPECT_EQ(Lit(), 0u);
  EXPECT_FALSE(seen.empty());
}


// A run stopped (or paused) while a note sounds leaves no note lit: the score shows what
// plays, and after Stop nothing does.
TEST_F(PlayHighlightTest, StoppingOrPausingWhileANoteSoundsLeavesNoNoteLit) {
  CDocument* d = m_app->GetTemplate(kScoreTemplate)->OpenDocumentFile("");
  Pump(50);
  auto* doc = dynamic_cast<CCantorelle4Doc*>(d);
  ASSERT_NE(doc, nullptr);
  doc->SetBusy(false);
  for (UINT stop : {ID_STOP, ID_PLAY_PAUSE, ID_KARAOKE_VIEW, ID_STOP}) {
    SCOPED_TRACE(stop);
    // The karaoke window opened in front: the run starts and stops there.
    if (stop == ID_KARAOKE_VIEW) {
      ASSERT_TRUE(doc->OnCmdMsg(ID_KARAOKE_VIEW));
      Pump(20);
      continue;
    }
    ASSERT_TRUE(doc->OnCmdMsg(ID_REWIND));
    ASSERT_TRUE(doc->OnCmdMsg(ID_PLAY_PAUSE));
    ASSERT_TRUE(playback->IsPlaying());
    for (int t = 0; t < 5000 && Lit() == 0; t += 10) Advance(10);
    ASSERT_NE(Lit(), 0u) << "a note sounds";
    ASSERT_TRUE(doc->OnCmdMsg(stop));
    Advance(50);
    EXPECT_FALSE(playback->IsPlaying());
    EXPECT_EQ(Lit(), 0u);
  }
  doc->OnCloseDocument();
}

// Twelve bars of two quarters, bars 9 and 10 between repeat signs. Marked bars play as they
// stand, once; without marks the whole piece plays with its repeat. The view follows the
// sounding note: its bar is inside the visible area whenever a note is lit.
class MarkedBarsPlayTest : public PlayHighlightTest {
 protected:
  bool MakeScore(CCantorelle4Doc& d) override {
    part = view_test::AddPart(d, 1, 12);
    stems = view_test::AddNotes(*part, *d.GetObjectIdCounter(), 12);
    CSystemManager* grid = part->GetSystemManager();
    grid->GetSystem(8)->GetLeftBarline()->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kLeftRepeat);
    grid->GetSystem(9)->GetRightBarline()->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kRightRepeat);
    return true;
  }
  // Plays to the end; answers the stems in the order they were lit, checking at each step
  // that the view shows the bar of every lit note.
  std::vector<int> PlayAndFollow(CCantorelle4Doc& doc) {
    std::vector<int> order;
    CCantorelle4View* view =
        dynamic_cast<CRuzFrame*>(doc.GetFirstView()->GetParentFrame())->GetSplitter()->ScorePane();
    EXPECT_NE(view, nullptr);
    if (!view) return order;
    EXPECT_TRUE(doc.OnCmdMsg(ID_PLAY_PAUSE));
    EXPECT_TRUE(playback->IsPlaying());
    uint32_t before = 0;
    for (int t = 0; t < 60000 && playback->IsPlaying(); t += 10) {
      Advance(10);
      const uint32_t lit = Lit();
      for (size_t i = 0; i < stems.size(); ++i)
        if ((lit & ~before) & (1u << i)) order.push_back(static_cast<int>(i));
      before = lit;
      for (size_t i = 0; i < stems.size(); ++i) {
        if (!(lit & (1u << i))) continue;
        auto* measure = dynamic_cast<CMeasure*>(stems[i]->GetMeasure());
        const CRect bar = view->GetEngine()->GetMeasureRect(measure);
        const CPoint pos = view->GetScrollPosition();
        farthest = std::max(farthest, pos.y);
        const CRect client = view->GetClientRect();
        EXPECT_FALSE(bar.IsRectEmpty()) << "stem " << i;
        EXPECT_GE(bar.left, pos.x) << "stem " << i;
        EXPECT_LE(bar.right, pos.x + client.Width()) << "stem " << i;
        EXPECT_GE(bar.top, pos.y) << "stem " << i;
        EXPECT_LE(bar.bottom, pos.y + client.Height()) << "stem " << i;
      }
    }
    EXPECT_FALSE(playback->IsPlaying());
    return order;
  }
  int NoteOns() const {
    int n = 0;
    for (const auto& e : capture->Entries())
      if ((e.message & 0xF0) == 0x90 && (e.message >> 16 & 0x7F) > 0) ++n;
    return n;
  }

  CPart* part = nullptr;
  int farthest = 0;  // the lowest the view was scrolled to while notes were lit
};

TEST_F(MarkedBarsPlayTest, MarkedBarsPlayOnceTheWholePieceWithItsRepeats) {
  CDocument* d = m_app->GetTemplate(kScoreTemplate)->OpenDocumentFile("");
  Pump(50);
  auto* doc = dynamic_cast<CCantorelle4Doc*>(d);
  ASSERT_NE(doc, nullptr);
  doc->SetBusy(false);
  ASSERT_EQ(stems.size(), 24u);
  // A small window: the piece does not fit, the view has to move along.
  Frame()->resize(520, 420);
  Pump(50);

  CSystemManager* grid = part->GetSystemManager();
  grid->GetSystem(4)->GetMeasure(0)->Mark();
  grid->GetSystem(5)->GetMeasure(0)->Mark();
  EXPECT_EQ(PlayAndFollow(*doc), (std::vector<int>{8, 9, 10, 11}));
  EXPECT_EQ(NoteOns(), 4);

  grid->GetSystem(4)->GetMeasure(0)->Unmark();
  grid->GetSystem(5)->GetMeasure(0)->Unmark();
  capture->Clear();
  std::vector<int> whole;
  for (int i = 0; i < 20; ++i) whole.push_back(i);
  for (int i = 16; i < 24; ++i) whole.push_back(i);
  EXPECT_EQ(PlayAndFollow(*doc), whole);
  EXPECT_EQ(NoteOns(), 28);
  EXPECT_GT(farthest, 0);
}

}  // namespace
