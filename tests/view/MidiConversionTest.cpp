// A MIDI file opened through File > Open goes into the conversion dialog while no MIDI view
// exists; "Convert MIDI to &RUZ..." on a song document; the playback-style commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "app/framework/CommandIds.h"
#include "base/PropertiesOwner.h"
#include "midi/file/MidiFileReader.h"
#include "midi/file/ReaderFixture.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiPart.h"
#include "midi/bridge/PerformanceStyles.h"
#include "midi/model/MidiStylesGroup.h"
#include "midi/toscore/MidiScoreCommand.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/SystemManager.h"
#include "shell/ShellFixture.h"
#include "ui/midiscore/Midi2ScoreDialog.h"
#include "view/Cantorelle4Doc.h"
#include "view/palettes/PaletteManager.h"
#include "view/Cantorelle4View.h"
#include "view/DocumentSettings.h"
#include "view/RuzFrame.h"
#include "view/ModalAnswerer.h"
#include "view/ViewTestSupport.h"
#include "view/commands/StartupActions.h"

namespace {

using namespace cant::test;
using view_test::ModalAnswerer;
namespace fs = std::filesystem;

class MidiConversionTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RegisterScoreDocTemplates();
    view_test::InstallTestLayout();
    m_newDialogRuns = 0;
    CCantorelle4Doc::SetNewScoreMaker([this](CCantorelle4Doc& d) {
      ++m_newDialogRuns;
      view_test::AddPart(d, 1, 4);
      return true;
    });
    ASSERT_TRUE(Start());
    Frame()->resize(1200, 900);
    Frame()->show();
  }
  void TearDown() override {
    CCantorelle4Doc::SetNewScoreMaker({});
    ShellTest::TearDown();
  }

  fs::path CorpusCopy(const char* name, const char* as) {
    const fs::path to = MakeTempDir("midconv") / as;
    fs::copy_file(TestDataDir() / "midi" / name, to);
    return to;
  }
  size_t Documents(int t) const { return m_app->GetTemplate(t)->GetDocumentCount(); }
  size_t MidiDocuments() const {
    return Documents(kMidiOverviewTemplate) + Documents(kMidiPianoRollTemplate) + Documents(kMidiEventListTemplate) +
           Documents(kKaraokeTemplate);
  }
  CCantorelle4Doc* OnlyScoreDocument() const {
    const auto& docs = m_app->GetTemplate(kScoreTemplate)->GetDocuments();
    return docs.size() == 1 ? dynamic_cast<CCantorelle4Doc*>(docs.front().get()) : nullptr;
  }

  // The boxes shown, without the start's offer of the guide.
  std::vector<cant::fw::MessageBoxRequest> Boxes() const {
    std::vector<cant::fw::MessageBoxRequest> boxes;
    for (const auto& b : m_boxes)
      if (b.text.find("Quick Reference") == std::string::npos) boxes.push_back(b);
    return boxes;
  }

  int m_newDialogRuns = 0;
};

int Staves(const CScore& score) {
  int n = 0;
  for (CPart* part : score.GetParts()) n += part->GetSystemManager()->GetStaffCount();
  return n;
}

// Tracks of a song that hold notes (the tempo track holds none).
int TracksWithNotes(const CMidi& song) {
  int n = 0;
  for (int c : ModelNotesPerTrack(song)) n += c > 0;
  return n;
}

