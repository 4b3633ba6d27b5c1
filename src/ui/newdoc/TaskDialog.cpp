/*
 * Builds the start window with hand-set geometry and keeps a file-level pointer to the live one,
 * so that other code can close it. Hovering goes from a button through onHover to the model, whose
 * description is then copied into the label below the buttons. A click goes through OnButton,
 * which posts the command and ends in done, where the pointer is dropped. InstallTaskWindow hooks
 * the opening and the closing into the shell services.
 */
#include "ui/newdoc/TaskDialog.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "app/framework/MDIFrameWnd.h"
#include "app/framework/WinApp.h"
#include "app/shell/ShellServices.h"
#include "base/PropertiesOwner.h"

namespace {
// Not owned: the constructor sets it, and done or the destructor clears it, each only while it
// still points to that same dialog.
CTaskDlg* g_taskWindow = nullptr;
}

CTaskButton::CTaskButton(int id, QWidget* parent) : QToolButton(parent), m_id(id) {
  setObjectName(QString::number(id));
  setAutoRaise(true);
  setIconSize(QSize(48, 48));
  setFixedSize(60, 60);
}

void CTaskButton::enterEvent(QEnterEvent* event) {
  // The base handler has to run too, or the auto-raise look would no longer follow the mouse.
  QToolButton::enterEvent(event);
  if (onHover) onHover(m_id, true);
}

void CTaskButton::leaveEvent(QEvent* event) {
  QToolButton::leaveEvent(event);
  if (onHover) onHover(m_id, false);
}

CTaskDlg::CTaskDlg(IPropertiesOwner* settings, QWidget* parent) : QDialog(parent), m_model(settings) {
  g_taskWindow = this;
  setWindowTitle("Cantorelle");
  setFixedSize(560, 330);
  auto* heading = new QLabel("Cantorelle Task Window", this);
  heading->setObjectName("2118");
  QFont font("Liberation Sans");
  font.setPixelSize(20);
  font.setBold(true);
  font.setItalic(true);
  heading->setFont(font);
  heading->setGeometry(16, 10, 400, 30);
  auto* choose = new QLabel("Choose an action", this);
  choose->setGeometry(16, 42, 300, 20);
  const bool recent = m_model.ShowsRecentScore();
  for (int i = 0; i < CTaskDlgModel::kButtons; ++i) {
    const CTaskDlgModel::Button& b = CTaskDlgModel::GetButton(CTaskDlgModel::kFirstButton + i);
    // Four columns 132 apart, rows 100 apart: i = 5 gives x = 152, y = 172. The 60-wide button is
    // shifted by 30 to sit centred over its 120-wide label.
    const int x = 20 + (i % 4) * 132;
    const int y = 72 + (i / 4) * 100;
    auto* label = new QLabel(b.text, this);
    label->setObjectName(QString::number(b.label));
    label->setAlignment(Qt::AlignHCenter);
    label->setGeometry(x, y + 65, 120, 20);
    auto* button = new CTaskButton(b.id, this);
    button->setIcon(QIcon::fromTheme(b.icon));
    button->setToolTip(b.text);
    button->move(x + 30, y);
    button->onHover = [this](int id, bool entered) { OnHover(id, entered); };
    connect(button, &QToolButton::clicked, this, [this, id = b.id] { OnButton(id); });
    // Hidden rather than skipped, so the other buttons keep their places and Control still finds
    // this one.
    if (b.id == CTaskDlgModel::kFirstButton && !recent) {
      button->hide();
      label->hide();
    }
  }
  m_description = new QLabel(this);
  m_description->setObjectName("1191");
  m_description->setGeometry(16, 262, 528, 40);
  m_description->setWordWrap(true);
  auto* note = new QLabel(QString::fromUtf8("Open this window any time with \u201cCtrl + W\u201d"), this);
  note->setGeometry(16, 304, 528, 20);
  auto* close = new QPushButton("X", this);
  close->setObjectName("2");
  close->setGeometry(520, 8, 28, 24);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  // The main window is looked up when a command is posted, not now; without an application or a
  // main window the command is dropped.
  postCommand = [](uint32_t command) {
    if (CWinApp* app = CWinApp::Get())
      if (CMDIFrameWnd* frame = app->GetMainWnd()) frame->PostCommand(command);
  };
  if (QWidget* first = Control(CTaskDlgModel::kFirstButton); first && recent) first->setFocus();
}

CTaskDlg::~CTaskDlg() {
  if (g_taskWindow == this) g_taskWindow = nullptr;
}

QWidget* CTaskDlg::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

CTaskDlg* CTaskDlg::Current() { return g_taskWindow; }

void CTaskDlg::CloseIfOpen() {
  if (g_taskWindow) g_taskWindow->accept();
}

void CTaskDlg::OnHover(int id, bool entered) {
  m_model.MouseReport(id, entered);
  m_description->setText(QString::fromStdString(m_model.GetDescription()));
}

void CTaskDlg::OnButton(int id) {
  const uint32_t command = CTaskDlgModel::CommandOf(id);
  if (command && postCommand) postCommand(command);
  done(0);
}

// Accepting, rejecting and button clicks all end here, so Current is null once the window closes,
// even while the object still exists.
void CTaskDlg::done(int result) {
  if (g_taskWindow == this) g_taskWindow = nullptr;
  QDialog::done(result);
}

void InstallTaskWindow() {
  GetShellServices().runTaskDialog = [] {
    CWinApp* app = CWinApp::Get();
    CTaskDlg dialog(cant::GetAppProperties(), app ? app->GetMainWnd() : nullptr);
    // Blocks until the window closes; closeTaskDialogIfOpen can end it meanwhile through the
    // file-level pointer.
    dialog.exec();
  };
  GetShellServices().closeTaskDialogIfOpen = [] { CTaskDlg::CloseIfOpen(); };
}
