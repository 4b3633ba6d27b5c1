#pragma once
// The score window: a child frame whose client is a splitter of one or two notation views
// on the same document. With two panes the image pane (index 0) shows the page images: the
// top row in the horizontal arrangement, the right column in the vertical one.
#include <QSplitter>
#include <functional>

#include "app/shell/ChildFrame.h"

class CView;
class CDocument;
class CCantorelle4View;

class CRuzSplitter : public QSplitter {
  Q_OBJECT
 public:
  static constexpr int kMinPane = 10;
  static constexpr int kScoreStrip = 40;

  CRuzSplitter(CDocument* doc, std::function<CView*()> makeView, QWidget* parent = nullptr);

  // 0 rows (horizontal arrangement), 1 columns (vertical arrangement).
  int GetOrientation() const { return m_orientation; }
  int PaneCount() const { return count(); }
  CCantorelle4View* Pane(int widgetIndex) const;
  CCantorelle4View* ImagePane() const;
  CCantorelle4View* ScorePane() const;

  // Adds the first view.
  bool CreateFirstView();
  // Splits at the position (pixels from the top, or from the left with columns); the new
  // pane is the image pane. False when there are two panes or the view could not be made.
  bool SplitAt(int position);
  // Splits from the event loop (the notation view asks for it while it is being set up);
  // a negative position splits in the middle of the client as it is then.
  void PostSplit(int position);
  // Deletes the image pane of two; the score pane stays.
  void DeleteImagePane();
  void ArrangeHorizontal();
  void ArrangeVertical();
  void ShowBothEqual();
  void ShowImageLarge();
  // Share of the client area of the first widget (row 0, column 0); 0 with one pane.
  double FirstPaneShare() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Renumber();
  int ClientLength() const;

  CDocument* m_document;
  std::function<CView*()> m_makeView;
  int m_orientation = 0;
};

class CRuzFrame : public CChildFrame {
  Q_OBJECT
 public:
  static constexpr UINT kCmdHorizontal = 852;
  static constexpr UINT kCmdVertical = 853;
  static constexpr UINT kCmdCloseOverlay = 865;
  static constexpr UINT kCmdViewBoth = 33218;
  static constexpr UINT kCmdViewRuzOnly = 33219;
  static constexpr UINT kCmdViewTiffOnly = 33220;

  CRuzFrame();
  bool OnCreateClient(CDocument* doc, const std::function<CView*()>& makeView) override;
  CRuzSplitter* GetSplitter() const { return m_splitter; }
  // Activation of this frame (through its view): when it brings another score document to
  // the front, the console following the active document and the play-range dialog move
  // to it.
  void OnMDIActivate(bool activate, CView* activated, CView* deactivated);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void MapFrameCommands();
  CRuzSplitter* m_splitter = nullptr;
};

// Installs the score document, its frame and view as template 0 and the document class as
// the MIDI templates' document.
void RegisterScoreDocTemplates();
