#pragma once
// Chooses every command of the main window's menus and tool bars in turn and tells, for each,
// whether it was enabled, whether a handler took it and whether that made a difference the
// user can see: the window's pixels, the state of the commands, the documents, the clipboard,
// the window's place, the status bar's message, a window, dialog, message box or desktop
// program opened. Dialogs and pop-up menus that a command opens are recorded and closed at once.
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDialog>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QStatusBar>
#include <QToolBar>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/framework/CommandIds.h"
#include "app/framework/DocTemplate.h"
#include "app/framework/Document.h"
#include "app/framework/MDIChildWnd.h"
#include "app/framework/MessageBox.h"
#include "app/framework/View.h"
#include "app/framework/WinApp.h"
#include "app/shell/MainFrame.h"
#include "shell/ShellFixture.h"
#include "view/Cantorelle4Doc.h"
#include "view/palettes/KVToolBox.h"

namespace cant::test {

class CommandWalker {
 public:
  struct Result {
    UINT id = 0;
    std::string text;
    bool enabled = false;
    bool handled = false;
    bool acted = false;
    std::string effect;
  };

  void Attach(CMainFrame* frame, std::vector<fw::MessageBoxRequest>* boxes) {
    m_frame = frame;
    m_boxes = boxes;
    m_timer = new QTimer(frame);
    m_timer->setInterval(10);
    QObject::connect(m_timer, &QTimer::timeout, [this] { CloseModals(); });
    m_timer->start();
  }
  void Detach() {
    if (m_timer) m_timer->stop();
    m_frame = nullptr;
  }

  // The next modal window of kind W is accepted (setting up a window to walk in).
  template <typename W>
  void AcceptNext() {
    m_accept = [](QWidget* w) { return dynamic_cast<W*>(w) != nullptr; };
  }
  // The same, with the window's choices made by `choose` before it is accepted.
  template <typename W>
  void AcceptNext(std::function<void(W&)> choose) {
    m_accept = [choose](QWidget* w) {
      auto* window = dynamic_cast<W*>(w);
      if (window && choose) choose(*window);
      return window != nullptr;
    };
  }
  // Something shown outside the window system (the desktop's programs).
  void Shown(const std::string& what) { m_shown.push_back(what); }

  // The command actions of the menus (sub-menus included) and the tool bars, each once, in
  // the order of the menu bar and then the bars; Exit comes last, as it closes the window.
  std::vector<QAction*> Actions() const {
    std::vector<QAction*> out;
    std::set<UINT> seen;
    std::function<void(const QList<QAction*>&)> add = [&](const QList<QAction*>& actions) {
      for (QAction* a : actions) {
        if (a->menu()) {
          add(a->menu()->actions());
          continue;
        }
        if (a->isSeparator() || !a->data().isValid()) continue;
        const UINT id = a->data().toUInt();
        if (seen.insert(id).second) out.push_back(a);
      }
    };
    add(m_frame->menuBar()->actions());
    for (QToolBar* bar : m_frame->findChildren<QToolBar*>()) add(bar->actions());
    // Button boxes inside the window's bars (the mini console): their buttons' commands.
    for (QWidget* w : m_frame->findChildren<QWidget*>()) {
      auto* box = dynamic_cast<CKVToolBox*>(w);
      if (!box || box->window() != m_frame) continue;  // the palettes are windows of their own
      for (CKVToolBoxCtrl* control : box->Controls())
        if (QAction* a = m_frame->FindAction(control->GetCommandId())) add({a});
    }
    // Record disarms a song that only a dialog arms again, and Delete Track takes the song's
    // notes with it, so that the transport after them would have nothing to do: they come
    // last but Exit.
    std::stable_partition(out.begin(), out.end(), [](QAction* a) {
      const UINT id = a->data().toUInt();
      return id != ID_MIDI_RECORD && id != ID_MIDI_DELETE_TRACK;
    });
    std::stable_partition(out.begin(), out.end(), [](QAction* a) { return a->data().toUInt() != ID_APP_EXIT; });
    return out;
  }

  // Each command's state as the menus show it, without choosing any.
  std::vector<Result> States() const {
    m_frame->UpdateAllActions();
    std::vector<Result> out;
    for (QAction* a : Actions()) out.push_back(Describe(a));
    return out;
  }

