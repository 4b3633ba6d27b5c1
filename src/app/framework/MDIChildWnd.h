#pragma once
// Child frame of the multi-document main window: holds one view (or, in derived frames,
// several) of one document.
#include <QMdiSubWindow>
#include <functional>
#include <string>

#include "app/framework/CmdTarget.h"

class CDocument;
class CView;
class CDocTemplate;

class CMDIChildWnd : public QMdiSubWindow, public CCmdTarget {
  Q_OBJECT
 public:
  CMDIChildWnd();
  ~CMDIChildWnd() override;

  // Creates the client area: by default one view from the template's view factory.
  // False when a view could not be created.
  virtual bool OnCreateClient(CDocument* doc, const std::function<CView*()>& makeView);

  CView* GetActiveView() const { return m_activeView; }
  void SetActiveView(CView* view);
  CDocument* GetActiveDocument() const;

  // Makes this frame the active child of the main window (restoring it when minimised).
  void ActivateFrame();
  // Sets the window text from the active document's title, the window number and the suffix.
  virtual void OnUpdateFrameTitle(bool addToTitle);
  // What the frame's views add after the document's title (a MIDI view's " : " and track);
  // kept when the document's title changes (Save As) or the frame gets a number.
  void SetTitleSuffix(std::string suffix);
  const std::string& GetTitleSuffix() const { return m_titleSuffix; }

  // At least two thirds of the main window's work area each way: Cascade and Tile give a
  // document window room to show its document, not just its title bar.
  QSize sizeHint() const override;

  // Window number among several frames of one document (0 when alone).
  int GetWindowNumber() const { return m_windowNumber; }
  void SetWindowNumber(int n) { m_windowNumber = n; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The toolkit's title bar acts on the button the pointer last moved over: a press with no
  // move before it (the window came under a resting pointer, or a menu or dialog had the
  // pointer until then) was lost. The press first tells the title bar where the pointer is.
  void mousePressEvent(QMouseEvent* event) override;
  // Takes the keys off the entries of the window's own menu (again: a window may be given a
  // menu of its own after it was made).
  void showEvent(QShowEvent* event) override;

 private:
  void ReleaseWindowMenuKeys();

  CView* m_activeView = nullptr;
  int m_windowNumber = 0;
  std::string m_titleSuffix;
};
