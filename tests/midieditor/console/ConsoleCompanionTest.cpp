// The playback console beside two documents: the Playback Console command, the updates the
// console hears through its proxy view, and what closing it does, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScreen>

#include "midi/model/Midi.h"
#include "midieditor/console/ConsoleWidgets.h"
#include "midieditor/console/MidiConsole.h"
#include "midieditor/console/MidiConsoleWindow.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"
#include "view/commands/StartupActions.h"

namespace {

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

// "Default Tempo" runs the document's Default Tempo command, and is offered only by a
// document that has one.
TEST_F(ConsoleCompanion, DefaultTempoIsTheDocumentsCommand) {
  class TempoDoc : public CCantorelle4Doc {
   public:
    TempoDoc() { MapCommand(32889, [this](UINT) { ++asked; }); }
    int asked = 0;
  };
  TempoDoc doc;
  doc.NewEmptyMidi(false);
  CView view;
  doc.AddView(&view);
  ToggleMidiConsole(*a_);
  ASSERT_NE(CMidiConsole::Get(), nullptr);
  auto* button = CMidiConsole::Get()->GetWindow()->findChild<QPushButton*>("2109");
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->isEnabled());
  ToggleMidiConsole(doc);
  ASSERT_TRUE(button->isEnabled());
  button->click();
  EXPECT_EQ(doc.asked, 1);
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

}  // namespace
