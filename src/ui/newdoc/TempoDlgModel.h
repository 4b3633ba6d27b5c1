#pragma once
// What the "Tempo" dialog does without its window: the base note (eighth, quarter, dotted
// quarter, half), the beats per minute (30 to 200) with the slider that follows them, and
// the conversion of the rate when the base note changes, so that the tempo stays the same.
#include <cstdint>
#include <string>

class CTempoDlgModel {
 public:
  // Control ids of the dialog (template 171).
  enum : int {
    kIdVisibility = 1040,
    kIdEdit = 1152,
    kIdBaseNote = 1136,
    kIdSlider = 1169,
    kIdSpin = 1168,
    kIdMark = 1088,
  };
  static constexpr int kMinRate = 30;
  static constexpr int kMaxRate = 200;
  static constexpr int kSliderMin = 3;
  static constexpr int kSliderMax = 20;
  static constexpr int kEntries = 4;

  // The base note list: its texts and item data (dots x 256 + note value).
  static const char* EntryText(int index);
  static int EntryData(int index);

  // Preset by the caller, read back after OK.
  int unit = 4;
  int dots = 0;
  int rate = 120;

  // Opening: the entry of the preset note (quarter when none matches), the edit text and
  // the slider.
  void Open();
  int GetSelection() const { return m_selection; }
  int GetSliderPosition() const { return m_slider; }
  const std::string& GetEditText() const { return m_edit; }

  void SliderMoved(int position);
  // The edit's text changed (typed, or written by the dialog).
  void EditChanged(const std::string& text);
  void BaseNoteChanged(int index);
  // OK: the selected note and the edit's rate clamped to 30..200.
  void Accept();

 private:
  void SelectPreset();
  static int Clamp(int rate);
  static int ParseRate(const std::string& text);

  int m_selection = 1;
  int m_slider = 12;
  std::string m_edit;
  bool m_ready = false;
};
