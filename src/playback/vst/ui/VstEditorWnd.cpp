#include "playback/vst/ui/VstEditorWnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

namespace cant::vst {

bool AreEditorsEmbeddable() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

void PlaceFirstTime(QWidget* window) {
  // Beside the dialog that asked for it (the setup dialog stays in front of everything
  // else), else over the middle of the program's window.
  if (const QWidget* dialog = QApplication::activeModalWidget(); dialog && dialog != window) {
    const QRect beside = dialog->frameGeometry();
    const QScreen* screen = dialog->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    int x = beside.right() + 8;
    if (area.isValid() && x + window->frameGeometry().width() > area.right())
      x = std::max(area.left(), beside.left() - 8 - window->frameGeometry().width());
    window->move(x, beside.top());
  } else if (const QWidget* parent = window->parentWidget()) {
    const QRect over = parent->frameGeometry();
    window->move(over.center() - QPoint(window->width() / 2, window->height() / 2));
  }
}

CVstEditorWnd::CVstEditorWnd(QWidget* parent, CVstPlugin& plugin, CVstWndListener* listener)
    : QWidget(parent, Qt::Tool), m_plugin(plugin), m_listener(listener) {
  // The plug-in draws into this window through its own connection to the X server.
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_DontCreateNativeAncestors);
  setWindowTitle(QString::fromStdString(plugin.Effect().GetProductString()));
  // Plug-ins that run their own event handling are given time while the editor is open.
  m_idle.setInterval(20);
  connect(&m_idle, &QTimer::timeout, this, [this] {
    if (CVstEditor* editor = m_plugin.Effect().GetEditor(); editor && editor->IsOpen()) editor->Idle();
  });
}

CVstEditorWnd::~CVstEditorWnd() {
  m_idle.stop();
  if (CVstEditor* editor = m_plugin.Effect().GetEditor()) editor->Close();
}

QSize CVstEditorWnd::ClientSizeFor(const EditorRect& rect) {
  return {rect.Width() == 0 ? 800 : rect.Width(), rect.Height() == 0 ? 400 : rect.Height()};
}

bool CVstEditorWnd::Create() {
  CVstEditor* editor = m_plugin.Effect().GetEditor();
  if (!editor) return false;
  setFixedSize(ClientSizeFor(editor->GetRect()));
  const WId id = winId();
  if (!editor->Open(reinterpret_cast<void*>(static_cast<uintptr_t>(id)))) return false;
  // Some editors know their size only once open.
  const EditorRect rect = editor->GetRect();
  if (rect.Width() > 0 && rect.Height() > 0) setFixedSize(rect.Width(), rect.Height());
  m_idle.start();
  return true;
}

void CVstEditorWnd::Show(std::optional<int> top) {
  if (top) {
    // Its right edge a frame's width left of the work area's right edge, at the given top.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    move(area.right() - frame - frameGeometry().width(), *top);
  } else if (!m_placed) {
    PlaceFirstTime(this);
  }
  m_placed = true;
  show();
  raise();
  activateWindow();
}

bool CVstEditorWnd::Resize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  setFixedSize(width, height);
  return true;
}

void CVstEditorWnd::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
  if (m_listener) m_listener->OnWindowClosed();
}

}  // namespace cant::vst