TEST_F(MidiConversionTest, FileOpenOfAMidiFileConvertsItIntoAScoreWindow) {
  const fs::path path = CorpusCopy("moo_redfarn.mid", "Moo.MID");
  ModalAnswerer files;
  files.Answer<QFileDialog>(true, [&](QFileDialog* d) { d->selectFile(QString::fromStdString(path.string())); });
  ModalAnswerer conversion;
  conversion.Answer<CMidi2ScoreDialog>(true);
  m_app->OnFileOpen();
  Pump(50);
  EXPECT_EQ(files.Answered(), 1);
  EXPECT_EQ(conversion.Answered(), 1);
  EXPECT_TRUE(Boxes().empty());

  // The window-less song document is gone; the new score document has its window and view.
  EXPECT_EQ(MidiDocuments(), 0u);
  CCantorelle4Doc* doc = OnlyScoreDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(doc->GetScore(), nullptr);
  ASSERT_NE(doc->GetMidi(), nullptr);
  EXPECT_EQ(doc->GetScore()->GetMidi(), doc->GetMidi());
  EXPECT_TRUE(doc->HasOwnScore());
  EXPECT_TRUE(doc->IsReady());
  EXPECT_EQ(m_newDialogRuns, 0);

  CMidi probe;
  ASSERT_TRUE(CMidiFileReader(path.string()).ReadFile(&probe));
  // A track playing two hands on two channels an octave apart becomes a track per hand (the
  // channels are the instruments' channels: a list of them is kept while the file is read).
  CMidiInstrumentList instruments(nullptr);  // outlives the song that plays its instruments
  CMidi channels;
  channels.SetInstrumentList(&instruments);
  instruments.SetCMidi(&channels);
  ASSERT_TRUE(CMidiFileReader(path.string()).ReadFile(&channels));
  for (int32_t p = 0; p < channels.GetPartCount(); ++p) SplitTracksOfSeveralChannels(*channels.GetPart(p));
  EXPECT_EQ(Staves(*doc->GetScore()), TracksWithNotes(channels));
  EXPECT_GE(TracksWithNotes(channels), TracksWithNotes(probe));
  EXPECT_EQ(TracksWithNotes(*doc->GetMidi()), TracksWithNotes(channels));
  EXPECT_EQ(m_app->GetInt(CPendingMidiConversion::kSettingConversions), 1);
  EXPECT_EQ(m_app->GetRequestFlags() & (REQ_CONVERT_MIDI | REQ_CONVERT_OPENED_MIDI), 0u);

  CView* first = doc->GetFirstView();
  ASSERT_NE(first, nullptr);
  auto* frame = dynamic_cast<CRuzFrame*>(first->GetParentFrame());
  ASSERT_NE(frame, nullptr);
  CCantorelle4View* view = frame->GetSplitter()->ScorePane();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return view->GetEngine() && view->GetEngine()->GetPageCount() > 0; }));
  view->repaint();
  EXPECT_EQ(view->GetStatusText(1), " Part 1 / " + std::to_string(doc->GetScore()->GetPartCount()));

  // The conversion request was one-shot: File New asks the New dialog again.
  m_app->OnFileNew();
  Pump(20);
  EXPECT_EQ(m_newDialogRuns, 1);
}

