#pragma once
// "Track Properties", "Choose track to record", "System Settings" and "File Settings": the
// modal dialogs on a track and on the song's meter, key and tempo. Their rules live in
// TrackSettings.h; these bind them to controls named by their control ids.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

#include "midieditor/dialogs/DialogFields.h"
#include "midieditor/dialogs/TrackSettings.h"
#include "view/commands/MidiDocuments.h"

class CCantorelle4Doc;
class CMidi;
class CMidiPart;
class CMidiSystem;
class CMidiTrack;
class CUndoTransaction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace cant::midiedit {

// "Choose track to record" on the document's song (two hands offered: the left- and right-hand
// tracks and the split pitch). The record track goes to `choice.track`, the second hand's
// track to `choice.rightHand` when "Two hands notation" is chosen. False on Cancel.
bool RunRecordTrackDialog(CCantorelle4Doc& doc, bool twoHandsOffered, view::IMidiViewServices::TrackChoice& choice,
                          QWidget* parent = nullptr);

}  // namespace cant::midiedit

class CMidiTrackDialog : public QDialog {
 public:
  // Without a transaction the track's song's transaction is taken.
  explicit CMidiTrackDialog(CMidiTrack* track, QWidget* parent = nullptr, CUndoTransaction* transaction = nullptr);
  CMidiTrack* GetTrack() const { return m_track; }
  QLineEdit* GetNameEdit() const { return m_name; }
  QLineEdit* GetTransposeEdit() const { return m_transpose; }
  // The spin's line up (+1) and line down (-1).
  void StepTranspose(int delta);
  void OnNewTrack();
  void OnDuplicateTrack();
  void OnDeleteTrack();
  // Piano Roll (kind 0) and Event List (kind 1).
  void OnOpenView(int kind);
  // Opens a MIDI view of the kind on a track (set by the caller).
  std::function<void(int, CMidiTrack*)> openView;
  void accept() override;

 private:
  void Enable();

  CMidiTrack* m_track;
  CUndoTransaction* m_transaction;
  QLineEdit* m_name = nullptr;
  QLineEdit* m_transpose = nullptr;
  QLabel* m_transposeLabel = nullptr;
  QWidget* m_spin = nullptr;
  QPushButton* m_newTrack = nullptr;
  QPushButton* m_pianoRoll = nullptr;
  QPushButton* m_eventList = nullptr;
  QPushButton* m_delete = nullptr;
  QPushButton* m_duplicate = nullptr;
};

class CMidiNewTrackDialog : public QDialog {
 public:
  CMidiNewTrackDialog(CMidi* song, bool twoHandsOffered, QWidget* parent = nullptr);
  CMidiTrack* GetRecordTrack() const { return m_record; }
  CMidiTrack* GetLeftHandTrack() const { return m_leftHand; }
  int32_t GetSplitPitch() const { return m_split; }
  bool GetTwoHands() const { return m_twoHands; }
  QListWidget* GetFirstList() const { return m_first; }
  QListWidget* GetSecondList() const { return m_second; }
  QComboBox* GetSplitCombo() const { return m_splitCombo; }
  QCheckBox* GetTwoHandsBox() const { return m_twoHandsBox; }
  QLineEdit* GetNewTrackNameEdit() const { return m_newName; }
  void SetTwoHands(bool on);
  // "Add Track": a track after the record track (else the song's last) named as the field.
  void OnAddTrack();

 private:
  void Fill();

  CMidi* m_song;
  bool m_offered;
  bool m_twoHands = false;
  CMidiTrack* m_record = nullptr;
  CMidiTrack* m_leftHand = nullptr;
  int32_t m_split = 60;
  QListWidget* m_first = nullptr;
  QListWidget* m_second = nullptr;
  QComboBox* m_splitCombo = nullptr;
  QCheckBox* m_twoHandsBox = nullptr;
  QLineEdit* m_newName = nullptr;
};

// The system dialog, and with `fileSettings` the file dialog's time base and instrument
// identification system.
class CMidiSongSettingsDialog : public QDialog {
 public:
  QLineEdit* GetTempoEdit() const { return m_tempoEdit; }
  QScrollBar* GetTempoBar() const { return m_tempoBar; }
  QComboBox* GetNumeratorCombo() const { return m_numerator; }
  QComboBox* GetDenominatorCombo() const { return m_denominator; }
  QComboBox* GetKeyCombo() const { return m_key; }
  QComboBox* GetTimeBaseCombo() const { return m_timeBase; }
  // The values as the dialog shows them (read when OK closes it).
  const cant::midiedit::CSongSettings& GetValues() const { return m_values; }
  int32_t GetNumerator() const { return m_values.numerator; }
  int32_t GetDenominator() const { return m_values.denominator; }
  int32_t GetKey() const { return m_values.key; }
  int32_t GetTempo() const { return m_values.tempo; }
  bool GetMinor() const { return m_values.minor; }
  void ShowTempo(int32_t bpm);
  void accept() override;

 protected:
  CMidiSongSettingsDialog(const cant::midiedit::CSongSettings& values, bool fileSettings, QWidget* parent);

 private:
  bool ReadTimeBase();

  cant::midiedit::CSongSettings m_values;
  QLineEdit* m_tempoEdit = nullptr;
  QScrollBar* m_tempoBar = nullptr;
  QComboBox* m_numerator = nullptr;
  QComboBox* m_denominator = nullptr;
  QComboBox* m_key = nullptr;
  QRadioButton* m_major = nullptr;
  QRadioButton* m_minor = nullptr;
  QComboBox* m_timeBase = nullptr;
  QComboBox* m_instruments = nullptr;
};

class CMidiSystemDialog : public CMidiSongSettingsDialog {
 public:
  explicit CMidiSystemDialog(CMidiSystem* system, QWidget* parent = nullptr);
};

class CMidiFileDialog : public CMidiSongSettingsDialog {
 public:
  // `instrumentSystem`: the score's instrument identification system (0 without a score).
  CMidiFileDialog(CMidiPart* part, int32_t instrumentSystem = 0, QWidget* parent = nullptr);
  int32_t GetTimeBase() const { return GetValues().division; }
  int32_t GetInstrumentSystem() const { return GetValues().instrumentSystem; }
};
