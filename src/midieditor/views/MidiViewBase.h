#pragma once
// The MIDI views: the mix-ins every MIDI view shares (the view of a song, of one part, of
// one track), the program-drawn scrolling MIDI view and the base of the graphic views.
// CMidiViewBase keeps the time axis (ticks across) and the model axis (units down) with
// their zooms, a time ruler along the top margin and a row header column along the left
// margin, the layout of bar rectangles per row, the composed drawing, the play cursor and
// the reaction to the document's update hints. Each paint composes the whole view into one
// cached image; the play cursor and drag feedback are lines drawn over that image.
#include <QFont>
#include <QImage>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ScrView.h"
#include "midieditor/views/MidiDrawables.h"

class CMidi;
class CMidiPart;
class CMidiTrack;
class CMidiSystem;
class CMidiMeasure;
class CMidiTrackEvent;
class CMidiNote;
class CMidiClipboard;
class CCantorelle4Doc;
class CUndoTransaction;
class CMidiQuantizer;
class QPainter;

namespace cant::midieditor {

class CFrameSyncTarget;

// Update hints of the MIDI views.
enum MidiHint : int {
  kHintModel = 0,
  kHintPlayHighlight = 1,
  kHintPlayTime = 2,
  kHintBeforeTrackRemoval = 4,
  kHintAfterTrackRemoval = 5,
  kHintTrackInserted = 6,
  kHintBeforePartRemoval = 7,
  kHintAfterPartRemoval = 8,
  kHintPartInserted = 9,
  kHintMarks = 10,
  kHintSynchronize = 11,
  kHintPlayStart = 12,
  kHintTransport = 13,
};

// Undo step names of the MIDI views' edits (string ids).
enum MidiEditName : uint32_t {
  kStrChangeNoteVelocity = 44143,
  kStrChangeNoteStart = 44152,
  kStrChangeNoteDuration = 44153,
  kStrMoveNotePitchTime = 44154,
  kStrAddNoteInMidiView = 44186,
};

// The time of an event, its duration and a note's velocity as a view of the time mode shows
// them: mode 1 the notated values, any other mode the values actually played.
int32_t EventTimeForMode(const CMidiTrackEvent* event, int mode);
int32_t AbsoluteTimeForMode(const CMidiTrackEvent* event, int mode);

// The mouse cursor over a drawable's hit part: the sizing cursors over its edges and corners,
// the four-way one inside, else the arrow.
Qt::CursorShape CursorForHitPart(int hitPart);

// The application's MIDI clipboard, shared by every MIDI view and the MIDI dialogs.
CMidiClipboard& TheMidiClipboard();

// The event dialog on an event of the song. OK ends the handed transaction (the step that made
// the event), Cancel rolls it back; "Delete" (offered with `withDelete` for a program change
// of its own, not one that follows a staff's instrument) rolls it back too, or opens the song's
// transaction, and deletes the event in a step "Delete midi event". The views are updated
// after OK and after a deletion. Returns the dialog's result.
int EditMidiEvent(CMidi* midi, CMidiTrackEvent* event, QWidget* parent, CUndoTransaction* transaction,
                  bool withDelete);
// The notation view's Program-change mode: a click finds the program change of the staff's
// track at its place or makes one from the instrument in force ("Insert midi event") and
// opens the event dialog on it.
void InstallScoreProgramChangeEditor();

// Opens the document's step "Snap notes" and sets up the quantizer: only marked events,
// starts to the nearest grid point, lengths rounded up. Returns the transaction (null
// without one).
CUndoTransaction* BeginSnapNotesStep(CCantorelle4Doc* doc, CMidiQuantizer& quantizer);
// Snaps the track's marked events to the grid (ticks) in one step "Snap notes"; a staff's
// track gives the score its notes again, another re-links its instruments. The document's
// views are updated. False, with nothing done, when nothing of the track is marked.
bool SnapMarkedTrackEvents(CCantorelle4Doc* doc, CMidiTrack* track, int32_t grid);
// Ends an edit of the track's events in the open step: a staff's track gives the score its
// notes again (after a clipboard edit only the bars it touched), another re-links its
// instruments; then the step ends and the document's views are updated.
void EndTrackEditStep(CCantorelle4Doc* doc, CMidiTrack* track, CUndoTransaction* transaction,
                      const CMidiClipboard* clipboard);

// Every MIDI view.
class CMidiView {
 public:
  virtual ~CMidiView() = default;
  virtual CMidi* GetMidi() const = 0;
  virtual void Redraw(CView* sender, intptr_t hint, void* object) = 0;
  virtual void SetMode(int mode) { m_timeMode = mode; }
  int GetMode() const { return m_timeMode; }