TEST_F(MidiConversionTest, CancelInTheConversionDialogOpensNothing) {
  const fs::path path = CorpusCopy("lilypond-61a-Lyrics.mid", "song.mid");
  m_app->AddRequestFlags(REQ_CONVERT_OPENED_MIDI | REQ_PRESET_FILTER);
  ModalAnswerer conversion;
  conversion.Answer<CMidi2ScoreDialog>(false);
  EXPECT_EQ(m_app->OpenDocumentFile(path.string()), nullptr);
  Pump(20);
  EXPECT_EQ(conversion.Answered(), 1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(MidiDocuments(), 0u);
  EXPECT_EQ(Documents(kScoreTemplate), 0u);
  EXPECT_EQ(m_app->GetInt(CPendingMidiConversion::kSettingConversions), 0);
  EXPECT_EQ(m_app->GetRequestFlags() & (REQ_CONVERT_MIDI | REQ_CONVERT_OPENED_MIDI), 0u);
}

TEST_F(MidiConversionTest, AnUnreadableMidiFileIsReportedAndNoDialogOpens) {
  const fs::path path = MakeTempDir("midconv") / "cut.mid";
  WriteFileBytes(path, ReadFileBytes(TestDataDir() / "midi" / "lilypond-61a-Lyrics.mid").substr(0, 60));
  ModalAnswerer conversion;
  conversion.Answer<CMidi2ScoreDialog>(true);
  EXPECT_EQ(m_app->OpenDocumentFile(path.string()), nullptr);
  Pump(20);
  EXPECT_EQ(conversion.Answered(), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "MIDI file");
  EXPECT_EQ(MidiDocuments() + Documents(kScoreTemplate), 0u);
}

// The command on a song document (as the MIDI views and the console will run it): the song
// document stays open beside the new score window; on a score document it is disabled.
TEST_F(MidiConversionTest, TheCommandRunsOnASongDocumentAndIsDisabledOnAScore) {
  const fs::path path = CorpusCopy("abc-araber.mid", "araber.mid");
  auto song = std::make_unique<CCantorelle4Doc>();
  ASSERT_TRUE(song->OnOpenDocument(path.string()));
  CCmdUI ui(ID_CONVERT_MIDI_TO_RUZ);
  ASSERT_TRUE(song->OnUpdateCmdMsg(ui));
  EXPECT_TRUE(ui.IsEnabled());

  ModalAnswerer conversion;
  conversion.Answer<CMidi2ScoreDialog>(true);
  ASSERT_TRUE(song->OnCmdMsg(ID_CONVERT_MIDI_TO_RUZ));
  Pump(20);
  EXPECT_EQ(conversion.Answered(), 1);
  EXPECT_FALSE(song->IsBusy());
  ASSERT_NE(song->GetMidi(), nullptr);
  CCantorelle4Doc* made = OnlyScoreDocument();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Staves(*made->GetScore()), TracksWithNotes(*song->GetMidi()));

  CCmdUI onScore(ID_CONVERT_MIDI_TO_RUZ);
  ASSERT_TRUE(made->OnUpdateCmdMsg(onScore));
  EXPECT_FALSE(onScore.IsEnabled());
  // The new score stands alone: the song document goes first and the score still plays.
  song.reset();
  EXPECT_EQ(made->GetScore()->GetMidi(), made->GetMidi());
  EXPECT_GT(TracksWithNotes(*made->GetMidi()), 0);
}

// A score file chosen in File > Open opens in a score window and is drawn: white pages on
// the grey desk with dark staff lines.
TEST_F(MidiConversionTest, FileOpenOfAScoreFileShowsItsPages) {
  const fs::path path = MakeTempDir("ruzopen") / "Piano Song.ruz";
  {
    CCantorelle4Doc builder;
    view_test::AddPart(builder, 2, 120, 10668, "Piano");
    builder.GetScore()->SetTitle("Piano Song");
    ASSERT_TRUE(builder.OnSaveDocument(path.string()));
  }
  ModalAnswerer files;
  files.Answer<QFileDialog>(true, [&](QFileDialog* d) { d->selectFile(QString::fromStdString(path.string())); });
  m_app->OnFileOpen();
  Pump(50);
  EXPECT_EQ(files.Answered(), 1);
  EXPECT_TRUE(Boxes().empty());
  CCantorelle4Doc* doc = OnlyScoreDocument();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetPathName(), path.string());
  EXPECT_EQ(doc->GetScore()->GetTitle(), "Piano Song");
  auto* frame = dynamic_cast<CRuzFrame*>(doc->GetFirstView()->GetParentFrame());
  ASSERT_NE(frame, nullptr);
  CCantorelle4View* view = frame->GetSplitter()->ScorePane();
  ASSERT_TRUE(PumpUntil([&] { return view->GetEngine() && view->GetEngine()->GetPageCount() >= 3; }));
  const double opening = view->GetZoom();
  for (double factor : {1.0, 2.0}) {
    SCOPED_TRACE(factor);
    view->ZoomTo(opening * factor, 0, 0, 0, true);
    Pump(20);
    SCOPED_TRACE(view->GetStatusText(10));
    const QImage shot = view->grab().toImage();
    int white = 0, dark = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const int grey = qGray(shot.pixel(x, y));
        white += grey == 255;
        dark += grey < 100;
      }
    EXPECT_GT(white, shot.width() * shot.height() / 10);
    EXPECT_GT(dark, 100);
  }
  EXPECT_EQ(view->GetStatusText(1), " Part 1 / 1");
  EXPECT_EQ(view->GetStatusText(2).rfind(" Page 1 / ", 0), 0u);
}

