#pragma once
// The edit engine behind one notation view: where the laid-out pages lie, the current page,
// line and staff row, the conversions between document pixels and score units, the
// drawing passes, the selection with its rubber band and the in-place text editor.
#include <QImage>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "render/ScorePainter.h"
#include "view/EditPoint.h"

class QPainter;
class CScore;
class CExpressionChunk;
class CTextChunk;
class CPart;
class CPageLayout;
class CSystemLayout;
class CStaffLayout;
class CMeasure;
class CHitRect;
class CNoteBaseChunk;
class CUndoTransaction;
class CMidiTrack;
class CEditSelection;
class CSelectionRect;
class CTextEditor;
class CChunk;
class CScoreClipboard;
class CTupletChunkData;
class CViewRuler;
class CStaff;
class CStaffVoiceMap;
class CVerticalEventChunk;
class CStemChunk;
class CRestChunk;
class CDurationChunk;
class CNoteChunk;
class CTabulatureNoteChunk;
class CTabulatureStemChunk;
class CTrillChunkData;
class CTempoMarkChunk;
class CGuitarChordChunk;
class CSystem;
class CBarlineChunk;
class CLongChunkData;
class CLongPedalChunkData;

// What the engine needs of the view that owns it.
class IEditEngineHost {
 public:
  virtual ~IEditEngineHost() = default;
  virtual bool IsImagePane() const = 0;
  // Repaints the part of the window that shows the rectangle (document pixels).
  virtual void InvalidateDocRect(const CRect& rect) = 0;
  virtual void InvalidateAll() = 0;
  virtual void StartEngineTimer(int id, int milliseconds) = 0;
  virtual void StopEngineTimer(int id) = 0;
  // Scrolls so that the rectangle (document pixels) is visible.
  virtual void EnsureVisible(const CRect& rect) = 0;
  virtual void UpdateAllViews() = 0;
  // The score's song changed by an edit that updates no other view (lyrics typed in place):
  // the MIDI views read it again.
  virtual void SongChanged() {}
  virtual bool IsMidiPlaying() const = 0;
  // Layout rulers and navigation: the scroll position (document pixels), a scroll that puts
  // a point at the window's top left, the client area less the rulers, and the document's
  // busy flag around edits made by a worker job.
  virtual CPoint GetScrollPos() const { return {}; }
  virtual void ScrollToTopLeft(CPoint) {}
  virtual CSize GetClientSize() const { return {}; }
  virtual void SetDocumentBusy(bool) {}
  // The largest scroll position of both scroll bars (document pixels).
  virtual CPoint GetScrollLimit() const { return {}; }
  virtual void ShowMessage(uint32_t stringId) {}
  // The text styles dialog on the score, opened from the text editor: the chosen style, or
  // -1 when cancelled. Restricted: only the given style may be modified.
  virtual int32_t RunTextStyles(int32_t style, bool restricted) { return -1; }
};

class CScoreEditEngine {
 public:
  // Text editor kinds: a new text at a point, an existing text, lyric verses 3 to 12.
  static constexpr int kTextNew = 1;
  static constexpr int kTextExisting = 2;
  static constexpr int kTextLyricFirst = 3;
  static constexpr int kTextLyricLast = 12;
  // Program-change mode: finds or makes the program change of the track at the tick and edits
  // it in the MIDI event dialog (the MIDI editor installs it); one within `reach` ticks of the
  // tick (those one pixel of the click covers) counts as at the tick. False when none could be
  // made.
  using ProgramChangeEditor = bool (*)(CMidiTrack* track, int32_t tick, int32_t reach);
  static void SetProgramChangeEditor(ProgramChangeEditor editor);

  CScoreEditEngine(CScore* score, CUndoTransaction* transaction, IEditEngineHost* host);
  ~CScoreEditEngine();
  CScoreEditEngine(const CScoreEditEngine&) = delete;
  CScoreEditEngine& operator=(const CScoreEditEngine&) = delete;

  // ---- Zoom and placement ----------------------------------------------------------------
  void SetZoom(double zoom);
  double GetZoom() const { return m_zoom; }
  void RebuildPlacement();
  void FreePageImageCache();
  size_t GetCachedImageCount() const;
  cant::render::CScorePainter& GetPainter() { return m_painter; }

  // ---- Position --------------------------------------------------------------------------
  bool UpdateCurrentPosition();
  bool EnsurePosition();
  CPart* GetPart();
  CPageLayout* GetPage();
  CSystemLayout* GetLine();
  CStaffLayout* GetStaffRow();
  bool SelectPageAt(const EditPoint& point);
  // The staff row nearest the point on the page under it becomes current; false when the
  // point lies on no page.
  bool SelectStaffAt(const EditPoint& point);
  void NextPage();
  void PrevPage();
  CPoint GetPageScrollOrigin() const;
  bool IsLastPage();
  int32_t GetPartCount() const;
  int32_t GetPartIndex();
  int32_t GetPageIndex() const { return m_pageIndex; }
  // The image file behind the current page and the page inside it (from 0); false when the
  // page has none.
  bool GetPageImage(std::string& path, int32_t& page);
  bool HasPageImage();
  int32_t GetPageNumber();
  int32_t GetPageCount();
  std::string GetPageName();
  CSize GetDocumentSize();
  CPoint GetOrigin(bool scaled);
  // The measure of the staff row under x (score units relative to the desk); with clamp,
  // the first or last measure outside the row. xInMeasure is relative to its left edge.
  CMeasure* FindMeasureAt(CStaffLayout* row, int32_t x, bool clamp, int32_t& xInMeasure);
  // The row's horizontal start on the desk (score units).
  int32_t GetRowStartX(const CStaffLayout* row);
  // The source page-image point of a document point, and that image's index (-1: none).
  CPoint MapToSourceImage(CPoint point, int32_t& imageIndex);
  // The text of status pane 3 for a point in score units (desk); empty for other units.
  std::string FormatPosition(int32_t x100, int32_t y100);