  // Chooses one command, closing what it opens; true when a handler took it.
  bool Choose(UINT id) {
    m_walking = true;
    const bool handled = m_frame->RouteCommand(id);
    Pump(30);
    m_walking = false;
    return handled;
  }

  // Each command chosen in turn (those of `only`, when given).
  std::vector<Result> Walk(const std::set<UINT>& only = {}) {
    std::vector<Result> out;
    for (QPointer<QAction> a : Actions()) {
      if (!m_frame || !a) break;
      if (!only.empty() && !only.count(a->data().toUInt())) continue;
      m_frame->UpdateAllActions();
      Result r = Describe(a);
      if (!r.enabled || !a->isVisible()) {
        r.enabled = r.enabled && a->isVisible();
        out.push_back(r);
        continue;
      }
      const std::string before = Snapshot();
      const std::set<QWidget*> windowsBefore = VisibleWindows();
      const std::set<CDocument*> docsBefore = Documents();
      QPointer<QMdiSubWindow> activeBefore = m_frame->GetMdiArea()->activeSubWindow();
      const size_t boxesBefore = m_boxes->size();
      const bool chosenBefore = a->isCheckable() && a->isChecked();
      const int modeBefore = m_frame->GetLayoutMode();
      m_shown.clear();
      m_walking = true;
      r.handled = m_frame->RouteCommand(r.id);
      Pump(60);
      for (QWidget* w : VisibleWindows())
        if (!windowsBefore.count(w)) {
          m_shown.push_back(std::string("window ") + w->metaObject()->className());
          if (w != m_frame) w->close();
        }
      Pump(10);
      m_walking = false;
      for (size_t i = boxesBefore; i < m_boxes->size(); ++i) m_shown.push_back("message box: " + (*m_boxes)[i].text);
      const bool changed = m_frame && (!m_frame->isVisible() || Snapshot() != before);
      // The item already chosen of a set of choices (the current tool) stays chosen; its
      // check mark is its answer.
      const bool stillChosen = chosenBefore && a && a->isChecked();
      // A recent file open in the window in front is that window's answer: it stays in front.
      const bool openInFront = IsRecentFileInFront(r.id);
      r.acted = changed || stillChosen || openInFront || !m_shown.empty();
      r.effect = !m_shown.empty() ? m_shown.front()
                 : changed        ? "changed"
                 : stillChosen    ? "already chosen"
                 : openInFront    ? "open in front"
                                  : "nothing";
      out.push_back(r);
      // Back to the window the walk is about: a switch the command turned is turned back,
      // documents the command opened go, the window that was active is active again, and the
      // print preview the command entered or left is left or entered again (so that the
      // commands after it are walked in the view the walk is about).
      if (a && m_frame && a->isCheckable() && a->isChecked() != chosenBefore && !stillChosen) {
        m_walking = true;
        m_frame->RouteCommand(r.id);
        Pump(30);
        m_walking = false;
      }
      for (CDocument* d : Documents())
        if (!docsBefore.count(d)) d->OnCloseDocument();
      if (activeBefore && m_frame) m_frame->GetMdiArea()->setActiveSubWindow(activeBefore);
      Pump(10);
      if (m_frame && m_frame->GetLayoutMode() != modeBefore) {
        if (m_frame->GetLayoutMode() == kLayoutPrintPreview) Choose(ID_RETURN_TO_MAIN_VIEW);
        else if (modeBefore == kLayoutPrintPreview) Choose(ID_PRINT_PREVIEW);
      }
    }
    return out;
  }

  // The commands of the pop-up menus the walk has seen open (sub-menus included).
  const std::set<UINT>& PopupCommands() const { return m_popupIds; }

  static std::string Describe(const std::vector<Result>& results) {
    std::ostringstream s;
    for (const Result& r : results)
      s << r.id << "\t" << (r.enabled ? "on " : "off") << "\t" << r.text << "\t" << r.effect << "\n";
    return s.str();
  }