  // The model's snap step in ticks (1 without a model).
  int32_t GetSnapTicks() const;
  // The time rounded to the nearest grid point (half-way rounds down), or the candidate when
  // that lies nearer.
  int32_t SnapTime(int32_t time, int32_t candidate) const;
  bool CanEditEvent(const CMidiTrackEvent* event) const;
  // A snap grid command: the song keeps it as its snap command. Views extend this to snap
  // the marked events to the grid.
  virtual void OnSnapCommand(UINT id);

 protected:
  // Maps one command or a range of them on the view's command target.
  using CommandMapper = std::function<void(UINT first, UINT last, CCmdTarget::Handler, CCmdTarget::UpdateHandler)>;
  // Show Actual Playback, the snap grid, Synchronize and Select..., shared by every MIDI
  // view. `target` is the view as a window (the parent of the dialog, the sender of the
  // update after a mode change); `canShowPlayback` enables Show Actual Playback (none:
  // always enabled).
  void MapSharedCommands(const CommandMapper& map, CView* target, std::function<bool()> canShowPlayback);

  int m_timeMode = 1;
};

class CMidiPerPartView {
 public:
  virtual ~CMidiPerPartView() = default;
  virtual CMidiPart* GetPart() const = 0;
  virtual void SetPart(CMidiPart* part) = 0;
};

class CMidiPerTrackView {
 public:
  virtual ~CMidiPerTrackView() = default;
  virtual CMidiTrack* GetTrack() const = 0;
  virtual void SetTrack(CMidiTrack* track) = 0;
  virtual int GetChannel() const { return 0; }
};

// A MIDI view drawn by the program on a scrolling view.
class CMidiScrView : public CScrView, public CMidiView {
  Q_OBJECT
 public:
  explicit CMidiScrView(QWidget* parent = nullptr);
  CMidi* GetMidi() const override;
  CCantorelle4Doc* GetMidiDocument() const;
  void Redraw(CView* sender, intptr_t hint, void* object) override { OnUpdate(sender, hint, object); }
  UINT GetViewKindMask() const override { return 0x02; }
  // An activated MIDI view gives the main frame the MIDI tool set.
  void OnActivateView(bool activate, CView* activated, CView* deactivated) override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

class CMidiViewBase : public CMidiScrView, public CMidiPerPartView {
  Q_OBJECT
 public:
  explicit CMidiViewBase(QWidget* parent = nullptr);
  ~CMidiViewBase() override;

  // ---- Rows (overridden by the views) ----
  virtual int GetFirstRow() const { return 0; }
  virtual int GetRowCount() const { return 0; }
  virtual int GetNominalRowHeight() const { return 0; }
  virtual int GetRowHeight(int row) const { return 0; }
  // The zoom that gives the row the height (model units) with every row from the first to
  // it sharing the change; returns the first row. The caller applies the zoom.
  virtual int ResizeRow(int row, int height, double* newZoom) const;
  virtual CMidiMeasure* GetSystemMeasure(CMidiSystem* system, int row) const { return nullptr; }
  virtual std::string GetToolTipText(const CMidiRect* rect) const { return {}; }
  virtual void FillBarRects(CMidiMeasureRect& bar, CMidiMeasure* measure, int row) {}
  virtual void RebuildLayout();

  // ---- Part ----
  CMidiPart* GetPart() const override { return m_part; }
  void SetPart(CMidiPart* part) override;
  void SetMode(int mode) override;
  // The frame title: the document's title and, when not empty, " : " and MakeTitleText.
  void UpdateTitle();
  virtual std::string MakeTitleText() const;
  std::string GetTitleText() const { return m_titleText; }