  // ---- Drawing -----------------------------------------------------------------------------
  // Buffered passes; the painter's device is in document pixels.
  void DrawScore(QPainter& painter, const CRect& clip, bool printing = false);
  void DrawPageImages(QPainter& painter, const CRect& clip);
  // The direct overlays (touched highlight, rubber band, selection marks, caret).
  void DrawOverlays(QPainter& painter);
  // The insertion preview: a grey note of the chosen value where a click would put it.
  void DrawInsertPreview(QPainter& painter);
  // The tool the preview shows: the active note value, else an active Cluster; 0 for none.
  static UINT PreviewTool();
  void DrawTouched(CHitRect* hit, bool highlight, bool withActiveStaff);
  void DrawSelectionObject(CMeasure* measure, bool highlight);
  // Where a measure lies on the laid-out pages (document pixels); empty when not laid out.
  CRect GetMeasureRect(const CMeasure* measure);
  // Highlights a note and every note of its tie chain (on) or removes the highlight (off).
  void HighlightTieChain(CNoteBaseChunk* note, bool on);
  bool IsRowActive(const CStaffLayout* row);
  bool HasSavedMainView() const { return false; }
  void SetLineDialogOpen(bool open) { m_lineDialogOpen = open; }
  // What the last score pass drew in full colour and faded (for the active-staff rule).
  const std::vector<const CStaffLayout*>& GetFadedRows() const { return m_fadedRows; }

  // ---- Rubber band and selection -----------------------------------------------------------
  // What a band drag makes: objects (left button), whole measures (right button), a zoom.
  static constexpr int kBandObjects = 2;
  static constexpr int kBandMeasures = 3;
  static constexpr int kBandZoom = 6;
  // Starts a band at the point. An object or measure band first drops the selection (every
  // object of the part deselected).
  void StartBand(const EditPoint& point, int kind = kBandObjects);
  // The band follows the point; an object or measure band highlights what it now covers.
  void MoveBand(const EditPoint& point);
  // Ends the band: with apply, an object or measure band becomes the selection (a click
  // selects what lies under it); the band leaves the window.
  void EndBand(bool apply);
  int GetBandKind() const { return m_bandKind; }
  // Every object of the part deselected, every marked measure of the selection unmarked,
  // the selection dropped.
  void DropSelection();
  // The rubber-band fillers: the hits inside the selection's band rectangle that the mode
  // and the checked tool accept, on every row of the current part's pages the band meets
  // (or on the current row only); the measures under the band.
  void CollectInPartFiltered(CEditSelection& selection);
  void CollectInRow(CEditSelection& selection);
  void CollectInPart(CEditSelection& selection);
  CSelectionRect* GetRubberBand() const { return m_rubberBand.get(); }
  bool IsBandShown() const { return m_bandShown; }
  CEditSelection* GetSelection() const { return m_selection.get(); }
  void CommitSelection(bool collect, bool measures);

  // ---- Clipboard ----------------------------------------------------------------------------
  // Undo step of Cut's deletion.
  static constexpr uint32_t kStepDeleteSelection = 44043;
  // The clipboard Copy, Cut and Paste use (the application's unless set).
  void SetClipboard(CScoreClipboard* clipboard) { m_clipboard = clipboard; }
  CScoreClipboard& GetClipboard();
  // Copies the part that holds the selection (when exactly one does) into the clipboard and
  // onto the desktop clipboard; false when nothing was copied.
  bool Copy();
  // Copy, then the selection deleted in one step "Delete selection".
  bool Cut();
  // Deletes the selected objects (the Delete key); false with nothing selected or while the
  // score plays.
  bool DeleteSelection();
  // Edit > Undo and Redo: the document's history takes one step back or forward; the score
  // is laid out again and its event times recomputed. False when there is no such step.
  bool UndoStep(bool redo);
  bool CanUndoStep(bool redo) const;
  // On a barline: a paste into the column right of it; on a vertical event: a paste into
  // existing bars from the event's position. False when nothing was pasted.
  bool PasteAtObject(CChunk* chunk, bool replace);
  // A paste into existing bars from the point's position in the bar under it.
  bool PasteAt(const EditPoint& point, bool replace);
  // A click of Paste mode: near a bar's left edge (or past the row's last bar) the barline
  // there, otherwise the point in the bar.
  bool PasteAtClick(const EditPoint& point, bool replace);

  // ---- Mouse and keys (view/edit/EngineInput.cpp) ------------------------------------------
  // Key flags of the button and key handlers.
  static constexpr uint32_t kFlagLeft = 0x1;
  static constexpr uint32_t kFlagRight = 0x2;
  static constexpr uint32_t kFlagShift = 0x4;
  static constexpr uint32_t kFlagCtrl = 0x8;
  // Drags of the mouse handlers (0: none).
  static constexpr int kDragSelect = 2;
  static constexpr int kDragMeasures = 3;
  static constexpr int kDragRegion = 5;
  static constexpr int kDragZoom = 6;
  static constexpr int kDragZoomOut = 7;
  static constexpr int kDragNudge = 8;
  static constexpr int kDragVelocity = 9;
  static constexpr int kDragTempo = 10;
  // Points in document pixels. The button-down handlers return whether to repaint.
  bool OnLButtonDown(int32_t x, int32_t y, uint32_t flags);
  bool OnMouseMove(int32_t x, int32_t y, uint32_t flags);
  void OnLButtonUp(int32_t x, int32_t y);
  bool OnRButtonDown(int32_t x, int32_t y, uint32_t flags);
  void OnRButtonUp(int32_t x, int32_t y);
  void OnMouseLeave();
  // The window lost the mouse in the middle of a drag: the drag ends as on a button up.
  void OnCaptureLost();
  // The grey note under the pointer in Insert mode with a note value (or Cluster on a touched
  // stem): it snaps to the object the pointer touches, as the note joins it.
  void UpdateInsertPreview(int32_t x, int32_t y);
  bool IsPreviewShown() const { return m_previewShown; }
  const EditPoint& GetPreviewPoint() const { return m_previewPoint; }
  bool IsPreviewSnapped() const { return m_previewSnapped; }
  // Virtual key codes (Backspace 8, Enter 13, Esc 27, Space 32, arrows 37 to 40, Delete 46).
  bool OnKeyDown(int key, uint32_t flags);
  bool OnChar(char32_t character, uint32_t flags);
  int GetDragKind() const { return m_dragKind; }
  // The hit record under the mouse since the last hover or click (rebuilt by paints).
  CHitRect* GetTouched() const { return m_touched; }
  // The Ctrl+click: the tools that make the touched object (with its attribute tools and the
  // values a custom time signature or rhythmic group keeps) are chosen; with nothing touched,
  // a repeated bar gives Repeat last measure and a multi-measure rest its tool and count.
  void PickToolAt(const EditPoint& point);
  // The staff row under the point becomes current and the object under it touched.
  void TouchAt(const EditPoint& point);
  // With the Lyric tool: the drawn syllable under the point, on any row of the page, becomes
  // touched (its row current) and its verse is given; false when no syllable is there.
  bool TouchLyricAt(const EditPoint& point, int32_t& verse);
  // The notehead at the point's step on the stem under it; null when none.
  CNoteChunk* NoteUnder(const EditPoint& point);
  // The Nudge-mode click on an edit handle of the current row (4 pixels around it) starts
  // its drag in one open step "Edit object's shape and position"; false when none is there.
  bool StartHandleDrag(const EditPoint& point);
  // The handle (found again by its key) drags its object, with the selection when the object
  // moves with it; the drag ends when the handle is gone.
  bool DragHandleTo(const EditPoint& point);
  // ---- Controller drags (view/edit/ControllerDrags.cpp) -----------------------------------------
  // A button down while the velocity or tempo graph shows starts a drag in its own open step
  // ("Change velocity", "Edit tempo"; the tempo graph only on a line's first row). True when
  // the click is the graph's.
  bool StartControllerDrag(const EditPoint& point);
  // The notes whose x the drag passed over take the velocity of the drawn line there.
  bool DragVelocityTo(const EditPoint& point);
  // Moving right deletes the tempo marks passed over; moving left sets the click's tempo at
  // the mouse again.
  bool DragTempoTo(const EditPoint& point);
  // A hidden metronome mark at x whose tempo (30 to 200) comes from the fixed step's height in
  // the tempo band; nothing outside the band. Inside the open step.
  bool InsertTempoMarkAt(int32_t x100, int32_t fixedStep);
  // Deletes the mark so that undo gives back its tempo and visibility.
  void ForgetTempoMark(CTempoMarkChunk& mark);
  // The velocity a drag to the fixed step gives a note: 0 to 127.
  static int32_t VelocityOfStep(int32_t fixedStep);

