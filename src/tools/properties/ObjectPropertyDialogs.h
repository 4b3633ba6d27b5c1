#pragma once
// The small property dialogs of single score objects without a window: arpeggio (template
// 340), barline (342), key signature (337), time signature (339), trill (277) and tuplet
// (353). Each holds its fields and keeps them consistent; "Reset Defaults" writes the
// factory default into the settings at once. ObjectProperties.h fills them from an object
// and applies them. The Qt dialogs bind their controls to these classes by id.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class IPropertiesOwner;

namespace properties {
// Ids of the controls the dialogs share.
enum SharedControl : int32_t {
  kSlider = 1156,
  kCheck1158 = 1158,
  kEdit1162 = 1162,
  kBackToDefault = 1164,
  kResetDefaults = 1165,
  kFutureDefault = 1178,
  kCheck1182 = 1182,
  kEdit1185 = 1185,
  kCombo2036 = 2036,
  kCombo2037 = 2037,
  kCombo2047 = 2047,
};
constexpr uint32_t kSettingTrillLevel = 1030;  // factory 8
constexpr uint32_t kSettingArpeggio = 1062;    // factory 32
}  // namespace properties

class CArpeggioPropDlg {
 public:
  explicit CArpeggioPropDlg(IPropertiesOwner* settings = nullptr) : m_settings(settings) {}
  // Play value (0..128 in steps of 32) to slider index and back; a value off the steps is
  // the middle.
  void SetPlayValue(int32_t value);
  int32_t GetPlayValue() const;
  void BackToDefault();
  void ResetDefaults();

  int32_t playIndex = 0;
  bool applyToAll = false;
  bool futureDefault = false;

 private:
  IPropertiesOwner* m_settings;
};

class CBarlinePropertiesDlg {
 public:
  static const std::vector<std::string>& PlaybackEntries();
  static const std::vector<std::string>& LayoutEntries();
  static const std::vector<std::string>& RepeatEntries();
  bool IsEnabled(int32_t control) const;

  int32_t playback = 0;     // 0 "Current Time Signature", 1 "As written"
  int32_t pageLayout = 0;   // 0 default, 1 page break, 2 never break the system
  bool invisible = false;
  bool splitSystems = false;
  int32_t repeatIndex = 0;  // repeat count - 2
  bool enableSplit = true;
  bool enableRepeat = false;
  bool enablePlayback = true;
};

class CKeySignaturePropertiesDlg {
 public:
  static const std::vector<std::string>& Entries();
  // The entry of a signature (kind 32 flats, else sharps) and back (count, kind).
  static int32_t IndexOf(int32_t count, int32_t kind);
  static int32_t CountOf(int32_t index) { return index < 7 ? 7 - index : index - 7; }
  static int32_t KindOf(int32_t index) { return index < 7 ? 32 : 128; }

  int32_t index = 0;
  bool hideChangeAtEnd = false;
};

class CTimeSignaturePropertiesDlg {
 public:
  static const std::vector<std::string>& Entries();
  // The text shown for the pair ("C" and "C|" for the symbols).
  void Open();
  // The text read: a symbol, or "n/d" with a power of two 1..128 as d (d alone when there is
  // no slash); any other text keeps the previous pair.
  void Ok();

  int32_t numerator = 4;
  int32_t denominator = 4;  // 0: a symbol (numerator 4 common time, 2 cut time)
  std::string text;
  bool hideChangeAtEnd = false;
};

class CTrillPropDlg {
 public:
  explicit CTrillPropDlg(IPropertiesOwner* settings = nullptr) : m_settings(settings) { Slide(level); }
  // The level (1..32) and what it makes of each note value.
  void Slide(int32_t value);
  void BackToDefault();
  void ResetDefaults();
  // Stores the level when asked.
  void Ok();

  int32_t level = 4;
  int32_t shownLevel = 4;
  // Sub-notes of a whole, half, quarter, eighth and sixteenth note.
  std::array<int32_t, 5> examples{};
  bool futureDefault = false;
  bool applyToAll = false;

 private:
  IPropertiesOwner* m_settings;
};

class CTupletPropertiesDlg {
 public:
  static const std::vector<std::string>& ValueScopeEntries();   // "Only this symbol", "All symbols"
  static const std::vector<std::string>& SymbolScopeEntries();  // "Only this symbol", "All subsequent symbols"
  // The numbers raised to at least 1 and the text: the division alone when the value
  // number is hidden, else "division:value".
  void Normalise();
  std::string Text() const;

  int32_t division = 0;
  int32_t value = 0;
  bool hideValueNumber = false;
  int32_t valueScope = 0;
  bool hideSymbol = false;
  int32_t symbolScope = 0;
};
