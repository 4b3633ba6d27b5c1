#pragma once
// The Transpose sheet's two pages as state without widgets: the Type page (kind, amount,
// options, the key or clef shown) and the Limits page (bars, staff, voice), the settings
// they are filled from and saved to, and what OK makes of their values.
#include <cstdint>
#include <string>
#include <vector>

class IPropertiesOwner;

namespace transpose {

class CTransposeTypePage;
class CTransposeRangePage;

// The choices remembered between uses (internal settings 784 to 789).
struct CTransposeSettings {
  static constexpr uint32_t kSettingFlags = 784;
  static constexpr uint32_t kSettingKind = 785;
  static constexpr uint32_t kSettingDirection = 786;
  static constexpr uint32_t kSettingSemitones = 787;
  static constexpr uint32_t kSettingOctaves = 788;
  static constexpr uint32_t kSettingStrategy = 789;
  enum Flag : int { kEnharmonic = 1, kAdjustStems = 2, kTransposeSymbols = 4, kAskForChord = 8, kMoveRests = 16 };

  int kind = 1;
  int direction = 2;
  int semitones = 0;
  bool enharmonic = false;
  int octaves = 0;
  bool adjustStems = false;
  bool transposeSymbols = true;
  bool askForChord = false;
  bool moveRests = false;
  int strategy = 1;

  void Load(const IPropertiesOwner& settings);
  void Save(IPropertiesOwner& settings) const;
  void WriteToPage(CTransposeTypePage& page) const;
  void ReadFromPage(CTransposeTypePage& page);
};

// The major and minor names of a key (-7..7), "" outside.
std::string MajorKeyName(int key);
std::string MinorKeyName(int key);
// What OK does to the typed numbers.
int ClampSemitones(int value);
int ClampOctaves(int value);
// The columns whose bar numbers are from and through: the first column when no column
// carries from, the last when none carries through. False for a grid without columns.
bool ResolveBarColumns(const std::vector<int>& barNumbers, int from, int through, int& firstColumn, int& lastColumn);

class CTransposeRangePage {
 public:
  enum Range { kEntireScore = 0, kSelectedArea = 1, kMeasure = 2 };
  struct Enabling {
    bool fromThrough = false;
    bool selectedArea = false;
    bool partCombo = true;
    bool voiceCombo = false;
  };

  // The current part's bars and staves, the staff the view is on (-1 none) and the
  // selection's bars when there is one.
  CTransposeRangePage(int firstBar, int lastBar, std::vector<std::string> staffNames, int currentStaff,
                      bool hasSelection, int selectionFirstBar = 0, int selectionLastBar = 0);
  void SetTypePage(const CTransposeTypePage* page) { m_typePage = page; }

  // The values the page opens with.
  void InitDialog();
  // 1 + the view's current staff, or 1 without one.
  int SelectCurrentPart() const;
  // Enabling for the range, staff and the Type page's kind; the voice goes back to "All
  // Voices" when it cannot be chosen.
  Enabling UpdateControls();
  // firstBar <= from <= lastBar and from <= through <= lastBar.
  bool Validate() const;
  // "All Parts" then the staves; "All Voices" then "Voice 1" to "Voice 4".
  std::vector<std::string> PartChoices() const;
  static std::vector<std::string> VoiceChoices();

  int range = kEntireScore;
  int fromBar = 0;
  int throughBar = 0;
  int partChoice = 0;
  int voiceChoice = 0;
  int firstBar;
  int lastBar;
  bool hasSelection;

 private:
  std::vector<std::string> m_staffNames;
  int m_currentStaff;
  int m_selectionFirstBar;
  int m_selectionLastBar;
  const CTransposeTypePage* m_typePage = nullptr;
};

class CTransposeTypePage {
 public:
  enum ScrollMode { kScrollClef = 0, kScrollKey = 1, kScrollNone = 2 };
  enum ScrollAction { kLineUp, kLineDown, kPageUp, kPageDown, kThumbTrack, kEndScroll };
  struct Enabling {
    bool keyControls = false;  // key labels and the scroll bar
    bool octaves = false;
    bool moveNotes = false;
    bool directionRadios = false;
    bool semitones = false;  // with Enharmonically
    bool askForChord = false;
  };

  explicit CTransposeTypePage(CTransposeRangePage* rangePage);

  // The key and clef in force where transposing starts; also kept as the score's own.
  void ReadScoreKeyAndClef(int key, int clef);
  // The page opens: direction, kind, scroll bar, names, enabling, the remembered choices.
  void InitDialog();

  int GetKind() const { return m_kind; }
  void SetKind(int kind) { m_kind = kind; }
  // A click on a kind radio: remembers the key or clef (and the staff choice) of the kind
  // left and restores those of the kind chosen.
  void ChangeKind(int kind);
  int GetDirection();
  void SetDirection(int direction);
  void SetMoveNotes(bool on);
  void SetDirectionRadio(int direction) { m_directionRadio = direction; }
  int GetKey() const;
  void SetKey(int key);
  int GetClef() const;
  void SetClef(int clef);
  void SetScrollMode(int mode);
  int ScrollMode() const { return m_scrollMode; }
  int ScrollPosition() const { return m_scrollPos; }
  void Scroll(int action, int thumb = 0);
  Enabling UpdateControls() const;
  std::string MajorLabel() const;
  std::string MinorLabel() const;

  int semitones = 0;
  bool enharmonic = false;
  int octaves = 0;
  bool adjustStems = true;
  bool transposeSymbols = true;
  bool askForChord = false;
  bool moveRests = false;
  int strategy = 1;
  int scoreKey = 0;
  int scoreClef = 1;
  int lastKey = 0;
  int lastClef = 1;
  int keyPart = 0;
  int clefPart = 0;

 private:
  CTransposeRangePage* m_rangePage;
  int m_kind = 1;
  bool m_moveNotes = false;
  int m_directionRadio = 0;  // 1 up, -1 down, 2 closest, 0 none checked
  int m_direction = 1;
  int m_key = 0;
  int m_clef = 1;
  int m_scrollMode = kScrollNone;
  int m_scrollPos = 0;
  int m_scrollMin = 0;
  int m_scrollMax = 0;
};

}  // namespace transpose