  // ---- Tools applied (view/edit/ToolApply.cpp) -------------------------------------------------
  void ApplyToolAt(const EditPoint& point, bool left);
  void DeleteByGroupAt(const EditPoint& point);
  // The program change of the staff's track at the point's place in its bar, edited.
  void EditProgramChangeAt(const EditPoint& point);
  // The Properties-mode click: the property dialog of the object under the point (view/edit/
  // PropertiesClick.cpp). True when a dialog was opened.
  bool PropertiesAt(const EditPoint& point);
  // Returns -1 when nothing was inserted.
  int InsertNoteAt(int32_t x100, int32_t value, uint32_t step, int32_t dots, bool right, bool grace, bool hidden);
  // The position 0 .. 32768 of an x inside a measure (relative to its left edge).
  static int32_t PositionInBar(const CMeasure* measure, int32_t xInMeasure);
  // The step word under a document y on the current staff row.
  uint32_t StepAt(int32_t y, int neighbours = 0);
  int32_t FixedStepAt(int32_t y, int neighbours = 0);

  // ---- Note and symbol operations (view/edit/NoteEdits.cpp) ----------------------------------
  // -1 when the event has no free voice.
  int InsertNoteInEvent(CVerticalEventChunk* event, int32_t value, uint32_t step, int32_t dots, bool flip,
                        bool hidden);
  int ChangeNote(CStemChunk* stem, int32_t value, uint32_t step, int32_t dots, bool flip, bool hidden);
  int AddNotehead(CStemChunk* stem, uint32_t step);
  int InsertRestAt(int32_t x100, int32_t value, uint32_t basePitch, int32_t dots, bool hidden);
  // A new vertical event at the x in the bar (position at least 1), the bar shown and no
  // longer repeated or resting; inside the open step.
  CVerticalEventChunk* NewEventInBar(CMeasure* measure, int32_t xInMeasure);
  // ---- Tablature (view/edit/TabEntry.cpp) -------------------------------------------------------
  // A new event at x (the click marks the middle of the head) with a tablature note.
  int InsertTabNoteAt(int32_t x100, int32_t value, uint32_t step, int32_t dots, bool right);
  // The event's first voice (second with the right button) takes a tablature note on the
  // string of the step, its tablature stem made when missing (another stem there is replaced).
  int AddTabNoteToEvent(CVerticalEventChunk* event, int32_t value, uint32_t step, int32_t dots, bool right);
  // One more note on the stem, highlighted for its fret digits.
  int AddTabNote(CTabulatureStemChunk* stem, uint32_t step);
  // "Change note" when the value or the dots differ.
  void ChangeDurationAndDots(CDurationChunk* stem, int32_t value, int32_t dots);
  int InsertRestInEvent(CVerticalEventChunk* event, int32_t value, uint32_t basePitch, int32_t dots, bool hidden);
  void ChangeRest(CRestChunk* rest, int32_t value, int32_t dots, bool hidden);
  void DeleteNote(CStemChunk* stem);
  void DeleteRest(CRestChunk* rest);
  void DeleteNotehead(CNoteChunk* note);
  void SetDots(CDurationChunk* chunk, int32_t count);
  // The stem joins the beam of its voice's neighbour on the side (-1 left, 1 right, 0 both)
  // when that one is beamed and points the same way, else starts a beam of its own; eighths
  // and shorter only. Inside the open step.
  bool BeamWithNeighbour(CStemChunk* stem, int side);
  // The beam tools on a note just entered or changed: Left Beam joins to the left and hands
  // over to Right Beam, Right Beam to the right and hands over to Left Beam, Middle Beam both.
  void ApplyBeamTools(CStemChunk* stem);
  void InsertAccidental(CNoteChunk* note, int32_t accidental);
  // A trill's accidental byte (Sharp 0x80, Flat 0x20, Natural 0x08; 0 none) in a step.
  void SetTrillAccidental(CTrillChunkData* trill, int32_t accidental);
  // The single symbols placed at a point (dynamics, tempo words, pedal marks, breath and
  // rehearsal marks): the step, tag and kind of a palette command; false for other commands.
  static bool FindSymbol(UINT command, UINT& step, uint32_t& tag, int32_t& kind);
  // A touched symbol is replaced in its place; otherwise the symbol goes into the measure
  // under x (clamped) with the placement (a fixed step word).
  bool InsertSymbol(UINT command, int32_t x100, uint32_t placement, bool hidden, CHitRect* touched);
  bool InsertTimeSignatureAt(int32_t x100, UINT tool, bool hidden);
  // Refused on percussion and tablature staves.
  bool InsertKeySignatureAt(int32_t x100, UINT tool, bool hidden);
  // On a percussion staff only a touched clef changes.
  bool InsertClefAt(int32_t x100, UINT tool, bool hidden, CHitRect* touched);
  void ChangeArticulation(CDurationChunk* chunk, UINT command, bool above);
  void DeleteArticulation(CStemChunk* stem, UINT tool);
  // A barline that opens or closes a line asks first (Cancel: nothing changes).
  bool DeleteBarline(CHitRect* hit);
  // ---- Bars, barlines and one-note marks (view/edit/BarEdits.cpp) ------------------------------
  // The bar column under x (not clamped) split there; the new barline of the kind (1 single,
  // 2 double, 3 ending, 4 left, 5 right, 6 double repeat).
  bool InsertBarlineAt(int32_t x100, int32_t kind, bool hidden);
  // With keepRepeat a repeat barline stays one (single, double, ending become its repeats).
  bool ChangeBarline(CBarlineChunk* barline, int32_t kind, bool keepRepeat);
  // The ending-number dialog on the barline; false on Cancel.
  bool AltRepeatProperties(CBarlineChunk* barline);
  // The barline ends the alternative ending.
  bool InsertAltRepeat(CBarlineChunk* barline);
  // The ending's numbers cleared with its end mark (endOnly: only the end mark here).
  bool RemoveAltRepeat(CBarlineChunk* barline, bool endOnly);
  static int32_t JumpKindOfTool(UINT command);
  bool InsertJump(CBarlineChunk* barline, UINT command, bool hidden);
  // Whether the y lies on the current row's staff lines.
  bool IsOnStaffAt(int32_t y);
  // The bar under x (not the part's first) emptied and made to repeat the bar before it.
  bool MakeRepeatLastAt(int32_t x100);
  bool DeleteRepeatLastAt(int32_t x100, int32_t y);
  // The bar column under x rests for `count` bars.
  bool SetMultiRestAt(int32_t x100, int32_t count);
  bool DeleteMultiRestAt(int32_t x100, int32_t y);
  bool InsertFermata(CDurationChunk* chunk, bool below);
  bool DeleteFermata(CDurationChunk* chunk);
  // A stem with a tremolo takes the stroke count; otherwise a two-note tremolo with its
  // partner, the next stem of the voice alike in value (nothing without one).
  bool InsertTremolo(CStemChunk* stem, int32_t strokes);
  bool DeleteTremolo(CStemChunk* stem);
  // ---- Commands on the selection (view/edit/EditCommands.cpp) ---------------------------------
  // Every measure and every note and rest of the current part selected.
  void SelectEverything();
  // The selected stems flipped in one step; false when none was selected.
  bool FlipStems();
  // The selected notes and rests moved by the steps (up for positive) in one step.
  bool NudgeSelection(int32_t steps, int32_t dx);
  // Each in one step over the current part's selection: the selected stems beamed anew (the
  // selection then dropped), the selected events' voices split into events of their own,
  // the first two selected voices of each event swapped, the half-beams turned, the selected
  // stems' articulations removed. False without a part.
  bool BeamNotes();
  bool SplitVoices();
  bool SwapStems();
  bool FlipHalfBeams();
  bool DeleteSelectedArticulations();
  // The selected symbols of each kind take the lowest of their places (the smallest
  // placement word), in one step; the selection is then dropped.
  bool AlignVertically();
  // ---- Tuplets (view/edit/Tuplets.cpp) ----------------------------------------------------------
  // The numbers and text of a tuplet tool (the custom group keeps the numbers it is given).
  static bool TupletOfTool(UINT tool, int32_t& numerator, int32_t& denominator, std::string& text);
  // Two characters a duration: its letter (upper case for notes) and its dot count.
  static std::string TupletGroupCodes(const std::vector<CDurationChunk*>& durations);
  // "eighth notes and quarter rest": the distinct codes in code order.
  static std::string DescribeTupletGroup(const std::string& codes);
  // The selected notes and rests of the current staff in staff order.
  std::vector<CDurationChunk*> CollectFromSelection();
  // A tuplet over the selected durations of one bar; false when there are none or they
  // cross a barline.
  bool InsertTupletOverSelection(UINT tool, int32_t numerator, int32_t denominator, bool hidden);
  // The tuplet's eighths and shorter notes under one beam (auto-beaming), in the open step.
  void BeamTupletUndoable(CTupletChunkData& tuplet);
  void AskAutoTuplets(const std::string& codes, int32_t numerator, int32_t denominator, const std::string& text);