 private:
  // The command opens a recent file that is the document of the active window.
  bool IsRecentFileInFront(UINT id) const {
    if (id < ID_FILE_MRU_FILE1 || id > ID_FILE_MRU_LAST || !m_frame) return false;
    CWinApp* app = CWinApp::Get();
    CRecentFileList* recent = app ? app->GetRecentFileList() : nullptr;
    const CDocument* doc = m_frame->GetActiveDocument();
    const int index = static_cast<int>(id - ID_FILE_MRU_FILE1);
    return recent && doc && index < recent->GetCount() && !doc->GetPathName().empty() &&
           (*recent)[index] == doc->GetPathName();
  }

  Result Describe(QAction* a) const {
    Result r;
    r.id = a->data().toUInt();
    QString text = a->text();
    text.remove('&');
    r.text = text.toStdString();
    r.enabled = a->isEnabled();
    return r;
  }

  void AddPopupIds(const QList<QAction*>& actions) {
    for (QAction* a : actions) {
      if (a->menu()) AddPopupIds(a->menu()->actions());
      else if (!a->isSeparator() && a->data().isValid()) m_popupIds.insert(a->data().toUInt());
    }
  }

  std::set<QWidget*> VisibleWindows() const {
    std::set<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !qobject_cast<QMenu*>(w)) out.insert(w);
    return out;
  }

  std::set<CDocument*> Documents() const {
    std::set<CDocument*> out;
    if (CWinApp* app = CWinApp::Get())
      for (const auto& t : app->GetTemplates())
        for (const auto& d : t->GetDocuments()) out.insert(d.get());
    return out;
  }

  // What the user can see of the program, as one string.
  std::string Snapshot() const {
    std::ostringstream s;
    m_frame->UpdateAllActions();
    for (QAction* a : Actions())
      s << a->data().toUInt() << a->isEnabled() << a->isChecked() << a->isVisible() << a->text().toStdString() << ";";
    const QImage pixels = m_frame->grab().toImage();
    s << QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(pixels.constBits()), pixels.sizeInBytes()),
                                  QCryptographicHash::Md5)
             .toHex()
             .toStdString();
    for (CDocument* d : Documents()) {
      s << "|" << d->GetTitle() << d->IsModified() << d->GetPathName() << d->GetViews().size();
      // A step more in the Undo button's list: an edit the score's pages may not show (the
      // velocities while their graph is hidden).
      if (auto* score = dynamic_cast<CCantorelle4Doc*>(d))
        s << "," << score->GetUndoHistory().GetUndoCount() << "/" << score->GetUndoHistory().GetRedoCount();
    }
    // A message in the status bar counts though a narrow window may leave it no room.
    s << "|" << m_frame->statusBar()->currentMessage().toStdString();
    const QRect g = m_frame->frameGeometry();
    s << "|" << g.x() << "," << g.y() << "," << g.width() << "," << g.height() << "," << int(m_frame->windowState());
    if (const QMimeData* clip = QApplication::clipboard()->mimeData()) {
      s << "|" << clip->formats().join(",").toStdString() << clip->text().toStdString();
      if (clip->hasImage()) s << qvariant_cast<QImage>(clip->imageData()).cacheKey();
    }
    return s.str();
  }

  // Modal windows and pop-up menus opened by a command are recorded and closed; the one a
  // set-up step waits for is accepted.
  void CloseModals() {
    if (QWidget* popup = QApplication::activePopupWidget(); popup && m_walking) {
      m_shown.push_back(std::string("pop-up ") + popup->metaObject()->className());
      if (auto* menu = qobject_cast<QMenu*>(popup)) AddPopupIds(menu->actions());
      popup->close();
      return;
    }
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    auto* dialog = qobject_cast<QDialog*>(w);
    if (m_accept && m_accept(w)) {
      m_accept = nullptr;
      if (dialog) dialog->accept();
      return;
    }
    if (!m_walking) return;
    m_shown.push_back(std::string("dialog ") + w->metaObject()->className() + " \"" + w->windowTitle().toStdString() +
                      "\"");
    if (dialog)
      dialog->reject();
    else
      w->close();
  }

  QPointer<CMainFrame> m_frame;
  std::vector<fw::MessageBoxRequest>* m_boxes = nullptr;
  QTimer* m_timer = nullptr;
  std::function<bool(QWidget*)> m_accept;
  std::vector<std::string> m_shown;
  std::set<UINT> m_popupIds;
  bool m_walking = false;
};

}  // namespace cant::test
