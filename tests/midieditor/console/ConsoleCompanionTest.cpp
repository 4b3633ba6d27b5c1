// The playback console beside two documents: the Playback Console command, the updates the
// console hears through its proxy view, and what closing it does, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <filesystem>
#include <functional>
#include <QScreen>

#include "midi/model/Midi.h"
#include "midieditor/console/ConsoleWidgets.h"
#include "midieditor/console/MidiConsole.h"
#include "midieditor/console/MidiConsoleWindow.h"
#include "midieditor/dialogs/EventListWindow.h"
#include "midieditor/frames/MidiFrame.h"
#include "midieditor/views/MidiKaraokeView.h"
#include "midieditor/views/MidiOverView.h"
#include "midieditor/views/MidiPianoRoll.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "score/tree/Score.h"
#include "support/TestEnv.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"
#include "view/ViewTestSupport.h"
#include "view/commands/PropertyDialogs.h"
#include "view/commands/StartupActions.h"

namespace {

namespace fs = std::filesystem;

class ConsoleCompanion : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    InstallMidiCompanions(nullptr);
    a_ = std::make_unique<CCantorelle4Doc>();
    a_->NewEmptyMidi(false);
    b_ = std::make_unique<CCantorelle4Doc>();
    b_->NewEmptyMidi(false);
    // Each document has a window of its own, as an open document does.
    a_->AddView(&viewA_);
    b_->AddView(&viewB_);
    CMidiConsole::ConvertMidi() = [this](CCantorelle4Doc& doc) { converted.push_back(&doc); };
  }
  void TearDown() override {
    CMidiConsole::Close(false);
    a_.reset();
    b_.reset();
    CCantorelle4Doc::SetMidiCompanions(nullptr);
    cant::SetAppProperties(nullptr);
  }
  IPropertiesOwner app_;
  CView viewA_, viewB_;
  std::unique_ptr<CCantorelle4Doc> a_, b_;
  std::vector<CCantorelle4Doc*> converted;
};

TEST_F(ConsoleCompanion, TheCommandTogglesOnItsDocumentAndRetargetsOnAnother) {
  ToggleMidiConsole(*a_);
  ASSERT_NE(CMidiConsole::Get(), nullptr);
  EXPECT_TRUE(IsMidiConsoleShowing(*a_));
  CMidiConsoleViewProxy* proxy = CMidiConsole::Get()->GetProxy();
  EXPECT_EQ(proxy->GetDocument(), a_.get());
  EXPECT_EQ(CCantorelle4Doc::GetMidiCompanions()->GetConsoleMidi(), a_->GetMidi());

  ToggleMidiConsole(*b_);
  ASSERT_NE(CMidiConsole::Get(), nullptr);
  EXPECT_TRUE(IsMidiConsoleShowing(*b_));
  EXPECT_EQ(proxy->GetDocument(), b_.get());  // the same console, moved
  EXPECT_TRUE(converted.empty());

  ToggleMidiConsole(*b_);
  EXPECT_EQ(CMidiConsole::Get(), nullptr);
  // A document without a score of its own converts its song when the user closes the console.
  ASSERT_EQ(converted.size(), 1u);
  EXPECT_EQ(converted[0], b_.get());
}

// A score window's start-up opens the console on its song and moves it to the right edge of
// the work area.
TEST_F(ConsoleCompanion, TheStartUpPlacesTheConsoleAtTheWorkAreasRightEdge) {
  EXPECT_EQ(CCantorelle4Doc::GetMidiCompanions()->GetConsoleWindow(), nullptr);
  cant::view::CStartupActions::ShowPlaybackWindows(*a_, true, false);
  ASSERT_NE(CMidiConsole::Get(), nullptr);
  QWidget* window = CCantorelle4Doc::GetMidiCompanions()->GetConsoleWindow();
  ASSERT_EQ(window, CMidiConsole::Get()->GetWindow());
  const QRect work = window->screen()->availableGeometry();
  EXPECT_EQ(window->frameGeometry().right(), work.right() - cant::view::CStartupActions::kSystemEdge);
  EXPECT_EQ(window->frameGeometry().top(), work.top());
}