  // ---- Marks over a region (view/edit/RegionMarks.cpp) -----------------------------------------
  // The tools that drag a band over the notes their mark takes; the mark is made at the
  // button up, each in one step, over the selected chunks of the current staff (slurs,
  // hairpins and crescendo words need two, the others one). The band's direction places it.
  static bool IsRegionTool(UINT tool);
  bool InsertSlurOverSelection(bool hidden);
  bool InsertHairpinOverSelection(UINT tool, bool hidden);
  bool InsertCrescendoTextOverSelection(UINT tool, bool hidden);
  bool InsertTempoChangeOverSelection(UINT tool, bool hidden);
  bool InsertOttavaOverSelection(UINT tool, bool hidden);
  bool InsertTrillOverSelection(bool hidden);
  // An arpeggio on the first selected chord of each staff from the first with selected
  // notes on, linked into one chain while the staves follow at the same place.
  bool InsertArpeggioOverSelection(bool hidden);
  // A pedal line between the band's two ends (16535 plain, else with changes).
  bool InsertPedalRange(UINT tool, bool hidden);
  // One more step on the touched pedal line at x.
  bool InsertPedalStep(CHitRect* hit, int32_t x100);
  // Every region tool that is on, in their fixed order.
  void ApplyRegionTools(bool hidden);
  // The mark's data object with its two anchors, inside the open step.
  CLongChunkData* CreateSpanningMark(uint32_t tag, CMeasure& start, int32_t startPosition, CMeasure& end,
                                     int32_t endPosition, int32_t kind);
  // The band a region drag ended with.
  struct RegionBand {
    EditPoint start, end;
    bool upward = false;
  };
  void SetRegionBand(const RegionBand& band) { m_region = band; }