// ---- Swing and Randomizer -------------------------------------------------------------------

std::vector<int32_t> Kinds(const CMidi& song) {
  std::vector<int32_t> kinds;
  for (CMidiStyle* s : song.GetStyles().GetStyles()) kinds.push_back(s->GetKind());
  return kinds;
}

TEST_F(MidiConversionTest, SwingAndRandomizerKeepOneStyleEachAndFollowTheSettings) {
  m_app->OnFileNew();
  CCantorelle4Doc* doc = OnlyScoreDocument();
  ASSERT_NE(doc, nullptr);
  CMidi& song = *doc->GetMidi();
  CCmdUI ui(ID_SWING);
  ASSERT_TRUE(doc->OnUpdateCmdMsg(ui));
  EXPECT_TRUE(ui.IsEnabled());
  EXPECT_FALSE(ui.IsChecked());

  ASSERT_TRUE(doc->OnCmdMsg(ID_SWING));
  EXPECT_TRUE(doc->GetPrefBool(doc_setting::kSwing));
  doc->ApplyPlaybackStyles();  // applying again keeps one swing style
  EXPECT_EQ(Kinds(song), (std::vector<int32_t>{20}));
  ASSERT_NE(dynamic_cast<CStyleSwing*>(song.GetStyles().GetStyles().front()), nullptr);
  CCmdUI checked(ID_SWING);
  doc->OnUpdateCmdMsg(checked);
  EXPECT_TRUE(checked.IsChecked());

  ASSERT_TRUE(doc->OnCmdMsg(ID_RANDOMIZER));
  EXPECT_EQ(Kinds(song), (std::vector<int32_t>{20, 21}));
  auto* random = dynamic_cast<CMidiRandomStyle*>(song.GetStyles().GetStyles().back());
  ASSERT_NE(random, nullptr);
  EXPECT_EQ(random->GetTimeRange(), 5);
  EXPECT_EQ(random->GetVelocityRange(), 15);
  doc->SetPrefInt(doc_setting::kRandomStart, 30);
  doc->SetPrefInt(doc_setting::kRandomVelocity, 40);
  doc->ApplyPlaybackStyles();
  ASSERT_EQ(Kinds(song), (std::vector<int32_t>{20, 21}));
  EXPECT_EQ(song.GetStyles().GetStyles().back(), random);
  EXPECT_EQ(random->GetTimeRange(), 30);
  EXPECT_EQ(random->GetVelocityRange(), 40);

  ASSERT_TRUE(doc->OnCmdMsg(ID_SWING));
  ASSERT_TRUE(doc->OnCmdMsg(ID_RANDOMIZER));
  EXPECT_TRUE(Kinds(song).empty());
  ASSERT_TRUE(doc->OnCmdMsg(ID_SWING));  // one left for the document's close to free
  EXPECT_EQ(Kinds(song), (std::vector<int32_t>{20}));
  doc->OnCloseDocument();
}

TEST_F(MidiConversionTest, RehearsalStyleAndInstrumentLocksReachTheirSinks) {
  int letters = -1;
  static bool plugin = false;
  g_paletteManager.SetRehearsalSink([&letters](bool on) { letters = on; });
  CCantorelle4Doc::SetPluginOutputQuery([] { return plugin; });
  m_app->OnFileNew();
  CCantorelle4Doc* doc = OnlyScoreDocument();
  ASSERT_NE(doc, nullptr);
  doc->ApplyRehearsalMarkStyle();
  EXPECT_EQ(letters, 0);
  doc->SetPrefInt(doc_setting::kRehearsalMarks, 1);
  doc->ApplyRehearsalMarkStyle();
  EXPECT_EQ(letters, 1);
  for (bool on : {true, false}) {
    plugin = on;
    doc->RefreshInstrumentLocks();
    EXPECT_EQ(doc->GetMidi()->AreInstrumentsLocked(), on);
  }
  EXPECT_TRUE(g_paletteManager.HasRehearsalLetters());
  g_paletteManager.SetRehearsalSink(nullptr);
  g_paletteManager.SetRehearsalLetters(false);
  CCantorelle4Doc::SetPluginOutputQuery(nullptr);
}

