#pragma once
// The "MIDI To RUZ" dialog (template 178): the controls of CMidi2ScoreDialogLogic, bound by
// their ids (each control's object name is its id).
#include <QDialog>

#include <functional>

#include "ui/midiscore/Midi2ScoreDialogLogic.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

class CMidi2ScoreDialog : public QDialog {
 public:
  CMidi2ScoreDialog(CMidi2ScoreDialogLogic& logic, QWidget* parent = nullptr);

  // The control with the id, or null.
  QWidget* Control(int32_t id) const;

 private:
  // Shows the logic's values and control states.
  void Show();
  void Connect();

  CMidi2ScoreDialogLogic& m_logic;
  bool m_showing = false;
  QCheckBox* m_smooth = nullptr;
  QCheckBox* m_byChannel = nullptr;
  QCheckBox* m_tuplets = nullptr;
  QCheckBox* m_divide = nullptr;
  QCheckBox* m_none = nullptr;
  QComboBox* m_noteOn = nullptr;
  QComboBox* m_duration = nullptr;
  QComboBox* m_voices = nullptr;
  QComboBox* m_measures = nullptr;
  QComboBox* m_systems = nullptr;
  QRadioButton* m_source[2] = {};
  QRadioButton* m_fix[3] = {};
  QLabel* m_noteOnLabel = nullptr;
  QLabel* m_lengthLabel = nullptr;
};

// Shows the dialog modally for the song; on OK the options are filled and true returned.
bool AskMidiToScoreOptions(QWidget* parent, const CMidi& song, MidiToScoreOptions& options, int32_t pageCount = 0);

// The command "Convert MIDI to &RUZ..." (32890) for the document's song: the dialog; on OK
// the song is prepared (quantized, split; CMidiConversionSource), a pending conversion is set up and
// `openNewDocument` runs (File New with request bit 0x2 set: the new document calls
// NewFromMidiConversion). Returns what `openNewDocument` returned, false on Cancel.
bool RunConvertMidiToScoreCommand(QWidget* parent, CMidi& song, const std::function<bool()>& openNewDocument,
                                  int32_t pageCount = 0);