  // ---- Fret entry (view/edit/EngineInput.cpp) --------------------------------------------------
  // The tablature note takes typed digits as its fret (state 1: the next digit replaces the
  // fret; 2: digits append). Null ends the entry; so does timer 7 after preference 70's seconds
  // (0: the entry stays until ended).
  void HighlightTabNote(CTabulatureNoteChunk* note, int32_t state);
  // The note taking digits is dropped (without being touched) when it is no longer in the
  // score; true when it was dropped.
  bool ForgetGoneTabHighlight();
  CTabulatureNoteChunk* GetTabHighlight() const { return m_tabHighlight; }

  // ---- Lyrics (view/edit/LyricEntry.cpp) -------------------------------------------------------
  static bool IsLyricKind(int kind);
  // The lyric editor on the verse (0 to 9) of the event; false when the event is not laid out.
  bool OpenLyricEditor(CVerticalEventChunk* event, int32_t verse, bool caretAtEnd);
  CVerticalEventChunk* GetLyricEvent() const { return m_lyricEvent; }
  // The row that shows the measure; null when it is not laid out.
  CStaffLayout* FindRowOf(const CMeasure* measure);
  static std::vector<CVerticalEventChunk*> EventsOfRow(const CStaffLayout* row);
  static bool IsVerseEmptyOnRow(const CStaffLayout* row, int32_t verse);

  // Places typed text lines into the measure under x (clamped) at the placement word (a fixed
  // step of the current staff row); false when none.
  bool InsertTextAt(int32_t x100, uint32_t placement, const std::vector<std::string>& lines, int32_t style = 0);
  // The current part laid out again (and the position with it).
  void RepaginatePart();

  // ---- Marks made through a dialog (view/edit/DialogMarks.cpp) --------------------------------
  static constexpr uint32_t kStepInsertGuitarChord = 44066;
  static constexpr uint32_t kStepInsertTempoMark = 44096;
  // The Guitar chord tool on no chord: the chord dialog on the palette's chord; on OK a chord
  // with the choice in the bar under x (clamped), step "Insert guitar chord". False when
  // cancelled or no bar is there.
  bool InsertGuitarChordAt(int32_t x100, uint32_t step, bool hidden);
  // The Guitar chord tool on a chord: the dialog on a copy of it (existing) or on the palette's
  // chord; on OK the chord takes the choice and the hidden flag in step "Insert guitar chord".
  bool EditGuitarChord(CGuitarChordChunk* chord, uint32_t step, bool hidden, bool existing);
  // The Metronome Mark tool: the tempo dialog, then on OK a metronome mark with its values in
  // the bar under x (clamped), step "Insert tempo mark". False when cancelled or no bar.
  bool InsertTempoMark(int32_t x100, bool hidden);

  // ---- Systems, staves, ossias and parts (view/edit/StructureEdits.cpp) ------------------------
  static constexpr uint32_t kStepInsertSystemBelow = 44001;
  static constexpr uint32_t kStepInsertSystemAbove = 44002;
  static constexpr uint32_t kStepDeleteSystem = 44003;
  static constexpr uint32_t kStepInsertOssiaAbove = 44137;
  static constexpr uint32_t kStepInsertOssiaBelow = 44138;
  static constexpr uint32_t kStepDeleteOssia = 44139;
  bool HasSeveralParts() const;
  // The current line shows more than one staff that is no ossia staff.
  bool CanRemoveStaff();
  // The current staff row's staff is an ossia staff.
  bool IsOssiaStaff();
  // Whether "Insert..." of the Staff / Part menu can put a staff above (below) the current
  // one: always with fewer than three staves (ossias not counted); otherwise only next to a
  // current staff that has such a neighbour (below: for the first two staves) and when that
  // neighbour is not on the current line.
  bool CanInsertStaffAbove();
  bool CanInsertStaffBelow();

  // A bar column as wide as the page's content after the current line's last column (before
  // its first), so on a line of its own, in one step "Insert system".
  bool InsertSystemBelow();
  bool InsertSystemAbove();
  // The current line's bar columns go in one step "Delete system"; the part's last column is
  // emptied instead.
  bool RemoveSystems();
  // The current staff row's staff leaves the current line (its own step "Delete staff").
  bool RemoveCurrentStaff();
  // An ossia staff above (below) the staff under the point with an ossia over the bar there,
  // in one step "Insert ossia"; false when no bar is under the point.
  bool InsertOssia(const EditPoint& point, bool above);
  // The ossia under the point goes in one step "Delete ossia", and its staff with it when it
  // holds no other ossia. False off an ossia staff.
  bool RemoveOssia(const EditPoint& point);
  // Makes a new part at the index inside the open step (the New Part dialog's choice); null
  // when cancelled. Installed by the windows.
  using PartMaker = std::function<CPart*(CScore& score, int32_t index, CUndoTransaction* transaction)>;
  static void SetPartMaker(PartMaker maker);
  // A new part at the index in one step "Insert part"; it becomes current. False when none
  // was made.
  bool InsertPartAt(int32_t index);
  // The current part goes in one step "Delete part"; the part before it becomes current.
  // False with fewer than two parts.
  bool RemovePart();
  // Step "Default voices": every note and rest of the current part gives up the voice it was
  // fixed to, the bars lay their events out again, and the selection is dropped.
  static constexpr uint32_t kStepDefaultVoices = 44100;
  bool RestoreDefaultVoices();
  // Step "Align symbols": in every part the selected guitar chords (all of them when none is
  // selected anywhere) take the smallest placement among them. False when there is none.
  static constexpr uint32_t kStepAlignSymbols = 41745;
  bool AlignGuitarChords();
  // The tempo points of the tempo graph (the metronome marks not shown) go in one step "Edit
  // tempo"; false when there was none.
  bool ResetTempo();

  // ---- Voices and hidden symbols (view/edit/VoiceAndHidden.cpp) ---------------------------------
  static constexpr uint32_t kStepChangeVoice = 44095;
  // The voice (1 to 5) the Voice-mode click gives an object.
  int32_t GetVoice() const { return m_voice; }
  void SetVoice(int32_t voice) { m_voice = voice; }
  // The Voice-mode click: the touched object goes to the current voice in step "Change voice";
  // a stem or rest lays out its bar again. False with nothing touched.
  bool ChangeVoiceAt();
  // The Hidden-symbols click with no tool: the touched symbol (a note: its stem) is shown or
  // hidden, each in its own step. False with nothing touched.
  bool ToggleHiddenAt();