  // ---- Zoom and margins ----
  double GetHorizontalZoom() const { return m_hz; }
  double GetVerticalZoom() const { return m_vz; }
  void SetHorizontalZoom(double z);
  bool SetVerticalZoom(double z);
  void SetZoom(double hz, double vz);
  void ZoomAround(double hz, double vz, int x, int y);
  void ZoomIn() override;
  void ZoomOut() override;
  void ZoomToRect(const CRect& rect);
  virtual void SetTopMargin(int pixels);
  virtual void SetLeftMargin(int pixels);
  void SetVerticalZoomLimits(double low, double high) { m_vzMin = low, m_vzMax = high; }

  // ---- Coordinates ----
  CPoint ModelToClient(int32_t time, int32_t value) const;
  CPoint ClientToModel(int x, int y) const;
  CRect ModelRectToClient(const CRect& r) const;
  CRect ClientRectToModel(const CRect& r) const;
  int RowAtY(int y) const;
  CMidiSystem* SystemAtX(int x) const;
  int GetTotalWidth() const { return GetScrollTotal().cx; }
  int GetTotalHeight() const { return GetScrollTotal().cy; }
  int32_t GetLength() const { return m_length; }
  void UpdateScrollSizes();

  // ---- Layout ----
  const std::vector<BarList>& GetRowGroups() const { return m_rows; }
  CMidiRect* GetHoverRect() const { return m_hover; }
  int GetHitPart() const { return m_hitPart; }

  // ---- Play cursor ----
  int32_t GetPlayCursor() const { return m_playCursor; }
  void SetPlayCursor(int32_t time, bool forward, int kind);
  void ScrollToTime(int32_t time, bool forward, int kind, int margin);
  void SetPositionAt(int32_t time);

  // ---- Drawing ----
  // The view as the next paint shows it (the cached image, composed again when stale).
  const QImage& RenderImage();
  void Invalidate();
  bool IsImageStale() const { return m_stale; }
  int GetRowFontHeight() const { return m_rowFont.pixelSize(); }
  int GetRulerFontHeight() const { return m_rulerFont.pixelSize(); }

  // ---- Interaction ----
  // Zoom mode (the palettes' zoom bit, shared with the score view) and shuttle mode, both
  // application-wide.
  static bool IsZoomMode();
  static bool IsShuttleMode();
  static void SetShuttleMode(bool on);
  // The separator a press would drag: the row one (0 the ruler's edge, k the end of the
  // k-th shown row) and the column one (0 the header's edge, k the end of the k-th bar).
  int GetArmedRowSeparator() const { return m_armedRow; }
  int GetArmedColumnSeparator() const { return m_armedColumn; }
  bool IsSeparatorDragging() const { return m_separatorDrag; }
  bool IsShuttleDragging() const { return m_shuttleDrag; }
  virtual bool IsDragging() const { return m_separatorDrag || m_rubberBand; }
  virtual void SelectInRect(const CRect& band);
  // Moves the hover drawable to what lies under the client point and sets the hit part.
  virtual void HoverAt(CPoint client);
  // The cursor for what the last hover found: an armed separator, else the hit part's.
  void UpdateCursor();
  // The cursor and the tooltip after a hover: a drawable newly under the mouse shows its
  // value text, none hides the tooltip.
  void UpdateHoverFeedback();
  // The tooltip's text; shown at the mouse when it changes (or with `force`), hidden when empty.
  void SetToolTipText(const std::string& text, bool force);
  const std::string& GetShownToolTip() const { return m_toolTip; }
  // The scroll step of a drag at a client point outside the data area: half the distance
  // past its edge, at most what is left to scroll, across or down but never both.
  CPoint AutoScrollStep(CPoint p) const;
  // During a drag, scrolls by that step (a rubber band keeps its start on the same data);
  // true when the view moved.
  bool AutoScroll(CPoint p);
  // The time under the mouse as the part writes times, in the main window's status bar.
  void ShowMouseTime(CPoint p);
  const std::string& GetMouseTimeText() const { return m_mouseTimeText; }
  virtual void OnLButtonDown(CPoint p);
  virtual void OnLButtonUp(CPoint p);
  // The corner opens the file settings, a note (or in the ruler a program change) its event
  // dialog, the rest of the ruler the settings of the system under the mouse.
  virtual void OnLButtonDblClk(CPoint p);
  virtual void OnRButtonDown(CPoint p) {}
  virtual void OnRButtonUp(CPoint p);
  void OnMouseMove(UINT flags, CPoint p) override;
  // Undo or Redo of the document's history; false when there was nothing to do.
  bool UndoStep(bool redo);
  // "&File Settings..." on the part: meter, key and tempo of its first system and the song's
  // time base; the key goes to the track's bar when a track is given, else to every track.
  void EditFileSettings(CMidiPart* part, CMidiTrack* track);
  // The system dialog on the system under the data x (pixels); false without one.
  bool EditSystemAt(int dataX);
  // Whether the MIDI views follow each other's scrolling ("Sync&hronize").
  static bool IsSynchronizing();
  static void SetSynchronizing(bool on);
  // Starts dragging the tie chain of its first note: the drag record, the press, the chain's
  // drawable as the hover one and the document's step named by the kind.
  void BeginNoteDrag(CMidiNote* first, int kind, CPoint p);
  // Changes the dragged chain's pitch inside the drag's step, sounds it and updates the
  // views; false when the note lost its drawable here (the step is closed, the drag gone).
  bool ChangeDraggedPitch(int pitch);
  // The release of a note drag: the value committed in the drag's step; a drag that changed
  // nothing marks the event and moves the play start to it.
  void FinishNoteDrag(CMidiTrackEvent* event);
  // Forgets the drag and its feedback.
  virtual void ClearDrag();
  // Opens the document's step "Snap notes" and sets up its quantizer: only marked events,
  // starts to the nearest grid point, lengths rounded up. Returns the transaction (null
  // without one).
  CUndoTransaction* BeginSnapNotes(CMidiQuantizer& quantizer);
  // After a snap command chose the grid: the views of notes snap their marked notes to it.
  virtual void SnapMarkedNotes() {}
  void OnSnapCommand(UINT id) override;
  // Applies a finished note drag; true when the model changed.
  bool CommitNoteDrag(CMidiTrackEvent* event, int kind, int32_t value);

  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, intptr_t hint, void* object) override;