// "Default Tempo" is the document's Default Tempo command: the tempo dialog on the score's
// default tempo; OK sets it in one step and the console reads the new tempo, Cancel changes
// nothing. A document without a score opens no dialog.
TEST_F(ConsoleCompanion, DefaultTempoSetsTheScoresTempoInOneStep) {
  const fs::path path = cant::test::MakeTempDir("consoletempo") / "tempo.ruz";
  {
    CCantorelle4Doc saved;
    view_test::AddPart(saved, 1, 2);
    ASSERT_TRUE(saved.OnSaveDocument(path.string()));
  }
  CCantorelle4Doc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path.string()));
  ASSERT_NE(doc.GetScore(), nullptr);
  ASSERT_NE(doc.GetMidi(), nullptr);
  doc.GetScore()->SetDefaultTempo(4, 0, 120);
  CView view;
  doc.AddView(&view);

  std::vector<std::array<int32_t, 3>> shown;
  bool confirm = true;
  auto& dialog = cant::view::GetPropertyValueDialogs().tempoMark;
  dialog = [&](int32_t& value, int32_t& dots, int32_t& rate) {
    shown.push_back({value, dots, rate});
    value = 3;  // a half note
    rate = 45;
    return confirm;
  };
  ToggleMidiConsole(*a_);
  auto* button = CMidiConsole::Get()->GetWindow()->findChild<QPushButton*>("2109");
  auto* tempoText = CMidiConsole::Get()->GetWindow()->findChild<QLabel*>("1125");
  ASSERT_NE(button, nullptr);
  ASSERT_NE(tempoText, nullptr);
  button->click();
  EXPECT_TRUE(shown.empty());

  ToggleMidiConsole(doc);
  ASSERT_TRUE(button->isEnabled());
  const size_t steps = doc.GetUndoHistory().GetStepCount();
  confirm = false;
  button->click();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], (std::array<int32_t, 3>{4, 0, 120}));
  EXPECT_EQ(doc.GetUndoHistory().GetStepCount(), steps);
  confirm = true;
  button->click();
  int32_t value = 0, dots = 0, rate = 0;
  doc.GetScore()->GetDefaultTempo(value, dots, rate);
  EXPECT_EQ((std::array<int32_t, 3>{value, dots, rate}), (std::array<int32_t, 3>{3, 0, 45}));
  EXPECT_EQ(doc.GetUndoHistory().GetStepCount(), steps + 1);
  // 45 halves a minute play as 90 quarters.
  EXPECT_EQ(tempoText->text().trimmed(), "90");
  ASSERT_TRUE(doc.GetUndoHistory().CanUndo());
  doc.GetUndoHistory().Undo();
  doc.GetScore()->GetDefaultTempo(value, dots, rate);
  EXPECT_EQ((std::array<int32_t, 3>{value, dots, rate}), (std::array<int32_t, 3>{4, 0, 120}));

  dialog = nullptr;
  CMidiConsole::Close(false);
  doc.RemoveView(&view);
}

TEST_F(ConsoleCompanion, ClosingByAnotherDocumentsActivationConvertsNothing) {
  ToggleMidiConsole(*a_);
  CCantorelle4Doc::GetMidiCompanions()->DestroyConsole();
  EXPECT_EQ(CMidiConsole::Get(), nullptr);
  EXPECT_TRUE(converted.empty());
  // The console's own Close button is the user's close.
  ToggleMidiConsole(*a_);
  CMidiConsole::Get()->GetWindow()->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(CMidiConsole::Get(), nullptr);
  ASSERT_EQ(converted.size(), 1u);
  EXPECT_EQ(converted[0], a_.get());
}

TEST_F(ConsoleCompanion, TheDocumentsUpdatesReachTheConsoleThroughItsProxy) {
  ToggleMidiConsole(*a_);
  CMidiConsoleWindow* window = CMidiConsole::Get()->GetWindow();
  window->UpdateTransportState(true, true, true);
  // A stop told to the document's views reaches the console's transport.
  a_->SendTransportHint();
  EXPECT_EQ(window->GetButton(CMidiConsoleWindow::kPlay)->GetState(), a_->GetMidi()->CanStartPlayback() ? 1 : 0);
  EXPECT_EQ(window->GetButton(CMidiConsoleWindow::kRecord)->GetState(), 0);
  EXPECT_EQ(NotifyMidiConsole(nullptr, 14, nullptr), 0);
  // Without a console nothing listens.
  CMidiConsole::Close(false);
  EXPECT_EQ(NotifyMidiConsole(nullptr, 13, nullptr), 0);
  a_->SendTransportHint();
}

TEST_F(ConsoleCompanion, ANewChoiceOfDevicesRefreshesTheConsole) {
  ToggleMidiConsole(*a_);
  a_->GetMidi()->SetInstrumentsLocked(true);
  RefreshAllPlaybackDevices();
  auto* lock = CMidiConsole::Get()->GetWindow()->findChild<QPushButton*>("21033");
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(lock->isChecked());
}