  // The Expression tool: the expression dialog on the touched expression (changed in step
  // "Change expression") or for a new one at x (step "Insert expression", in the bar under x,
  // clamped). False when nothing changed. The dialog is the windows' (SetExpressionDialog):
  // it answers the text, or nothing when cancelled.
  using ExpressionDialog = std::function<std::optional<std::string>(const std::string& preset)>;
  static void SetExpressionDialog(ExpressionDialog dialog);
  bool EditExpressionAt(int32_t x100, CExpressionChunk* expression);

  // ---- Text editor ------------------------------------------------------------------------
  // A new text (kind 1) stands on the point's step: the editor rises from there, where the
  // score draws the text once it is typed.
  void OpenTextEditorAt(const EditPoint& point, int kind);
  // Opens the touched text for editing in place: the chunk is hidden while edited, the
  // editor takes a copy of its lines over the block the score drew, and puts the caret
  // where the click fell.
  void OpenTextChunkEditor(const EditPoint& point, CHitRect* hit);
  CTextChunk* GetEditedText() const { return m_editedText; }
  CTextEditor* GetTextEditor() const { return m_textEditor.get(); }
  int GetTextKind() const { return m_textKind; }
  // Writes the text back into the score and closes the editor.
  void CloseTextEditor(bool repaginate);
  void OnTimer(int id);
  bool IsCaretShown() const { return m_caretOn; }

  CScore* GetScore() const { return m_score; }
  CUndoTransaction* GetTransaction() const { return m_transaction; }
  IEditEngineHost* GetHost() const { return m_host; }

  // ---- Layout rulers (EngineRulers.cpp) -----------------------------------------------------
  // The undo step of a marker drop.
  static constexpr uint32_t kStepChangePosition = 44134;
  // Marker ids: the high byte the kind, the low byte a staff index within the line.
  static constexpr int kMarkLeftIndent = 256;
  static constexpr int kMarkRightIndent = 512;
  static constexpr int kMarkPartName = 768;
  static constexpr int kMarkLineTop = 1024;
  static constexpr int kMarkStaffTop = 1280;
  static constexpr int kMarkStaffBottom = 1536;
  static constexpr int kMarkBelowLast = 1792;
  static constexpr int kMarkTopMargin = 2048;
  static constexpr int kMarkBottomMargin = 2304;
  static constexpr int kMarkTitle = 2560;
  static constexpr int kMarkComposer = 2816;
  static constexpr int kMarkLeftMargin = 3072;
  static constexpr int kMarkRightMargin = 3328;
  // Both rulers emptied, then the markers of the current line and page (or, in page-margin
  // mode, of the page's margins).
  void BuildRulers(CViewRuler& vertical, CViewRuler& horizontal);
  // A dropped marker changes the layout in one step "Change position"; the part is laid out
  // again. False when nothing was changed.
  bool MoveRulerMark(int id, int32_t position);
  // The view's page-margin mode: the rulers carry the page margins (parts in page mode 5).
  void SetPageMarginMode(bool on) { m_pageMarginMode = on; }
  bool IsPageMarginMode();
  // Four spacing values per staff index (space above, below, line spacing, line count) of
  // the part's staves or of the current line's rows; at most 100 staves.
  void GetStaffSpacingTable(int32_t table[100][4]);
  void GetLineSpacingTable(int32_t table[100][4]);

  // ---- Navigation (EngineNavigation.cpp) -----------------------------------------------------
  bool HasNextPart();
  bool HasPrevPart();
  bool HasNextPage();
  bool HasPrevPage();
  bool HasNextSystem();
  bool HasPrevSystem();
  void GoToNextSystem();
  void GoToPrevSystem();
  void GoToNextPage();
  void GoToPrevPage();
  void GoToNextPart();
  void GoToPrevPart();
  // kind 0: part n, 1: page n, 2: the line holding bar n (all counted from 1).
  void GoToPosition(int kind, int32_t number);
  int32_t GetLineIndex() const { return m_lineIndex; }
  int32_t GetStaffIndex() const { return m_staffIndex; }
  // Scrolls the current line (or staff row) into the window; x in score units along it.
  // Without a visible rectangle the line's first row goes to the window's top left.
  void ScrollToLine(int32_t x, const CRect* visible);
  void ScrollToStaffRow(int32_t x, const CRect& visible);
  // The hit's page, line and row become current and are scrolled to; with samePartOnly a
  // hit on another part's page is left alone.
  void MoveToHit(const CHitRect* hit, bool samePartOnly, const CRect& visible, bool wholeLine);
  void ScrollToHit(const CHitRect* hit, bool samePartOnly, bool wholeLine);

