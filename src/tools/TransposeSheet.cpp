/*
 * Keeps the choices for a transposition as plain values and carries them between stored settings
 * and two pages. The pages point at each other: the type page sets the range page's part choice,
 * and the range page asks the type page for its kind before it lets a voice be picked. One scroll
 * bar serves key and clef in turn, so the value shown lives in the scroll position until the mode
 * changes. The settings should reach the type page before its InitDialog, which sets up the bar
 * from the kind it finds.
 */
#include "tools/TransposeSheet.h"

#include <algorithm>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"

namespace transpose {

namespace {

// Indexed by key + 7: seven flats is entry 0 and no accidentals is entry 7, "C". kMinorNames holds
// the relative minor at the same index, here "A".
const char* const kMajorNames[15] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                     "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
const char* const kMinorNames[15] = {"Ab", "Eb", "Bb", "F", "C",  "G",  "D", "A",
                                     "E",  "B",  "F#", "C#", "G#", "D#", "A#"};

// These equal the values of Kind. InitDialog also hands the kind straight to SetScrollMode, so
// clef and key must keep the same numbers as kScrollClef and kScrollKey.
constexpr int kKindClef = 0;
constexpr int kKindKey = 1;
constexpr int kKindPitch = 2;

}  // namespace

// ---- Settings --------------------------------------------------------------------------------

void CTransposeSettings::Load(const IPropertiesOwner& settings) {
  const int flags = settings.GetInt(kSettingFlags);
  kind = settings.GetInt(kSettingKind);
  direction = settings.GetInt(kSettingDirection);
  semitones = settings.GetInt(kSettingSemitones);
  octaves = settings.GetInt(kSettingOctaves);
  // A stored number above zero counts as 1, anything else as 0.
  strategy = settings.GetInt(kSettingStrategy) > 0 ? 1 : 0;
  enharmonic = (flags & kEnharmonic) != 0;
  adjustStems = (flags & kAdjustStems) != 0;
  transposeSymbols = (flags & kTransposeSymbols) != 0;
  askForChord = (flags & kAskForChord) != 0;
  moveRests = (flags & kMoveRests) != 0;
}

void CTransposeSettings::Save(IPropertiesOwner& settings) const {
  settings.SetInt(kSettingFlags, 0);
  settings.SetInt(kSettingKind, kind);
  settings.SetInt(kSettingDirection, direction);
  settings.SetInt(kSettingSemitones, semitones);
  int flags = 0;
  if (enharmonic) flags |= kEnharmonic;
  if (adjustStems) flags |= kAdjustStems;
  if (transposeSymbols) flags |= kTransposeSymbols;
  if (askForChord) flags |= kAskForChord;
  if (moveRests) flags |= kMoveRests;
  // With no option on, the 0 stored at the top stands.
  if (flags) settings.SetInt(kSettingFlags, flags);
  settings.SetInt(kSettingOctaves, octaves);
  settings.SetInt(kSettingStrategy, strategy);
}

void CTransposeSettings::WriteToPage(CTransposeTypePage& page) const {
  page.semitones = semitones;
  page.enharmonic = enharmonic;
  page.octaves = octaves;
  page.adjustStems = adjustStems;
  page.transposeSymbols = transposeSymbols;
  page.askForChord = askForChord;
  page.moveRests = moveRests;
  page.strategy = strategy;
  // SetKind only stores the number. Unlike ChangeKind it leaves the scroll bar and the part choice
  // alone, and InitDialog brings those into line.
  page.SetKind(kind);
  page.SetDirection(direction);
}

void CTransposeSettings::ReadFromPage(CTransposeTypePage& page) {
  semitones = page.semitones;
  enharmonic = page.enharmonic;
  octaves = page.octaves;
  adjustStems = page.adjustStems;
  transposeSymbols = page.transposeSymbols;
  askForChord = page.askForChord;
  moveRests = page.moveRests;
  strategy = page.strategy;
  kind = page.GetKind();
  // GetDirection gives 0 when notes are not to move, and it may settle an unchecked radio, which
  // is why the page cannot be const here.
  direction = page.GetDirection();
}

// ---- Helpers ---------------------------------------------------------------------------------

std::string MajorKeyName(int key) { return key >= -7 && key <= 7 ? kMajorNames[key + 7] : ""; }
std::string MinorKeyName(int key) { return key >= -7 && key <= 7 ? kMinorNames[key + 7] : ""; }
int ClampSemitones(int value) { return std::clamp(value, -12, 12); }
int ClampOctaves(int value) { return std::clamp(value, -2, 2); }

// Each number is looked up on its own and the first match wins. With bars 5, 6, 7, a range from 6
// through 9 gives columns 1 and 2, as 9 is not found. The outputs stay untouched when the result
// is false.
bool ResolveBarColumns(const std::vector<int>& barNumbers, int from, int through, int& firstColumn, int& lastColumn) {
  if (barNumbers.empty()) return false;
  const auto find = [&](int bar) {
    const auto it = std::find(barNumbers.begin(), barNumbers.end(), bar);
    return it == barNumbers.end() ? -1 : int(it - barNumbers.begin());
  };
  firstColumn = find(from);
  if (firstColumn < 0) firstColumn = 0;
  lastColumn = find(through);
  if (lastColumn < 0) lastColumn = int(barNumbers.size()) - 1;
  return true;
}

// ---- Limits page -----------------------------------------------------------------------------

CTransposeRangePage::CTransposeRangePage(int first, int last, std::vector<std::string> staffNames, int currentStaff,
                                         bool selection, int selectionFirstBar, int selectionLastBar)
    : firstBar(first),
      lastBar(last),
      hasSelection(selection),
      m_staffNames(std::move(staffNames)),
      m_currentStaff(currentStaff),
      m_selectionFirstBar(selectionFirstBar),
      m_selectionLastBar(selectionLastBar) {}

void CTransposeRangePage::InitDialog() {
  if (hasSelection) {
    range = kSelectedArea;
    fromBar = m_selectionFirstBar;
    throughBar = m_selectionLastBar;
  } else {
    range = kEntireScore;
    fromBar = firstBar;
    throughBar = lastBar;
  }
  // Called for its corrections to range and voiceChoice; the returned enabling is not used.
  UpdateControls();
}

// Choice 0 is "All Parts", so staff 0 is choice 1.
int CTransposeRangePage::SelectCurrentPart() const { return m_currentStaff >= 0 ? m_currentStaff + 1 : 1; }

CTransposeRangePage::Enabling CTransposeRangePage::UpdateControls() {
  if (range == kSelectedArea && !hasSelection) range = kEntireScore;
  Enabling e;
  e.fromThrough = range == kMeasure;
  e.selectedArea = hasSelection;
  e.partCombo = range != kSelectedArea;
  // A voice can be picked only when one part is chosen and the kind is pitch; without a type page
  // it stays off.
  e.voiceCombo = partChoice > 0 && m_typePage && m_typePage->GetKind() == kKindPitch;
  if (!e.voiceCombo) voiceChoice = 0;
  return e;
}

bool CTransposeRangePage::Validate() const {
  return firstBar <= fromBar && fromBar <= lastBar && fromBar <= throughBar && throughBar <= lastBar;
}

std::vector<std::string> CTransposeRangePage::PartChoices() const {
  std::vector<std::string> choices{"All Parts"};
  choices.insert(choices.end(), m_staffNames.begin(), m_staffNames.end());
  return choices;
}

std::vector<std::string> CTransposeRangePage::VoiceChoices() {
  return {"All Voices", "Voice 1", "Voice 2", "Voice 3", "Voice 4"};
}

// ---- Type page -------------------------------------------------------------------------------

CTransposeTypePage::CTransposeTypePage(CTransposeRangePage* rangePage) : m_rangePage(rangePage) {
  // The range page keeps this bare pointer and reads the kind through it, so it must not update
  // its controls once this page is gone.
  if (m_rangePage) m_rangePage->SetTypePage(this);
}

void CTransposeTypePage::ReadScoreKeyAndClef(int key, int clef) {
  SetKey(key);
  SetClef(clef);
  scoreKey = key;
  scoreClef = clef;
}

void CTransposeTypePage::InitDialog() {
  // For the pitch kind this changes nothing, since SetScrollMode acts only on the clef and key
  // modes.
  SetScrollMode(m_kind);
  lastKey = GetKey();
  lastClef = GetClef();
  keyPart = 0;
  clefPart = m_rangePage ? m_rangePage->SelectCurrentPart() : 0;
  if (m_rangePage) {
    m_rangePage->partChoice = m_kind == kKindClef ? clefPart : 0;
    m_rangePage->UpdateControls();
  }
}

// The values of the kind being left must be stored first, because the setters below overwrite what
// GetKey and GetClef return. Leaving the pitch kind stores nothing, and entering it sets the part
// choice to 0.
void CTransposeTypePage::ChangeKind(int kind) {
  if (kind == m_kind) return;
  const int part = m_rangePage ? m_rangePage->partChoice : 0;
  if (m_kind == kKindClef) {
    lastClef = GetClef();
    clefPart = part;
  } else if (m_kind == kKindKey) {
    lastKey = GetKey();
    keyPart = part;
  }
  if (m_rangePage) m_rangePage->partChoice = kind == kKindClef ? clefPart : (kind == kKindKey ? keyPart : 0);
  if (kind == kKindClef) {
    // The bar may still be in key mode here. SetKey then moves its position too, so SetScrollMode
    // saves the score's key and not the one last shown.
    SetKey(scoreKey);
    SetClef(lastClef);
    SetScrollMode(kScrollClef);
  } else if (kind == kKindKey) {
    SetClef(scoreClef);
    SetKey(lastKey);
    SetScrollMode(kScrollKey);
  }
  m_kind = kind;
  if (m_rangePage) m_rangePage->UpdateControls();
}

int CTransposeTypePage::GetDirection() {
  if (!m_moveNotes) return 0;
  // With notes set to move but no radio checked, closest (2) is chosen and remembered.
  if (m_directionRadio == 0) m_directionRadio = 2;
  return m_directionRadio;
}

void CTransposeTypePage::SetDirection(int direction) {
  m_direction = direction;
  m_moveNotes = direction != 0;
  // A direction of 0 leaves the radio as it was: after -1 and then 0, SetMoveNotes(true) makes
  // GetDirection return -1 again.
  if (direction != 0) m_directionRadio = direction;
}

void CTransposeTypePage::SetMoveNotes(bool on) { m_moveNotes = on; }

// The bar holds the key negated, so moving up adds sharps: three sharps is position -3, and one
// line up gives -4, four sharps.
int CTransposeTypePage::GetKey() const { return m_scrollMode == kScrollKey ? -m_scrollPos : m_key; }

void CTransposeTypePage::SetKey(int key) {
  m_key = std::clamp(key, -7, 7);
  if (m_scrollMode == kScrollKey) m_scrollPos = -m_key;
}

int CTransposeTypePage::GetClef() const { return m_scrollMode == kScrollClef ? m_scrollPos : m_clef; }

void CTransposeTypePage::SetClef(int clef) {
  m_clef = std::clamp(clef, 1, 9);
  if (m_scrollMode == kScrollClef) m_scrollPos = m_clef;
}

void CTransposeTypePage::SetScrollMode(int mode) {
  // Keep what the bar showed before it changes meaning.
  if (m_scrollMode == kScrollKey) m_key = -m_scrollPos;
  else if (m_scrollMode == kScrollClef) m_clef = m_scrollPos;
  if (mode == kScrollClef) {
    m_scrollMode = mode;
    m_scrollMin = 1;
    m_scrollMax = 9;
    m_scrollPos = m_clef;
  } else if (mode == kScrollKey) {
    m_scrollMode = mode;
    m_scrollMin = -7;
    m_scrollMax = 7;
    m_scrollPos = -m_key;
  }
}

void CTransposeTypePage::Scroll(int action, int thumb) {
  if (m_scrollMode != kScrollClef && m_scrollMode != kScrollKey) return;
  const int middle = (m_scrollMin + m_scrollMax) / 2;
  int pos = m_scrollPos;
  switch (action) {
    case kLineUp: --pos; break;
    case kLineDown: ++pos; break;
    // Paging stops at the middle on the way to an end. For clefs (1 to 9, middle 5), position 7
    // pages up to 5 and then to 1.
    case kPageUp: pos = pos <= middle ? m_scrollMin : middle; break;
    case kPageDown: pos = pos >= middle ? m_scrollMax : middle; break;
    case kThumbTrack: pos = thumb; break;
    default: return;
  }
  // Line steps and thumb values can pass the ends, so they are clamped here.
  m_scrollPos = std::clamp(pos, m_scrollMin, m_scrollMax);
}

CTransposeTypePage::Enabling CTransposeTypePage::UpdateControls() const {
  Enabling e;
  e.keyControls = m_kind != kKindPitch;
  e.octaves = m_kind == kKindClef;
  e.moveNotes = m_kind == kKindKey;
  e.directionRadios = m_kind == kKindKey && m_moveNotes;
  e.semitones = m_kind == kKindPitch;
  e.askForChord = transposeSymbols;
  return e;
}

std::string CTransposeTypePage::MajorLabel() const { return MajorKeyName(GetKey()) + cant::LoadString(24693); }
std::string CTransposeTypePage::MinorLabel() const { return MinorKeyName(GetKey()) + cant::LoadString(24692); }

}  // namespace transpose