 protected:
  virtual void DrawAll(QPainter& dc);
  virtual void DrawTimeRuler(QPainter& dc);
  virtual void DrawRulerLabel(QPainter& dc, CMidiSystem* system, int xl, int xr, int number);
  virtual void DrawRowHeaders(QPainter& dc);
  virtual void DrawRowHeader(QPainter& dc, int top, int bottom, int row) {}
  virtual void DrawGrid(QPainter& dc);
  virtual void DrawBackground(QPainter& dc);
  virtual void DrawRects(QPainter& dc);
  // The overlay drawn over the cached image: the play cursor and drag feedback.
  virtual void DrawOverlay(QPainter& dc);
  void UpdateFonts();
  // The commands of the views of parts: File Settings.
  void MapViewBaseCommands();
  // "&Next Page" and "&Previous Page": `neighbour` names the part or track after or before
  // the shown one (null when none, which disables the command), `show` goes there.
  template <typename T>
  void MapPageCommands(std::function<T*(bool next)> neighbour, std::function<void(T*)> show) {
    for (const bool next : {true, false})
      MapCommand(
          next ? 32808u : 32807u,
          [this, next, neighbour, show](UINT) {
            if (T* other = neighbour(next)) {
              show(other);
              OnUpdate(this, kHintModel, nullptr);
            }
          },
          [next, neighbour](CCmdUI& ui) { ui.Enable(neighbour(next) != nullptr); });
  }
  void OnDragTimer();
  // After the user scrolled across: with Synchronize on, the other views of the document go
  // to the time at this view's left edge.
  void SendSynchronizeHint();
  CFrameSyncTarget* GetFrameSync() const;
  // Visible data-pixel columns.
  int VisibleLeft() const { return GetScrollPosition().x; }
  int VisibleRight() const { return GetScrollPosition().x + GetClientRect().Width(); }
  void ClearHover();
  // Arms the separator under a point of the ruler or the header column.
  void ArmSeparatorAt(CPoint client);
  void ReleaseSeparatorDrag(CPoint p);
  // Zoom by the factor around a click: only the time axis in the ruler, only the rows in
  // the header column.
  void ZoomClick(CPoint p, double factor);
  // Drag feedback: a model rectangle outlined over the image until the next repaint.
  void SetDragFeedback(const CRect& modelRect);

  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  bool OnScroll(UINT code, int position, bool doScroll) override;

