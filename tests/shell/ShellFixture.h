#pragma once
// A started application object with test documents and views standing in for the score
// and MIDI classes, and a message-box hook that records every box.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/framework/Document.h"
#include "app/framework/MessageBox.h"
#include "app/framework/View.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/ChildFrame.h"
#include "app/shell/Globals.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ShellServices.h"
#include "support/TestEnv.h"

namespace cant::test {

// A document that "reads" any path and counts the reads.
class TestDoc : public CDocument {
 public:
  static inline std::vector<std::string> s_opened;
  bool OnOpenDocument(const std::string& path) override {
    s_opened.push_back(path);
    return path.find("unreadable") == std::string::npos;
  }
};

// Views that tell the main frame their kind when activated, as the real views do.
class TestScoreView : public CView {
 public:
  UINT GetViewKindMask() const override { return 0x1; }
  void OnActivateView(bool activate, CView*, CView*) override { SetMainFrameDocumentMode(activate ? 1 : 0, false); }
};
class TestMidiView : public CView {
 public:
  UINT GetViewKindMask() const override { return 0x2; }
  void OnActivateView(bool activate, CView*, CView*) override {
    if (activate) SetMainFrameDocumentMode(30, false);
  }
};

inline void Pump(int ms = 30) {
  QElapsedTimer t;
  t.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Windows closed with delete-on-close go now, as they would in the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  } while (t.elapsed() < ms);
}

// Pumps until `done` answers true or the wait's cap (WaitCapMs) has passed: what start-up
// posts may take a while on a loaded machine. Answers what `done` answered last.
template <typename Done>
bool PumpUntil(Done done, int ms = 60000) {
  const int cap = WaitCapMs(ms);
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() >= cap) return false;
    Pump(10);
  }
  return true;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseFreshProfile();
    m_home = MakeTempDir("home");
    m_oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", m_home.c_str(), 1);
    TestDoc::s_opened.clear();
    cant::fw::SetMessageBoxHook([this](const cant::fw::MessageBoxRequest& req) {
      m_boxes.push_back(req);
      cant::fw::MessageBoxAnswer a;
      a.button = m_answer;
      return a;
    });
    CCantorelle4App::SetTemplateFactories(
        kScoreTemplate, {[] { return std::make_unique<TestDoc>(); }, [] { return new CChildFrame(); },
                         [] { return new TestScoreView(); }});
    CCantorelle4App::SetTemplateFactories(
        kMidiOverviewTemplate, {[] { return std::make_unique<TestDoc>(); }, [] { return new CChildFrame(); },
                                [] { return new TestMidiView(); }});
    GetShellServices() = ShellServices{};
  }

  void TearDown() override {
    if (m_app) {
      m_app->ExitInstance();
      m_app.reset();
    }
    for (int i = 0; i < kTemplateCount; ++i) CCantorelle4App::SetTemplateFactories(i, {});
    GetShellServices() = ShellServices{};
    cant::fw::SetMessageBoxHook(nullptr);
    setenv("HOME", m_oldHome.c_str(), 1);
    Pump(1);
  }

  // Ends the running application object as the program's exit does.
  void Stop() {
    if (!m_app) return;
    if (CMainFrame* f = m_app->GetMainFrame()) f->close();
    m_app->ExitInstance();
    m_app.reset();
    Pump(1);
  }

  // Starts the application with the command line; records the commands that reach the
  // main frame's routing from then on.
  bool Start(const std::string& commandLine = {}) {
    return StartWith(commandLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{commandLine});
  }
  bool StartWith(const std::vector<std::string>& items) {
    m_app = std::make_unique<CCantorelle4App>();
    CCantorelle4App::StartupOptions o;
    o.singleInstance = false;
    o.registerFileType = false;
    o.aboutBox = [] {};  // no modal box over a test, on any screen
    m_app->SetStartupOptions(o);
    bool ok = m_app->InitInstance(items);
    if (CMainFrame* f = m_app->GetMainFrame())
      QObject::connect(f, &CMDIFrameWnd::commandRouted, [this](unsigned id) { m_routed.push_back(id); });
    return ok;
  }

  bool Routed(unsigned id) const { return std::find(m_routed.begin(), m_routed.end(), id) != m_routed.end(); }
  CMainFrame* Frame() const { return m_app->GetMainFrame(); }

  std::filesystem::path TempFile(const std::string& name) {
    auto p = MakeTempDir("docs") / name;
    WriteFileBytes(p, "x");
    return p;
  }

  std::unique_ptr<CCantorelle4App> m_app;
  std::vector<cant::fw::MessageBoxRequest> m_boxes;
  std::vector<unsigned> m_routed;
  int m_answer = cant::fw::IDOK;
  std::filesystem::path m_home;
  std::string m_oldHome;
};

}  // namespace cant::test
