#pragma once
// The piano roll: one track of the song as a keyboard of 128 keys down the left margin, a
// lane of program-change markers in the time ruler and one bar per note, placed by time and
// pitch and as tall as its velocity. Notes are moved, retimed, resized and given new
// velocities with the left button and drawn with the right one.
#include "midieditor/views/MidiViewBase.h"

class CMidi;
class CMidiNote;
class CMidiTrack;
class CMidiTrackEvent;
class CColorCombo;
class CUndoTransaction;

namespace cant::midieditor {

// The program change of the track at the time (mode-1 ticks), or a new one there on the
// channel, carrying the program and instrument in force at that time. "At the time" is
// within `reach` ticks of it (the nearest one wins): a caller whose time comes from a click
// passes the ticks the click cannot tell apart. On a track of a score staff the reach is at
// least what the score's position grid rounds a time by, so a change made here is found
// here again. A new one is made in a step "Insert midi event" of the song's transaction,
// which is handed back through `transaction` still open: the caller ends it or rolls it
// back. Null without a song or a track, or when the bar at the time cannot be made (the
// open step is handed back then too).
CMidiTrackEvent* FindOrInsertProgramChange(CMidi* midi, CMidiTrack* track, int channel,
                                           CUndoTransaction** transaction, int32_t time, bool* created = nullptr,
                                           int32_t reach = 0);

class CMidiPianoRoll : public CMidiTrackViewBase {
  Q_OBJECT
 public:
  static constexpr int kRowUnits = 256;
  static constexpr int kRows = 128;
  static constexpr int kChannelComboId = 20887;

  explicit CMidiPianoRoll(QWidget* parent = nullptr);
  ~CMidiPianoRoll() override;

  int GetFirstRow() const override { return 0; }
  int GetRowCount() const override { return m_track ? kRows : 0; }
  int GetNominalRowHeight() const override { return kRowUnits; }
  int GetRowHeight(int) const override { return kRowUnits; }
  CMidiMeasure* GetSystemMeasure(CMidiSystem* system, int row) const override;
  std::string GetToolTipText(const CMidiRect* rect) const override;
  void RebuildLayout() override;
  void SelectInRect(const CRect& band) override;
  int GetChannel() const override { return m_channel; }

  // The vertical zoom and scroll that show the track's note range (48-72 without notes)
  // with half a row above and below.
  void FitToTrackRange();
  // 127 - row of the model value under client y (not clamped).
  int PitchAtY(int y) const;
  // The note's rectangle in the model: top and bottom from the pitch and the velocity.
  static CRect NoteBarRect(int32_t offset, int32_t duration, int32_t pitch, int32_t velocity);
  const BarList& GetProgramLane() const { return m_lane; }
  // The channel combo in the top-left corner: one entry per voice of a staff-linked track,
  // else one per channel, each with its colour.
  CColorCombo* GetChannelCombo() const { return m_channelCombo; }
  void SetTopMargin(int pixels) override;
  void SetLeftMargin(int pixels) override;

  void HoverAt(CPoint client) override;
  void OnLButtonDown(CPoint p) override;
  void OnLButtonUp(CPoint p) override;
  void OnRButtonDown(CPoint p) override;
  void OnRButtonUp(CPoint p) override;
  void OnMouseMove(UINT flags, CPoint p) override;
  void OnInitialUpdate() override;

  // The drag under way (kind 0 when none).
  int GetDragKind() const { return m_dragKind; }
  int32_t GetDragValue() const { return m_dragValue; }

  // Snaps the marked notes of the track to the song's grid in one step "Snap notes".
  void SnapMarkedNotes() override;
  // The event dialog on the program change at the play start, made there when none is.
  void EditProgramChange();
  // Record arming and the virtual drum kit on this view.
  void ToggleRecord();
  void ToggleDrumKit();
  bool IsArmed() const;
  // The channel chosen in the combo; an armed view tells the recorder.
  void OnChannelChosen(int index);

 protected:
  void DrawAll(QPainter& dc) override;
  void DrawRowHeader(QPainter& dc, int top, int bottom, int row) override;
  void DrawRowHeaders(QPainter& dc) override;
  void DrawBackground(QPainter& dc) override;
  void DrawProgramLane(QPainter& dc);
  void OnTrackShown() override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  bool AcceptsNotes() const;
  // The program-change marker of the lane under a client point of the ruler, or null.
  CMidiPChRect* LaneMarkerAt(CPoint client) const;
  double LaneScale() const;
  void ClearDrag() override;
  void MapRollCommands();
  // The play start position, 0 when negative or without a song.
  int32_t PlayStart() const;
  void KeyTest(CPoint p);
  void FillChannelCombo();
  void PlaceChannelCombo();
  void StopKeyPreview();
  int32_t TimeAt(CPoint p) const { return ClientToModel(p.x, p.y).x; }

  // The drag record beyond the base's: the dragged event (a note or a program change) and
  // the pitch of a note being drawn.
  CMidiTrackEvent* m_dragEvent = nullptr;
  int m_newPitch = 0;
  int m_minHalfHeight = 3;
  // Until the view is first painted, its keys are fitted to the track again whenever its size
  // changes: the frame splits off the controllers pane and is maximized after the first fit.
  bool m_painted = false;

  bool m_keyboardPressed = false;
  int m_previewKey = -1;
  int m_channel = 0;
  CColorCombo* m_channelCombo = nullptr;
  BarList m_lane;
};

}  // namespace cant::midieditor