// ---- The console and the play-range dialog ----------------------------------------------------

class Companions : public CCantorelle4Doc::IMidiCompanions {
 public:
  CMidi* GetConsoleMidi() const override { return consoleMidi; }
  CView* GetConsoleProxyView() const override { return consoleMidi ? proxy.get() : nullptr; }
  void DestroyConsole() override {
    if (CDocument* d = proxy->GetDocument(); d && proxy->GetDocument()->GetViews().size() > 1) d->RemoveView(proxy.get());
    consoleMidi = nullptr;
    ++destroyed;
  }
  bool ConsoleFollowsActiveDocument() const override { return follows; }
  // As the console: one already on the document stays; otherwise it moves its proxy there.
  void ReopenConsoleFor(CCantorelle4Doc& doc) override {
    if (consoleMidi == doc.GetMidi() && proxy->GetDocument() == &doc) return;
    if (CDocument* d = proxy->GetDocument()) d->RemoveView(proxy.get());
    consoleMidi = doc.GetMidi();
    doc.AddView(proxy.get());
    ++reopened;
  }
  bool HasPlayRangeDialog() const override { return playRangeOpen; }
  void ClosePlayRangeDialog() override { playRangeOpen = false; }
  void RetargetPlayRangeDialog(CMidi* midi) override { playRangeMidi = midi; }

  std::unique_ptr<CView> proxy = std::make_unique<CView>();
  CMidi* consoleMidi = nullptr;
  bool follows = true;
  bool playRangeOpen = false;
  CMidi* playRangeMidi = nullptr;
  int destroyed = 0;
  int reopened = 0;
};

class CompanionTest : public MidiConversionTest {
 protected:
  void SetUp() override {
    MidiConversionTest::SetUp();
    CCantorelle4Doc::SetMidiCompanions(&companions);
    // Each score window's start-up then keeps the console open.
    cant::GetAppProperties()->SetPrefBool(cant::view::CStartupActions::kPrefKeepConsoleOpen, true);
  }
  void TearDown() override {
    // The proxy leaves with the test, not with the documents' close.
    if (CDocument* d = companions.proxy->GetDocument(); d && d->GetViews().size() > 1) d->RemoveView(companions.proxy.get());
    companions.consoleMidi = nullptr;
    CCantorelle4Doc::SetMidiCompanions(nullptr);
    MidiConversionTest::TearDown();
  }
  CCantorelle4Doc* NewScore() {
    auto* doc = dynamic_cast<CCantorelle4Doc*>(m_app->GetTemplate(kScoreTemplate)->OpenDocumentFile(""));
    Pump(30);
    return doc;
  }
  static CCantorelle4View* ScoreView(CCantorelle4Doc* doc) {
    return dynamic_cast<CCantorelle4View*>(doc->GetFirstView());
  }
  // Two score windows, the second active, once the main window's own activation has come from
  // the window system (when it comes the work area activates its current window again) and
  // both windows' start-ups have run (a second after each opened; on a busy machine later).
  std::pair<CCantorelle4Doc*, CCantorelle4Doc*> TwoStartedScores() {
    CCantorelle4Doc* first = NewScore();
    CCantorelle4Doc* second = NewScore();
    if (!first || !second) return {nullptr, nullptr};
    const bool settled = PumpUntil([&] {
      for (CCantorelle4Doc* doc : {first, second})
        if (ScoreView(doc)->TimerPeriod(CCantorelle4View::kStartupTimer) > 0) return false;
      return Frame()->isActiveWindow() && Frame()->GetActiveDocument() == second;
    });
    if (!settled) return {nullptr, nullptr};
    return {first, second};
  }
  Companions companions;
};