// Every kind of MIDI window leads like a score window: activating one of another document
// moves a following console there (its strips then name that song's tracks), with an open
// play-range dialog beside it; one of the console's own document leaves the console as it is.
TEST_F(ConsoleCompanion, ActivatingAnotherDocumentsMidiWindowMovesTheConsole) {
  using namespace cant::midieditor;
  // Two songs of the corpus, each with a window of its own.
  CCantorelle4Doc a, b;
  ASSERT_TRUE(a.OnOpenDocument((cant::test::TestDataDir() / "midi" / "moo_redfarn.mid").string()));
  ASSERT_TRUE(b.OnOpenDocument((cant::test::TestDataDir() / "midi" / "wood_whistles.mid").string()));
  CView viewA, viewB;
  a.AddView(&viewA);
  b.AddView(&viewB);
  struct Kind {
    const char* name;
    std::function<CMidiBaseFrame*()> frame;
    std::function<CView*()> view;
  };
  const Kind kinds[] = {
      {"piano roll", [] { return new CMidiFrame(); }, [] { return new CMidiPianoRoll(); }},
      {"overview", [] { return new CMidiFrame(); }, [] { return new CMidiOverView(); }},
      {"karaoke", [] { return new CMidiKaraokeFrame(); }, [] { return new CMidiKaraokeView(); }},
      {"event list", [] { return new CMidiBaseFrame(); }, [] { return new CMidiEventListDocView(); }},
  };
  const auto stripNames = [] {
    QStringList names;
    for (QLineEdit* e : CMidiConsole::Get()->GetWindow()->findChildren<QLineEdit*>("21203")) names << e->text();
    return names;
  };
  ToggleMidiConsole(b);
  const QStringList namesB = stripNames();
  ToggleMidiConsole(a);
  const QStringList namesA = stripNames();
  ASSERT_FALSE(namesA.isEmpty());
  ASSERT_NE(namesA, namesB);
  CMidiConsole::Close(false);
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<CMidiBaseFrame> frameA(kind.frame()), frameB(kind.frame());
    CView* inA = nullptr;
    CView* inB = nullptr;
    ASSERT_TRUE(frameA->OnCreateClient(&a, [&] { return inA = kind.view(); }));
    ASSERT_TRUE(frameB->OnCreateClient(&b, [&] { return inB = kind.view(); }));
    ToggleMidiConsole(a);
    ASSERT_TRUE(IsMidiConsoleShowing(a));
    CCantorelle4Doc::GetMidiCompanions()->ShowPlayRangeDialog(a.GetMidi());
    EXPECT_EQ(stripNames(), namesA);

    // The main window tells the views of an activation.
    inB->OnActivateView(true, inB, inA);
    ASSERT_NE(CMidiConsole::Get(), nullptr);
    EXPECT_TRUE(IsMidiConsoleShowing(b));
    EXPECT_EQ(stripNames(), namesB);
    EXPECT_TRUE(converted.empty());  // moved, not closed by the user

    // A window of the same document, or coming back from no window, changes nothing.
    const CMidiConsole* console = CMidiConsole::Get();
    inB->OnActivateView(true, inB, &viewB);
    inB->OnActivateView(true, inB, nullptr);
    EXPECT_EQ(CMidiConsole::Get(), console);

    CMidiConsole::Close(false);
    CCantorelle4Doc::GetMidiCompanions()->ClosePlayRangeDialog();
    a.RemoveView(inA);
    b.RemoveView(inB);
  }
  a.RemoveView(&viewA);
  b.RemoveView(&viewB);
}

// The "Part Name" heading is a button when the song has a score (it opens the score's System
// Manager); a song alone has the plain heading.
TEST_F(ConsoleCompanion, ThePartNameHeadingIsAButtonOnlyForAScoresSong) {
  ToggleMidiConsole(*a_);
  QWidget* window = CMidiConsole::Get()->GetWindow();
  EXPECT_EQ(window->findChild<QPushButton*>("32819"), nullptr);
  ASSERT_NE(window->findChild<QLabel*>("1131"), nullptr);

  const fs::path path = cant::test::MakeTempDir("consolepartname") / "parts.ruz";
  {
    CCantorelle4Doc saved;
    view_test::AddPart(saved, 1, 2);
    ASSERT_TRUE(saved.OnSaveDocument(path.string()));
  }
  CCantorelle4Doc scored;
  ASSERT_TRUE(scored.OnOpenDocument(path.string()));
  ASSERT_NE(scored.GetMidi(), nullptr);
  ASSERT_NE(scored.GetMidi()->GetScore(), nullptr);
  CView view;
  scored.AddView(&view);
  ToggleMidiConsole(scored);
  ASSERT_TRUE(IsMidiConsoleShowing(scored));
  auto* button = window->findChild<QPushButton*>("32819");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Part Name");
  EXPECT_EQ(window->findChild<QLabel*>("1131"), nullptr);
  button->click();  // no main window here: nothing takes the command
  EXPECT_TRUE(IsMidiConsoleShowing(scored));
  CMidiConsole::Close(false);
  scored.RemoveView(&view);
}

}  // namespace