  double m_hz = 0.175;
  double m_vz = 0.25;
  double m_hzMin = 0.01, m_hzMax = 400.0;
  double m_vzMin = 0.1, m_vzMax = 100.0;
  int32_t m_length = 0;
  std::string m_toolTip;
  std::string m_mouseTimeText;
  QTimer m_dragTimer;
  CMidiPart* m_part = nullptr;
  std::vector<BarList> m_rows;
  CMidiRect* m_hover = nullptr;
  CMidiRect* m_previousHover = nullptr;
  int m_hitPart = 0;
  int m_armedRow = -1;
  int m_armedColumn = -1;
  bool m_separatorDrag = false;
  bool m_firstFeedback = false;
  bool m_rubberBand = false;
  CPoint m_press;
  CPoint m_last;
  uint32_t m_background = Rgb(224, 224, 208);
  bool m_shuttleDrag = false;
  bool m_leftMarginChanged = true;
  bool m_topMarginChanged = true;
  bool m_hzChanged = true;
  bool m_vzChanged = true;
  int m_maxRowFontPoints = 20;
  int m_maxRulerFontPoints = 20;
  QFont m_rowFont;
  QFont m_rulerFont;
  int32_t m_playCursor = -1;
  std::string m_titleText;
  QImage m_image;
  bool m_stale = true;
  bool m_hasFeedback = false;
  CRect m_feedback;
  // The note drag of the overview and the piano roll: the dragged chain's first note, the
  // kind (the string id of its step), the value at the press, the value reached (the end for
  // a duration drag, else the start), the fixed other end and the press point less the
  // chain's top-left corner.
  bool m_dragActive = false;
  CMidiNote* m_dragNote = nullptr;
  int m_dragKind = 0;
  int32_t m_dragPress = 0;
  int32_t m_dragValue = 0;
  int32_t m_dragOther = 0;
  int m_grabX = 0;
  int m_grabY = 0;
};

// A graphic view of one track (the piano roll and its controllers pane): shows the part's
// first track that takes notes, follows track removals and titles its frame by the track.
class CMidiTrackViewBase : public CMidiViewBase, public CMidiPerTrackView {
  Q_OBJECT
 public:
  using CMidiViewBase::CMidiViewBase;
  CMidiTrack* GetTrack() const override { return m_track; }
  void SetPart(CMidiPart* part) override;
  void SetTrack(CMidiTrack* track) override;
  std::string MakeTitleText() const override;
  void OnUpdate(CView* sender, intptr_t hint, void* object) override;

  // ---- The track's marked events through the MIDI clipboard, each edit one step ----
  // Copy has no step; Cut and Delete make a step "Cut", the pastes a step "Paste" (Delete
  // leaves the clipboard as it was). False when nothing was done.
  bool CopySelection();
  bool CutSelection();
  bool DeleteSelection();
  bool PasteAt(int32_t time);
  // The paste dialog with this track as the only target.
  bool PasteSpecial(int32_t time, QWidget* parent);
  // The velocity/duration dialog on the track's marked notes; true also after Cancel.
  bool EditVelocityDuration(QWidget* parent);

 protected:
  // Called after SetTrack has shown a new track.
  virtual void OnTrackShown() {}
  // Runs an edit of the track inside one step named `stepId`: a staff's notation is rebuilt
  // from the bars the clipboard touched (from the whole track without a clipboard) and its
  // score part laid out again; a song's track takes the instruments of its program changes
  // again. An edit that fails is rolled back. The views are updated after a change.
  bool RunTrackEdit(uint32_t stepId, const std::function<bool()>& edit, const CMidiClipboard* clipboard);
  // The marked events cut into the clipboard in a step "Cut".
  bool CutInto(CMidiClipboard& clipboard);

  CMidiTrack* m_track = nullptr;
};

// What a frame does for the panes it holds (the MIDI frame's splitter keeps its two panes
// on one part, track, time mode and horizontal geometry).
class CFrameSyncTarget {
 public:
  virtual ~CFrameSyncTarget() = default;
  virtual void SyncPart(CMidiViewBase* from) = 0;
  virtual void SyncMode(CMidiViewBase* from) = 0;
  virtual void SyncGeometry(CMidiViewBase* from) = 0;
};

}  // namespace cant::midieditor
