#pragma once
// The score's notation view: a thin layer between the window and the edit engine. It
// paints the score (or, as the image pane of a split frame, the page images) through an
// off-screen image, writes the status panes, keeps its timers and mirrors scrolling,
// zooming and page moves to the other pane of its frame.
#include <QPointer>
#include <map>
#include <memory>
#include <string>

#include "app/ScrView.h"
#include "view/ScoreEditEngine.h"

class QTimer;
class QPainter;
class CViewRuler;
struct CRulerGeometry;
class CCantorelle4Doc;
class CRuzSplitter;
namespace cant::view {
class CScanViewOwner;
class CScorePrintPreview;
}

class CTitleMenu;
class CCantorelle4View : public CScrollZoomView, public IEditEngineHost {
  Q_OBJECT
 public:
  static constexpr int kRulerSize = 20;
  static constexpr int kStartupTimer = 5;
  static constexpr int kBusyTimer = 6;

  CCantorelle4View();
  ~CCantorelle4View() override;

  UINT GetViewKindMask() const override { return 0x1; }
  CCantorelle4Doc* GetScoreDocument() const;
  CScoreEditEngine* GetEngine() const { return m_engine.get(); }
  // Page arrangement (0 horizontal, 1 vertical, 2 facing, 3 long view) and "Page Setup..."
  // (ViewShellCommands.cpp); OnPageSetup returns the dialog's result.
  int GetPagingMode() const;
  void SetPagingMode(int mode);
  int OnPageSetup();
  // "Associate Image Files": the dialog's result; the pages' images change after OK.
  int OnAssociateImages();
  // "Add empty pages..." and "Bracketing...": the dialogs' results; one step each after OK.
  int OnAddEmptyPages();
  int OnBracketing();
  // "Text Styles...": the chosen style's index, -1 on Cancel.
  int32_t OnTextStyles();
  // "Document Preferences...": the document's own preference sheet over this view (its Text
  // styles button comes back here); the score is then laid out again. The dialog's answer.
  int OnDocumentPreferences();
  // "Line/Staff Spacing...": the Spacing dialog on the current system.
  int OnStaffSpacing();
  // The "Score Properties" menu (a titled pop-up of the score-structure commands): filled
  // into a menu, and opened at a point of the view (the right click no tool takes, 32821).
  void FillScorePropertiesMenu(CTitleMenu& menu);
  void ShowScorePropertiesMenu(CPoint client);
  // Whether the right button in this palette mode opens the menu rather than a tool.
  static bool RightClickOpensMenu(uint32_t mode, bool toolChecked);
  // "Part Linking...": the Re-link dialog on the current system.
  int OnPartLinking();
  // "System Manager..." (controlling system "Active") and "Insert..." ("Super"); the dialog's
  // result (6: the changes went into a new document).
  int OnSystemManager(bool insert);
  // After the preferences are applied: the score brought up to date and shown again.
  void ApplyPreferences();
  // Printing (print/ViewPrintCommands.cpp): Print with its dialog, "Save as PDF" (true when
  // the file was written) and the print preview, which stands in for the view until Main View.
  void OnFilePrint();
  bool OnSaveAsPdf();
  void OnPrintPreview();
  bool IsInPrintPreview() const;
  cant::view::CScorePrintPreview* GetPrintPreview() const;
  bool OnCmdMsg(UINT id) override;
  bool PrintPreviewUpdate(CCmdUI& ui);

  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, intptr_t hint, void* object) override;
  // While a worker job edits the score, every command of the view is off (their update
  // handlers read the pages the job lays out).
  bool OnUpdateCmdMsg(CCmdUI& ui) override;
  void OnActivateView(bool activate, CView* activated, CView* deactivated) override;

  CSize GetTotalSize() const override;
  CPoint GetOrigin(int index) const override;
  void SetZoom(double zoom) override;
  void ZoomTo(double zoom, int x, int y, int mode, bool propagate = false) override;
  void ScrollToCenter(int x, int y, int mode, bool propagate = false) override;
  bool OnScroll(UINT code, int position, bool doScroll) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  // The zoom tool's band becomes the base's zoom-to-selection rectangle.
  void ZoomToBand(const CSelectionRect& band, int mode);

  // Split frame bookkeeping.
  int GetPaneIndex() const { return m_paneIndex; }
  int GetPaneCount() const { return m_paneCount; }
  void SetPane(int index, int count) {
    m_paneIndex = index;
    m_paneCount = count;
  }
  bool IsImagePane() const override { return m_paneCount == 2 && m_paneIndex == 0; }
  CCantorelle4View* GetOtherPane() const;
  CRuzSplitter* GetSplitter() const;

  // Page moves (Page Down / Page Up and the navigation commands), mirrored to the other pane.
  void GoToNextPage(bool propagate = true);
  void GoToPrevPage(bool propagate = true);
  // Writes an open in-place text edit back into the score.
  void CommitTextEdit();
  // The edit-mode commands (Select and Zoom toggle; Insert; a palette tool with Insert mode).
  void ToggleMode(uint32_t bit);
  void SelectExclusiveMode(uint32_t bit);
  // Paste (0x1000) or Paste replace (0x2000): the clipboard armed, the mode on.
  void ArmPaste(uint32_t bit);
  // Paste waits for clicks only while its window and view stay active: leaving them gives the
  // mode back that Paste took over, so that the click that comes back does not paste.
  void DisarmPaste();
  // The status line's paste prompt goes once another mode or tool is chosen.
  void ClearPastePromptIfDisarmed();
  void OnPaletteTool(UINT id);
  // With a tool's id: the status line says the tool was taken off and how to choose it again;
  // with 0 that word goes.
  void ShowToolOffPrompt(UINT id);
  // The tool, mode and selection commands of the palettes, menus and keys.
  void MapEditCommands();
  // Voice Color (the voice menu), the voices 1 to 5, the voice colour modes, Voice Visibility.
  void MapVoiceCommands();
  // The command of a letter or digit key: routed at once (now) or posted to the main frame.
  void SendKeyCommand(UINT id, bool now);

  // What the view wrote into the status panes (1 part, 2 page, 3 position, 4 page name, 10 zoom).
  std::string GetStatusText(int pane) const;
  // The running timer of an id and its period; 0 when it does not run.
  int TimerPeriod(int id) const;
  int CountRunningTimers(int id) const;
  // Document pixels per ruler unit (centimetre or inch by preference 48; 1 otherwise).
  double GetRulerScale() const;
  CRulerGeometry GetRulerGeometry(bool vertical) const;
  // Presses taken by the rulers (the top and left bands).
  int GetRulerPressCount() const { return m_rulerPresses; }
  int GetScrollCount() const { return m_scrollCount; }
  int GetPaintCount() const { return m_paintCount; }
  bool HoldsMouse() const { return m_mouseHeld; }
  cant::view::CScanViewOwner* GetScanViewOwner() const { return m_scanView.get(); }
  bool LastPaintShowedBusy() const { return m_lastPaintBusy; }

  // ---- IEditEngineHost ---------------------------------------------------------------------
  void InvalidateDocRect(const CRect& rect) override;
  void InvalidateAll() override { update(); }
  void StartEngineTimer(int id, int milliseconds) override { StartTimer(id, milliseconds); }
  void StopEngineTimer(int id) override { StopTimer(id); }
  void EnsureVisible(const CRect& rect) override;
  void UpdateAllViews() override;
  void SongChanged() override;
  bool IsMidiPlaying() const override;
  CPoint GetScrollPos() const override { return GetScrollPosition(); }
  void ScrollToTopLeft(CPoint point) override;
  CSize GetClientSize() const override;
  void SetDocumentBusy(bool busy) override;
  CPoint GetScrollLimit() const override;
  void ShowMessage(uint32_t stringId) override;
  int32_t RunTextStyles(int32_t style, bool restricted) override;

  // ---- Layout rulers (ViewLayoutRulers.cpp) -------------------------------------------------
  CViewRuler* GetRuler(bool vertical) const { return vertical ? m_verticalRuler.get() : m_horizontalRuler.get(); }
  // A finished ruler drag: the engine applies it, every view of the document follows.
  void OnRulerMarkerMoved(int id, int position);
  void ApplyRulerChange(int id, int position);
  // The engine fills the two rulers from its layout (the score pane only).
  void UpdateEngineLayout();
  // True when the window exists and is shown.
  static bool IsWindowShown(const QWidget* window);
  // What the status line says when choosing the chosen tool again took it off.
  static QString ToolOffPrompt(UINT id);
  // After a button up or Format Score: a layout that stopped mirroring the scanned pages
  // opens the Scan View window; an open play-range dialog follows the document's song.
  void AfterLayoutChange();
  // Format Score with the dialog's choices, followed by the post-layout check.
  bool FormatScore(const CScoreEditEngine::FormatScoreOptions& options);
  // Timer 5: the task window closed on every tick; once the document is ready the timer
  // stops and the start-up actions run.
  void OnStartupTimer();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool event(QEvent* e) override;
  bool focusNextPrevChild(bool next) override;

 private:
  // Ends the tool taken while Shift is held: the palette tools come back.
  void EndTemporaryTool();
  void MapShellCommands();
  void MapPrintCommands();
  // After a command changed the pages: the page list and placement again, the document
  // modified, every view updated.
  void ShowChangedPages();
  void StartTimer(int id, int milliseconds);
  void StopTimer(int id);
  void OnTimer(int id);
  void SetStatus(int pane, const std::string& text);
  // Whether this view writes the status bar: it is (or is a pane of) the active view.
  bool OwnsStatusBar() const;
  void WriteStatusPanes();
  EditPoint ToDocument(CPoint client) const;
  void EnsureEngine();
  void ScrollToPage();
  void DrawRulers(QPainter& p);
  // Ruler presses, drags and releases; true when a ruler took the event.
  bool RulerPress(CPoint at);
  bool RulerDrag(CPoint at);
  bool RulerRelease();
  // The graphical controllers, velocity and tempo normalisation and the automatic beams and
  // spacing of the selection (ViewEngineCommands.cpp).
  void MapEngineCommands();
  // Timer 5's actions once the document is ready (ViewEngineCommands.cpp).
  void RunStartupActions(CCantorelle4Doc& doc);

  int m_paneIndex = 0;
  int m_paneCount = 0;
  bool m_scrollSyncGuard = false;
  CPoint m_lastPoint;
  std::unique_ptr<CScoreEditEngine> m_engine;
  std::unique_ptr<cant::view::CScanViewOwner> m_scanView;
  QPointer<cant::view::CScorePrintPreview> m_printPreview;
  std::unique_ptr<CViewRuler> m_horizontalRuler;
  std::unique_ptr<CViewRuler> m_verticalRuler;
  bool m_skipOverlayOnce = false;
  std::map<int, QTimer*> m_timers;
  std::map<int, std::string> m_status;
  int m_rulerPresses = 0;
  int m_scrollCount = 0;
  int m_paintCount = 0;
  bool m_lastPaintBusy = false;
  bool m_noMirror = false;
  // A button is held down on the view (the view has the mouse).
  bool m_mouseHeld = false;
  // The engine is handling a button press (a dialog it opens may take the activation).
  bool m_inPress = false;
  // The status line shows the paste prompt; the mode Paste took over (0: Insert).
  bool m_pastePrompt = false;
  // The status line's word about a tool taken off by choosing it again (empty: none).
  QString m_toolOffPrompt;
  uint32_t m_modeBeforePaste = 0;
  // The score's scanned-layout flag as it was when a button went down (or Format Score ran).
  bool m_scannedLayoutAtPress = false;
  void TakeScannedLayout();
};

class CBarlineChunk;
class CUndoTransaction;
// "Repeats" on a barline: the dialog with the barline's endings; after OK one step
// "Insert alt repeat" sets them. True when the endings were set.
bool RunRepeatsDialog(CBarlineChunk& barline, CUndoTransaction* transaction, QWidget* parent);
// The "System Report " a score made by recognition shows first, and the image editor its
// "Open Image Editor" opens the page files in.
void InstallRecognitionSummaryDialog();
