#pragma once
// The note and rest properties dialog (template 298 "Properties") without a window: duration
// and dots, the note head, the half beam's direction, the accidentals of a turn or mordent,
// and one tab per articulation the note or rest carries (staccato, tenuto, fermata, accents)
// with its amount, "do not" choice, apply-to-all and future default. StemProperties.h fills
// it from a note or rest and applies it; the Qt dialog binds its controls by id.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class IPropertiesOwner;

class CStemPropDlg {
 public:
  enum Control : int32_t {
    kSlider = 1156,
    kApplyToSimilar = 1158,
    kApplyToSelected = 1182,
    kEdit = 1185,
    kTabs = 2007,
    kBackToDefault = 2012,
    kDontUse = 2013,
    kApplyToAll = 2014,
    kFutureDefault = 2015,
    kResetDefaults = 2016,
    kDescription = 2017,
    kPercent = 2018,
    kNoteHead = 2036,
    kHalfBeam = 2037,
    kDuration = 2038,
    kDots = 2039,
    kAccidentalUp = 2040,
    kAccidentalDown = 2041,
    kNoteHeadLabel = 2091,
    kHalfBeamLabel = 2092,
    kOrnamentGroup = 2095,
    kAccidentalUpLabel = 2096,
    kAccidentalDownLabel = 2097,
  };
  enum Kind : int32_t { kStaccato = 0, kTenuto = 1, kFermata = 2, kAccents = 3 };
  enum Ornament : int32_t { kNoOrnament = 0, kMordentUpper, kMordentLower, kTurn };
  static constexpr uint32_t kStrTurnAccidentals = 52038;
  static constexpr uint32_t kStrMordentAccidental = 52039;

  struct Tab {
    int32_t kind = 0;
    int32_t value = 0;  // as shown (tenuto and accents: the amount + 100)
    int32_t minimum = 0;
    int32_t maximum = 0;
    bool dontUse = false;
    bool applyToAll = false;
    bool futureDefault = false;
  };

  static const std::vector<std::string>& DurationEntries();
  static const std::vector<std::string>& DotEntries();
  static const std::vector<std::string>& HalfBeamEntries();
  static const std::vector<std::string>& NoteHeadEntries();
  static const std::vector<std::string>& AccidentalEntries();
  // Accidental entry to code (1 sharp 128, 2 flat 32, 3 natural 8, else 0) and back.
  static uint8_t AccidentalCode(int32_t index);
  static int32_t AccidentalIndex(int32_t code);
  // Per kind: the setting, the factory byte, the tab's caption and texts.
  static uint32_t Setting(int32_t kind);
  static int32_t FactoryByte(int32_t kind);
  static std::string TabCaption(int32_t kind);
  static std::string Description(int32_t kind);
  static std::string DontUseText(int32_t kind);
  static std::string ApplyToAllText(int32_t kind);

  explicit CStemPropDlg(IPropertiesOwner* settings = nullptr) : m_settings(settings) {}

  // ---- Filled before the run (StemProperties.h does it) --------------------------------------
  bool hasNote = false;
  bool hasStem = false;
  bool hasDurationObject = false;
  bool noteSelected = false;
  int32_t stemDurationCode = 4;
  bool stemHasBeam = false;
  int32_t ornament = kNoOrnament;
  int32_t durationIndex = 3;
  int32_t dots = 0;
  int32_t halfBeam = 0;
  int32_t noteHead = 0;
  int32_t accidentalUp = 0;
  int32_t accidentalDown = 0;
  bool applyToSimilar = false;
  bool applyToSelected = false;
  // A tab of the kind from its stored byte (amount in bits 0-6, bit 7 "do not").
  void AddTab(int32_t kind, int32_t storedByte, bool active);
  // The first active tab (else the first) shown.
  void Open();

  // ---- The run ---------------------------------------------------------------------------------
  const std::vector<Tab>& GetTabs() const { return m_tabs; }
  Tab* CurrentTab();
  const Tab* CurrentTab() const;
  int32_t GetCurrentTab() const { return m_current; }
  void ShowTab(int32_t index);
  bool IsActive(int32_t kind) const { return kind >= 0 && kind < 4 && m_active[size_t(kind)]; }
  // The slider runs right to left on the fermata tab.
  int32_t SliderPosition() const;
  void MoveSlider(int32_t position);
  // A value typed into the amount field, brought into the tab's range.
  void TypeValue(int32_t value);
  void SetDontUse(bool checked);
  // The current tab's value and "do not" from its setting (its other flags kept).
  void BackToDefault();
  // The current tab's setting takes its factory byte at once.
  void ResetDefaults();
  // The tabs' bytes worked out (and stored as defaults where asked).
  void Ok();
  // The byte to apply for the kind (amount, bit 7 "do not"); and a tab's flag (0 do not,
  // 1 apply to all, 2 future default), 0 without a tab of the kind.
  uint8_t GetResult(int32_t kind) const { return kind >= 0 && kind < 4 ? m_results[size_t(kind)] : 0; }
  uint8_t GetTabFlag(int32_t kind, int32_t flag) const;

  // The controls of the shown articulation tab.
  static bool IsTabControl(int32_t control);
  bool IsShown(int32_t control) const;
  bool IsEnabled(int32_t control) const;
  // The ornament group's caption (empty when hidden).
  std::string OrnamentCaption() const;

 private:
  IPropertiesOwner* m_settings;
  std::vector<Tab> m_tabs;
  int32_t m_current = -1;
  std::array<bool, 4> m_active{};
  std::array<uint8_t, 4> m_results{};
};