TEST_F(CompanionTest, ADocumentKeptOnlyByTheConsolesProxyViewClosesWithItsLastWindow) {
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  companions.consoleMidi = doc->GetMidi();
  doc->AddView(companions.proxy.get());
  ASSERT_EQ(doc->GetViews().size(), 2u);
  delete doc->GetFirstView()->GetParentFrame();
  Pump(20);
  EXPECT_EQ(Documents(kScoreTemplate), 0u);
  EXPECT_EQ(companions.proxy->GetDocument(), nullptr);
  EXPECT_EQ(companions.destroyed, 1);  // the console let go of the song before it went
}

TEST_F(CompanionTest, ClosingADocumentLetsTheConsoleAndThePlayRangeDialogGo) {
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  companions.consoleMidi = doc->GetMidi();
  doc->AddView(companions.proxy.get());
  companions.playRangeOpen = true;
  doc->OnCloseDocument();
  Pump(20);
  EXPECT_EQ(Documents(kScoreTemplate), 0u);
  EXPECT_EQ(companions.proxy->GetDocument(), nullptr);
  EXPECT_EQ(companions.destroyed, 1);
  EXPECT_FALSE(companions.playRangeOpen);
}

TEST_F(CompanionTest, ActivatingAnotherScoreMovesTheConsoleAndThePlayRangeToIt) {
  const auto scores = TwoStartedScores();  // named, not bound: the lambdas below capture them
  CCantorelle4Doc* const first = scores.first;
  CCantorelle4Doc* const second = scores.second;
  ASSERT_TRUE(first && second);
  // The start-ups left the console beside the active window.
  EXPECT_EQ(companions.consoleMidi, second->GetMidi());
  EXPECT_EQ(companions.proxy->GetDocument(), second);
  companions.reopened = 0;
  companions.playRangeOpen = true;
  first->GetFirstView()->GetParentFrame()->ActivateFrame();
  ASSERT_TRUE(PumpUntil([&] { return companions.reopened == 1; }));
  EXPECT_EQ(companions.consoleMidi, first->GetMidi());
  EXPECT_EQ(companions.playRangeMidi, first->GetMidi());
  EXPECT_EQ(companions.proxy->GetDocument(), first);
  // A console that does not follow stays where it is; the play range still moves.
  companions.follows = false;
  second->GetFirstView()->GetParentFrame()->ActivateFrame();
  ASSERT_TRUE(PumpUntil([&] { return companions.playRangeMidi == second->GetMidi(); }));
  EXPECT_EQ(companions.reopened, 1);
  EXPECT_EQ(companions.consoleMidi, first->GetMidi());
}

// A window's start-up that comes after the user activated another score window (its second
// had not passed, or the machine was busy) leaves the console with the active window.
TEST_F(CompanionTest, ALateStartUpLeavesTheConsoleWithTheActiveScore) {
  const auto scores = TwoStartedScores();  // named, not bound: the lambdas below capture them
  CCantorelle4Doc* const first = scores.first;
  CCantorelle4Doc* const second = scores.second;
  ASSERT_TRUE(first && second);
  struct Case {
    CCantorelle4Doc* active;
    CCantorelle4Doc* late;
  };
  for (const Case& c : {Case{first, second}, Case{second, first}, Case{first, first}}) {
    const bool lateIsFirst = c.late == first, activeIsFirst = c.active == first;
    c.active->GetFirstView()->GetParentFrame()->ActivateFrame();
    ASSERT_TRUE(PumpUntil([&] { return Frame()->GetActiveDocument() == c.active; }));
    ScoreView(c.late)->OnStartupTimer();
    EXPECT_EQ(companions.consoleMidi, c.active->GetMidi()) << "late: " << (lateIsFirst ? "first" : "second")
                                                           << ", active: " << (activeIsFirst ? "first" : "second");
    EXPECT_EQ(companions.proxy->GetDocument(), c.active);
  }
}

}  // namespace