  // ---- Score jobs (EngineScoreJobs.cpp) --------------------------------------------------------
  static constexpr uint32_t kStepFormatScore = 44166;
  static constexpr uint32_t kStepAutoBeams = 44194;
  static constexpr uint32_t kStepAutoSpace = 44195;
  static constexpr uint32_t kMessageSelectAll = 44196;
  static constexpr uint32_t kStepStaffProperties = 44151;
  // The Format Score dialog's choices; lengths in centimetres (preference 48 not 0) or inches.
  struct FormatScoreOptions {
    bool setIndent = false;
    double indent = 0;
    bool setBarsPerLine = false;
    int32_t barsPerLine = 4;
    bool setSpacing = false;
    double spaceAbove = 0, spaceBelow = 0, spaceBetween = 0;
    bool scale = false;
    int32_t percent = 100;
    bool punctuate = false;
  };
  // One step "Format score" over the current part, under a busy progress job.
  bool FormatScoreJob(const FormatScoreOptions& options);
  // The score's automatic beams or spacing on the selection: false when nothing was selected.
  // Seam: CScore::ApplyAutoBeams / ApplyAutoSpacing of the score operations.
  using SelectionJob = bool (*)(CScore& score, CUndoTransaction* transaction, bool spacing);
  static void SetSelectionJob(SelectionJob job);
  void ApplyAutoBeams();
  void ApplyAutoSpacing();
  // The staff properties dialog's choices for one staff.
  struct StaffPropertiesOptions {
    int scope = 0;  // 0 every staff of the part, 1 the staff, 2 from this line on, 3 this line
    bool setSpacing = false;
    int32_t lineSpacing = 0;
    bool setVisibility = false;
    bool show = true;
    bool setNames = false;
    std::string name, abbreviation;
    bool setKind = false;
    int kind = 0;  // 0 five lines, 1 percussion, 2 tablature
    int32_t strings = 6;
    bool spread = false;
    int32_t barsPerLine = 4;
  };
  static constexpr int32_t kNormalSpacingAfterTabs = 457;
  static constexpr int32_t kTablatureSpacing = 914;
  bool ApplyStaffPropertiesJob(CStaff* staff, const StaffPropertiesOptions& options);
  // Staff Properties (and TAB..., `tablature`): the staff dialog for the staff under the point,
  // picked on its line; the dialog's answer (IObjectPropertyDialogs::StaffResult).
  int EditStaffProperties(const EditPoint& point, bool tablature);
  // The percussion map of the current part's first percussion staff (none: nothing to edit).
  CStaff* PercussionMapStaff();
  bool EditPercussionMap();
  // A percussion map chosen for the part: every percussion staff of the current part, one
  // step "Staff properties" each, takes the map (after the template staff's line setting
  // when its own first bar differs) and reads its notes again. False without such a staff.
  bool ApplyPercussionMapJob(const CStaffVoiceMap& map, const CStaff* templateStaff);

  // ---- Timers, graphs and tempo defaults (EngineGraphs.cpp) ------------------------------------
  static constexpr int kAutoScrollTimer = 2;
  static constexpr int kAutoScrollPeriod = 16;
  static constexpr int kDeferredUpdateTimer = 4;
  static constexpr int kTabHighlightTimer = 7;
  static constexpr int kGraphVelocity = 0;
  static constexpr int kGraphTempo = 1;
  // Timers 2, 4 and 7 (the caret's is the text editor's).
  void OnJobTimer(int id);
  // A drag that left the window scrolls towards the pointer every tick.
  void StartDragAutoScroll(const EditPoint& dragPoint);
  void StopDragAutoScroll();
  // One auto-scroll tick: false when nothing scrolled.
  bool AutoScrollStep();
  const EditPoint& GetDragPoint() const { return m_dragPoint; }
  void ClearTabHighlight() { HighlightTabNote(nullptr, 0); }
  // Velocity (32988) or Tempo (32989) in the graphical controllers: the quantity shown is
  // toggled between invisible and line view; the other one is selected and, when the
  // controllers are invisible, shown in line view.
  void ChooseGraph(int quantity);
  bool IsVelocityGraphShown() const { return m_velocityGraphShown; }
  bool IsTempoGraphShown() const { return m_tempoGraphShown; }
  bool IsGraphShown() const { return m_velocityGraphShown || m_tempoGraphShown; }
  // The graph mode: the display in the low four bits, the quantity in the high four.
  static constexpr int kGraphInvisible = 0;
  static constexpr int kGraphLineView = 3;
  int GetGraphDisplay() const { return m_graphMode & 0x0F; }
  bool IsGraphInvisible() const { return GetGraphDisplay() == kGraphInvisible; }
  bool IsGraphLineView() const { return GetGraphDisplay() == kGraphLineView; }
  bool ShowsVelocity() const { return (m_graphMode & 0xF0) == kGraphModeVelocity; }
  bool ShowsTempo() const { return (m_graphMode & 0xF0) == kGraphModeTempo; }
  // Display 0 to 3 (commands 32980 to 32983). Displays 2 and 3 take the clicks for the
  // controllers: the palette tools are put aside (saved, unchecked, no exclusive mode);
  // back at 0 or 1 they return.
  void SetGraphDisplay(int display);
  bool ResetVelocities();
  bool NormalizeVelocities(double fraction);
  bool NormalizeTempi(double fraction);
  void RelayoutPageLines();
  // Tempo words 1 to 8 (Lento to Prestissimo) and 9 ("a tempo"); other kinds 120, not stored.
  static int32_t GetTempoSymbolTempo(int kind);
  static bool SetTempoSymbolTempo(int kind, int32_t tempo);
  // The hover (EngineHover.cpp): the row under the point (with nearest, the nearest row of
  // the page) becomes current and the object under the point that the palette accepts is
  // highlighted as the touched one. Returns whether the staff row changed.
  bool HoverAt(const EditPoint& point, bool nearest);
  // Takes the hover's highlight off the page when its hit record can no longer say which
  // object it lit (an edit or a new layout dropped the record): every chunk of the score is
  // unlit, then what the playback, the band and the fret entry keep lit is lit again.
  void ForgetHoverLight();
  // Palette flag 0x2 (new stems down) from the pointer's height on the current staff row,
  // reversed by flag 0x1; nothing with the Hand or Zoom tool. True when the flag changed
  // (the view then refreshes its cursor).
  bool UpdateStemHint(int32_t y);
  // ---- Value dialogs of the Properties click (EngineValueDialogs.cpp) -------------------------
  static constexpr uint32_t kStepTempoMark = 44116;
  static constexpr uint32_t kStepAltRepeat = 44122;
  // The metronome mark's base note and rate from "Tempo" (its own step).
  bool TempoMarkProperties(CTempoMarkChunk& mark);
  // The bar column's multi-measure rest count from "Multiple-measure Rest" ("Properties").
  bool MultiRestProperties(CSystem& column);
  // With nothing touched: the multi-measure rest of the bar under the point, when the point
  // lies on that bar's staff.
  bool MultiRestPropertiesAt(const EditPoint& point);
  // Ends a drag and frees the rubber band; with apply the pending and the current selection
  // are dropped as well and the part's highlights cleared.
  void EndDrag(bool apply);
  // Select All: the selection's rectangle becomes the current page (document pixels).
  void SelectWholePage();

