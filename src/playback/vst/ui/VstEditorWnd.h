#pragma once
// The window that hosts a plug-in's own editor: a native window whose X11 id the plug-in
// opens its editor in, as large as the editor asks. Closing it only hides it.
#include <QTimer>
#include <QWidget>

#include "playback/vst/NativeSoundsPlayer.h"

namespace cant::vst {

// True where plug-in editors can be embedded: a window system whose windows have X11 ids.
bool AreEditorsEmbeddable();
// Where a player's window first shows: beside the dialog that asked for it, else over the
// middle of its parent, not where the window system puts new windows.
void PlaceFirstTime(QWidget* window);

class CVstEditorWnd : public QWidget, public IVstWindow {
  Q_OBJECT
 public:
  CVstEditorWnd(QWidget* parent, CVstPlugin& plugin, CVstWndListener* listener);
  ~CVstEditorWnd() override;
  // Sizes the window to the editor's rectangle (800 x 400 for an empty one) and opens the
  // editor in it; false without an editor.
  bool Create();
  // The client size for an editor rectangle.
  static QSize ClientSizeFor(const EditorRect& rect);

  void Show(std::optional<int> top) override;
  void Hide() override { hide(); }
  bool IsVisible() const override { return isVisible(); }
  bool Resize(int32_t width, int32_t height) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CVstPlugin& m_plugin;
  CVstWndListener* m_listener;
  QTimer m_idle;
  bool m_placed = false;
};

}  // namespace cant::vst
