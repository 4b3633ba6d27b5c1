#pragma once
// "SELECT" and "PASTE SPECIAL": which events of which tracks get marked, and how the MIDI
// clipboard is pasted. The rules of the time fields and the marking live apart from the
// windows so that they can be checked without them.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CMidi;
class CMidiClipboard;
class CMidiPart;
class CMidiTrack;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace cant::midiedit {

// The snap of the view that opened a dialog: a time rounded to the grid, or the candidate
// when that lies nearer. Null: nothing is snapped.
using SnapFunction = std::function<int32_t(int32_t time, int32_t candidate)>;

// From and To of the selection dialog with the rules of their fields.
struct CSelectionTimes {
  int32_t from = -1;
  int32_t to = -1;
  int32_t rangeStart = 0;
  int32_t rangeEnd = 0;
  int32_t step = 120;  // the spin step: the view's snap step, else the division
  SnapFunction snap;

  // Within rangeStart..rangeEnd (each limit only when it is at least 0).
  int32_t Limit(int32_t time) const;
  // A field left with a time: snapped (candidate 0), limited and stored; when From passes
  // To, the other one takes the same time.
  void LeaveFrom(int32_t time);
  void LeaveTo(int32_t time);
  // The spins: +1 adds the step, -1 takes it away (not below 0); snapped to the old value as
  // candidate, limited, with the same order rule.
  void StepFrom(int direction);
  void StepTo(int direction);
  bool IsFull() const { return from == rangeStart && to == rangeEnd; }
  // The full-range box: the whole range, or unticked both at its start.
  void SetFull(bool full);

 private:
  int32_t Snap(int32_t time, int32_t candidate) const { return snap ? snap(time, candidate) : time; }
  int32_t Stepped(int32_t value, int direction) const;
};

// A time typed into a field: the parse of a text of digits, colons and spaces, else -1.
int32_t ParseTimeText(const std::string& text, const std::function<int32_t(const std::string&)>& parse);

// The selection dialog's OK: the song unmarked, then on each track every event (`full`) or
// the events of From..To on the voices (or channels) of the mask (-1: all); the views are
// told with hint 10.
void MarkSelection(CMidi* song, const std::vector<CMidiTrack*>& tracks, bool full, int32_t from, int32_t to,
                   uint32_t voiceMask);

// What the paste special dialog collects.
struct CPasteChoice {
  int32_t time = 0;
  uint32_t repetitions = 1;
  // 0 "Create New Track and Paste", 1 add to existing, 2 replace existing, 3 move to make room.
  int32_t pasteMode = 1;
  // 0 "Start fromtrack:", 1 "All to track:".
  int32_t trackMode = 0;
  CMidiTrack* target = nullptr;
};
// Pastes the clipboard into the part as chosen, in one step "Paste"; false when nothing
// was pasted. Pasted all into a staff's track, the staff's bars follow in the same step.
bool ApplyPasteSpecial(CMidiClipboard& clipboard, CMidiPart* part, const CPasteChoice& choice);

// The MIDI clipboard the MIDI views of every document share.
CMidiClipboard& GetMidiClipboard();
// The track's marked events into the MIDI clipboard; false when none was copied.
bool CopyTrackToClipboard(CMidiTrack* track);
// The track's operation-marked events cut into the MIDI clipboard in one step "Cut".
bool CutFromTrack(CMidiTrack* track);
// The same step, the events cut into a clipboard of their own: deleted, while the MIDI
// clipboard keeps its content.
bool DeleteFromTrack(CMidiTrack* track);
// The MIDI clipboard's content pasted once into the track at the time, added to its events.
bool PasteIntoTrack(CMidiTrack* track, int32_t time);
// "PASTE SPECIAL" for one track: the dialog starts at the time with the track as the only
// target; OK pastes as chosen. False on Cancel or when nothing was pasted.
bool PasteSpecialIntoTrack(CMidiTrack* track, int32_t time, QWidget* parent);

}  // namespace cant::midiedit

class CMidiSelectionDialog : public QDialog {
 public:
  // `current`: the track of the view that opened the dialog (may be null); `snap` and
  // `snapStep` that view's grid (null and 0: the song's division, no snapping).
  CMidiSelectionDialog(CMidi* song, CMidiTrack* current = nullptr, QWidget* parent = nullptr,
                       cant::midiedit::SnapFunction snap = nullptr, int32_t snapStep = 0);
  const cant::midiedit::CSelectionTimes& GetTimes() const { return m_times; }
  QLineEdit* GetFromEdit() const { return m_fromEdit; }
  QLineEdit* GetToEdit() const { return m_toEdit; }
  QListWidget* GetTrackList() const { return m_tracks; }
  QListWidget* GetVoiceList() const { return m_voices; }
  QCheckBox* GetAllTracksBox() const { return m_allTracks; }
  QCheckBox* GetFullBox() const { return m_full; }
  QCheckBox* GetAllVoicesBox() const { return m_allVoices; }
  // The voices (or channels) the OK would mark: -1 for all.
  uint32_t GetVoiceMask() const;
  void StepFrom(int direction);
  void StepTo(int direction);
  // "&All": every track, the whole range, then OK.
  void OnAll();
  void accept() override;

 private:
  void ShowTimes();
  void OnAllVoices(bool checked);
  void OnTrackSelection();
  void LeaveField(bool from);
  int32_t SongTime(const std::string& text) const;

  CMidi* m_song;
  CMidiTrack* m_current;
  cant::midiedit::CSelectionTimes m_times;
  QListWidget* m_tracks = nullptr;
  QListWidget* m_voices = nullptr;
  QCheckBox* m_allTracks = nullptr;
  QCheckBox* m_full = nullptr;
  QCheckBox* m_allVoices = nullptr;
  QLineEdit* m_fromEdit = nullptr;
  QLineEdit* m_toEdit = nullptr;
  bool m_showing = false;
};

class CMidiPasteDialog : public QDialog {
 public:
  CMidiPasteDialog(CMidiPart* part, QWidget* parent = nullptr, cant::midiedit::SnapFunction snap = nullptr,
                   int32_t snapStep = 0);
  // Set before the dialog shows (Start reads them).
  void SetStartTime(int32_t time) { m_startTime = time; }
  void SetTargetTrack(CMidiTrack* track) { m_choice.target = track; }
  void SetTrackMode(int32_t mode) { m_choice.trackMode = mode; }
  void EnableTrackChoice(bool on) { m_trackChoice = on; }
  // Fills the controls from the values above (the first show does it).
  void Start();
  const cant::midiedit::CPasteChoice& GetChoice() const { return m_choice; }
  QLineEdit* GetTimeEdit() const { return m_timeEdit; }
  QLineEdit* GetRepetitionsEdit() const { return m_repetitionsEdit; }
  QComboBox* GetTrackCombo() const { return m_trackCombo; }
  void StepRepetitions(int direction);
  void StepTime(int direction);
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowTime();
  int32_t PartTime(const std::string& text) const;

  CMidiPart* m_part;
  cant::midiedit::SnapFunction m_snap;
  int32_t m_step;
  cant::midiedit::CPasteChoice m_choice;
  int32_t m_startTime = 0;
  bool m_trackChoice = true;
  bool m_started = false;
  QLineEdit* m_timeEdit = nullptr;
  QLineEdit* m_repetitionsEdit = nullptr;
  QComboBox* m_trackCombo = nullptr;
  std::vector<QRadioButton*> m_pasteModes;
  std::vector<QRadioButton*> m_trackModes;
};