 private:
  // The selection deleted in the undo step "Delete selection" and dropped.
  void DeleteSelected();
  void EndJobStep(CPart* part);
  // Automatic beams or spacing on the selection in their step.
  void ApplySelectionJob(bool spacing);
  static constexpr uint8_t kGraphModeVelocity = 0x10;
  static constexpr uint8_t kGraphModeTempo = 0x20;
  // The graph mode shown and the two flags that follow from it.
  void DeriveGraphFlags();
  uint8_t m_graphMode = kGraphModeVelocity;
  bool m_velocityGraphShown = false;
  bool m_tempoGraphShown = false;
  // Where a row stands in document pixels: its staff (top to bottom line), from the line's
  // start to its end.
  CRect RowRectPixels(const CStaffLayout* row);
  // The current line from its first row's top to its last row's bottom and the room below it.
  CRect LineSpanPixels();
  // Scrolls so that the rectangle shows: x along it, the window's tenth to its left; a
  // vertical move only when it sticks out, a sixth of the spare height above it.
  void ScrollRectIntoView(const CRect& rect, int32_t x, const CRect& visible);
  // The layout after a navigation move: position recomputed, the line scrolled to.
  void AfterNavigation();
  // The page `step` pages after (before) the given one becomes current, at its first line.
  void GoBesidePage(const CPageLayout* page, int32_t step);
  bool m_pageMarginMode = false;
  CRect PageRectPixels(int32_t index) const;
  CRect ToPixels(const CRect& units) const;
  void RequestRect(const CRect& rect);
  // 0: filtered objects of every row, 1: of the current row, 2: measures.
  void CollectInBand(CEditSelection& selection, int what);
  void SetBandHighlights(const std::vector<CChunk*>& owners);
  void DrawPage(QPainter& p, CPageLayout* page, const CRect& rect, bool monochrome);

  // After a paste: the score laid out again, the views told.
  void AfterPaste();
  // After a paste inside the engine's open step: when a bar now holds more than its time
  // signature allows, the step is taken back, the user is told which bar and true is answered.
  bool RefuseOverfilledPaste(const std::map<const CMeasure*, uint32_t>& before, bool atBarline = false);
  // The note head the current tool click placed (it sounds when the click is done).
  CNoteChunk* m_placedNote = nullptr;
  // The edits' common ends: auto-beaming and auto-spacing of the measure when they are on,
  // and the staff's spanning marks following the notes.
  void AfterNoteEdit(CMeasure* measure, bool beam);
  // The stored MIDI keys of the measure's notes follow their pitches.
  void RefreshMidiKeys(CMeasure* measure);
  // The edited syllable written back with the separator (0: the one it had). With
  // auto-spacing on, a changed syllable re-spaces its bar column (true): the part is to be
  // paginated again once the step has ended.
  bool StoreLyric(char separator);
  // The vertical event (no grace note) of the current row's bar under x100 that stands
  // nearest to it; null on an empty bar.
  CVerticalEventChunk* NearestEventAt(int32_t x100);
  void CloseLyricEditor();
  // Files the lyric step and, once no step is open, tells the MIDI views.
  void EndLyricStep();
  bool LyricKeyDown(int key, uint32_t flags);
  bool LyricChar(char32_t character);
  // What both buttons do first: a click into an open text editor moves its caret, one outside
  // writes the text back; otherwise the page, row and object under the point become current.
  // False when the click ends there.
  bool PrepareButton(int32_t x, int32_t y, EditPoint& point);
  bool InsertSpanOverSelection(UINT tool, bool hidden);
  bool AddPedalStep(CLongPedalChunkData& pedal, CMeasure& measure, int32_t position);
  // The selection's chunks, the selected notes and rests of the current staff and their events.
  std::list<CChunk*> SelectedChunks();
  RegionBand m_region;
  int32_t m_tempoStep = 0;
  // The handle a nudge drag holds: its owner's id, placement mode and kind.
  struct HandleKey {
    uint32_t ownerId = 0;
    int32_t yMode = 0, kind = 0;
  } m_dragHandle;
  // Every undo level still open is closed.
  void CloseOpenSteps();
  void EndButton();
  bool InsertSystemNextToLine(bool below);
  bool CanInsertStaffNextTo(bool below);

  CScore* m_score;
  CUndoTransaction* m_transaction;
  CScoreClipboard* m_clipboard = nullptr;
  IEditEngineHost* m_host;
  CPart* m_part = nullptr;
  CPageLayout* m_page = nullptr;
  CSystemLayout* m_line = nullptr;
  CStaffLayout* m_staffRow = nullptr;
  CHitRect* m_touched = nullptr;
  // The hover lit an object that may still show highlighted.
  bool m_hoverLit = false;
  std::unique_ptr<CTextEditor> m_textEditor;
  int m_textKind = 0;
  CTextChunk* m_editedText = nullptr;
  // The placement a new text takes when its editor closes: the step it was begun on.
  int32_t m_newTextPlacement = 0;
  // The editor a press opened, and where: the second press of that click (a double click,
  // or the same spot clicked again) finds the editor still empty beside its box and keeps it.
  const CTextEditor* m_textOpenedBy = nullptr;
  CPoint m_textOpenedAt;
  std::vector<std::vector<std::unique_ptr<QImage>>> m_pageImageCache;
  cant::render::CScorePainter m_painter;
  int32_t m_partIndex = 0;
  int32_t m_pageIndex = 0;
  int32_t m_lineIndex = 0;
  int32_t m_staffIndex = 0;
  int32_t m_voice = 1;
  int m_dragKind = 0;
  CVerticalEventChunk* m_lyricEvent = nullptr;
  CTabulatureNoteChunk* m_tabHighlight = nullptr;
  std::string m_lastTupletCodes;
  UINT m_lastTupletTool = 0;
  int32_t m_lastTupletNumerator = 0;
  int32_t m_lastTupletDenominator = 0;
  EditPoint m_dragPoint;
  bool m_previewShown = false;
  bool m_previewSnapped = false;  // the preview stands at the touched object
  EditPoint m_previewPoint;
  int32_t m_layoutStamp = 0;
  bool m_lineDialogOpen = false;
  std::unique_ptr<CEditSelection> m_selection;
  std::unique_ptr<CEditSelection> m_pendingSelection;
  std::unique_ptr<CSelectionRect> m_rubberBand;
  bool m_bandShown = false;
  int m_bandKind = 0;
  // The chunks the band highlights while it is dragged.
  std::vector<CChunk*> m_bandHighlighted;
  CRect m_bandDrawn;
  bool m_caretOn = false;
  double m_zoom = 1.0;
  std::vector<const CStaffLayout*> m_fadedRows;
  std::vector<CNoteBaseChunk*> m_playHighlighted;
};
