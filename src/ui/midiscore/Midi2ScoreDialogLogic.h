#pragma once
// The logic of the "MIDI To RUZ" dialog (template 178), without a window: the dialog data,
// the rules that keep the controls consistent, and the results as the conversion's options.
// The Qt dialog binds its controls by id to this class.
#include <cstdint>
#include <string>
#include <vector>

#include "midi/toscore/MidiScoreConverter.h"

class CMidi;

class CMidi2ScoreDialogLogic {
 public:
  // Control ids of template 178.
  enum Control : int32_t {
    kNone = 1040,
    kTuplets = 1041,
    kByChannel = 1042,
    kDivideByBeats = 1043,
    kSmoothVoices = 1044,
    kNoteOff = 1059,
    kNoteDuration = 1060,
    kShorten = 1061,
    kLengthen = 1062,
    kJustify = 1063,
    kLengthLabel = 1088,
    kNoteOnLabel = 1089,
    kNoteOnList = 1136,
    kDurationList = 1137,
    kMeasuresList = 1138,
    kSystemsList = 1139,
    kVoicesList = 1140,
  };
  static constexpr uint32_t kStrNoteOff = 24617;
  static constexpr uint32_t kStrNoteDuration = 24618;

  // Entries of the two quantum lists ("1/128" ... "1/32 Triplet") and the other lists.
  static const std::vector<std::string>& QuantumEntries();
  static const std::vector<std::string>& MeasureEntries();
  static const std::vector<std::string>& VoiceEntries();
  static bool IsTripletEntry(int32_t index) { return index == 5 || index == 7 || index == 9; }
  // The entry's grid in ticks of the song (note value x a / b, integer division).
  static int32_t QuantumTicks(const CMidi& song, int32_t index);

  // The song to convert; pageCount entries "1".."n" follow "Auto" in the systems list.
  explicit CMidi2ScoreDialogLogic(const CMidi& song, int32_t pageCount = 0);

  // The dialog's opening.
  void Open();
  // The rules, run when the user changes a control.
  void OnLengthSource(int32_t source);
  void OnLengthFix(int32_t fix);
  void OnNoQuantization(bool on);
  void OnNoteOnChanged(int32_t index);
  void OnDurationChanged(int32_t index);

  int32_t GetNoteOnQuantum() const { return QuantumTicks(m_song, noteOn); }
  int32_t GetDurationQuantum() const { return QuantumTicks(m_song, duration); }
  // The results in the conversion's terms.
  MidiToScoreOptions GetOptions() const;

  // Dialog data (the values at construction are those of the template's data exchange).
  bool smoothVoices = true;
  bool byChannel = false;
  bool tuplets = false;
  bool divideByBeats = true;
  bool noQuantization = false;
  int32_t noteOn = -1;
  int32_t duration = -1;
  int32_t maxVoices = -1;
  int32_t lengthSource = -1;
  int32_t lengthFix = 2;
  int32_t measuresPerSystem = -1;
  int32_t systemsPerPage = -1;

  // Control states the dialog shows.
  bool byChannelEnabled = true;
  bool quantizationEnabled = true;  // 1059 to 1063, both lists and their labels
  bool lengthFixEnabled = false;    // 1061 to 1063 (and only while quantization is on)
  std::string lengthLabel;          // static 1088
  std::vector<std::string> systemsEntries;

 private:
  void ApplyLengthSource();
  void ApplyNoQuantization();

  const CMidi& m_song;
  int32_t m_pageCount;
};
