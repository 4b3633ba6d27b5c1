/*
 * Writes texts into the main frame's status bar and keeps a copy of each under its pane index, so
 * a text can be read back even when no frame or label took it. CWaitStatus builds on this: its
 * constructors set the wait cursor and a text, and its destructor puts the ready text in pane 0
 * and takes the cursor off again.
 */
#include "image/doc/WaitStatus.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <map>

#include "base/StringTable.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/WinApp.h"

namespace cant {

namespace {

constexpr uint32_t kStrPleaseWait = 63056;
constexpr uint32_t kStrReady = 57345;

std::map<int, std::string>& Kept() {
  static std::map<int, std::string> panes;
  return panes;
}

// The pane labels of the main frame's status bar by pane index.
const char* PaneName(int index) {
  switch (index) {
    case 1: return "Pane21";
    case 2: return "Pane22";
    case 3: return "Pane40000";
    case 4: return "Pane18";
    case 10: return "Pane16";
    default: return nullptr;
  }
}

}  // namespace

void SetImageStatusPane(int index, const std::string& text) {
  // Kept before the frame is looked up, so the early returns below still leave the text readable.
  Kept()[index] = text;
  CWinApp* app = CWinApp::Get();
  QMainWindow* frame = app ? app->GetMainWnd() : nullptr;
  if (!frame) return;
  QStatusBar* bar = frame->findChild<QStatusBar*>("StatusBar59393");
  if (!bar) return;
  if (index == 0) {
    bar->showMessage(QString::fromStdString(text));
    return;
  }
  if (const char* name = PaneName(index))
    if (auto* label = bar->findChild<QLabel*>(name)) label->setText(QString::fromStdString(text));
}

std::string GetImageStatusPane(int index) {
  auto it = Kept().find(index);
  return it == Kept().end() ? std::string() : it->second;
}

CWaitStatus::CWaitStatus() {
  // The cast gives null without a GUI application; m_cursor records whether there is an override
  // cursor to undo, since Qt stacks them and each restore pops one.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_cursor = true;
  }
  SetImageStatusPane(0, LoadString(kStrPleaseWait));
}

CWaitStatus::CWaitStatus(const std::string& text) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_cursor = true;
  }
  SetImageStatusPane(3, text);
}

CWaitStatus::~CWaitStatus() {
  SetImageStatusPane(0, LoadString(kStrReady));
  if (m_cursor) QApplication::restoreOverrideCursor();
}

}  // namespace cant
