/*
 * Holds the state behind the palettes: a byte of flags for each command, the mode bits, the values
 * of the tools that ask for numbers, and the current cursor. SelectTool is the main path: it
 * toggles the command, settles which beams and grace notes are enabled, shows the result in the
 * windows, may open a dialog and ends by choosing the cursor. SaveTools and ResetTools work as a
 * pair around a temporary tool, and ResetTools replays the saved choices through SelectTool.
 * Windows, dialogs, cursor maker and sinks are optional, and the code tests for them before use.
 */
#include "view/palettes/PaletteManager.h"

#include <QGuiApplication>

CPaletteManager g_paletteManager;

namespace {

using namespace palette_mode;

// Both ends belong to the run. The runs follow each other without a gap from 16400 to 16573, so
// Reset rewrites the byte of each of these commands.
struct FlagRun {
  UINT first;
  UINT last;
  uint8_t flag;
};

// The starting flag byte of every palette command: tool, enabled, and the palette that shows it.
constexpr FlagRun kInitialFlags[] = {
    {16400, 16409, 0xC0}, {16410, 16413, 0x00}, {16414, 16420, 0xC0}, {16421, 16421, 0x40},
    {16422, 16433, 0xC0}, {16434, 16446, 0xC3}, {16447, 16455, 0xC2}, {16456, 16473, 0xC1},
    {16474, 16497, 0xC2}, {16498, 16503, 0xC0}, {16504, 16517, 0xC4}, {16518, 16528, 0xC5},
    {16529, 16545, 0xC6}, {16546, 16547, 0xC2}, {16548, 16548, 0xC3}, {16549, 16551, 0xC6},
    {16552, 16552, 0xC5}, {16553, 16553, 0xC2}, {16554, 16555, 0xC4}, {16556, 16557, 0xC3},
    {16558, 16558, 0xC4}, {16559, 16560, 0xC1}, {16561, 16561, 0xC0}, {16562, 16562, 0xC5},
    {16563, 16567, 0xC3}, {16568, 16573, 0x40},
};

// Slot 0 is the measure rest count, 1 and 2 the time signature, 3 and 4 the divisions and value of
// the rhythmic group. The start is therefore 2 measures, 4/4, and 3 divisions with value 1.
constexpr std::array<int16_t, CPaletteManager::kValueCount> kInitialValues{2, 4, 4, 3, 1};

bool IsNoteValueBelowBreve(UINT c) { return c >= 16401 && c <= 16408; }
bool IsRestValueBelowBreve(UINT c) { return c >= 16423 && c <= 16430; }
bool IsDot(UINT c) { return c == CPaletteManager::kDot || c == CPaletteManager::kDoubleDot; }

Qt::CursorShape ProgramCursor(uint32_t id) {
  switch (id) {
    case CPaletteManager::kCursorController: return Qt::SizeVerCursor;
    case CPaletteManager::kCursorHiddenSymbols: return Qt::WhatsThisCursor;
    case CPaletteManager::kCursorDelete: return Qt::ForbiddenCursor;
    case CPaletteManager::kCursorZoom: return Qt::CrossCursor;
    case CPaletteManager::kCursorPaste: return Qt::DragCopyCursor;
    case CPaletteManager::kCursorSelect: return Qt::CrossCursor;
    case CPaletteManager::kCursorHandGrip: return Qt::ClosedHandCursor;
    case CPaletteManager::kCursorHand: return Qt::OpenHandCursor;
    case CPaletteManager::kCursorNudge: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

CPaletteManager::CPaletteManager() { Reset(); }

CPaletteManager::~CPaletteManager() = default;

void CPaletteManager::Reset() {
  for (const FlagRun& run : kInitialFlags)
    for (UINT c = run.first; c <= run.last; ++c) FlagOf(c) = run.flag;
  m_values = kInitialValues;
  m_modeFlags = kInsert;
  m_shape = Qt::ArrowCursor;
  m_toolCursor.reset();
  m_cursorId = 0;
  m_rehearsalLetters = false;
  m_savedMode = 0;
  m_savedTool = m_savedBeam = m_savedDot = 0;
  m_toggleSavedMode = kInsert;
  // Must come after the flags and the mode are set, so that a ResetTools with no SaveTools of its
  // own returns to this fresh state.
  SaveTools();
  m_lastValueTool = kNoteQuarter;
  m_chord = {};
}

// The range test comes first because the flag lookup is meant for commands in the table; others
// simply read as false.
bool CPaletteManager::IsChecked(UINT command) const { return InTable(command) && (FlagOf(command) & kFlagChecked); }
bool CPaletteManager::IsEnabled(UINT command) const { return InTable(command) && (FlagOf(command) & kFlagEnabled); }
bool CPaletteManager::IsTool(UINT command) const { return InTable(command) && (FlagOf(command) & kFlagTool); }
bool CPaletteManager::IsOn(UINT command) const { return IsChecked(command) && IsEnabled(command); }
int CPaletteManager::PaletteOf(UINT command) const {
  return InTable(command) ? FlagOf(command) & kFlagPaletteMask : -1;
}

// A value and its dot can be checked together; the lowest command number is returned, and 0 when
// no tool is checked.
UINT CPaletteManager::GetCheckedTool() const {
  for (UINT c = kFirstCommand; c <= kLastCommand; ++c)
    if ((FlagOf(c) & (kFlagTool | kFlagChecked)) == (kFlagTool | kFlagChecked)) return c;
  return 0;
}

UINT CPaletteManager::FindCheckedCommand(UINT first, UINT last) const {
  for (UINT c = first; c <= last; ++c)
    if (IsChecked(c)) return c;
  return 0;
}

void CPaletteManager::UncheckTools(bool all) {
  for (uint8_t& f : m_flags)
    if (all || (f & kFlagTool)) f &= static_cast<uint8_t>(~kFlagChecked);
}

void CPaletteManager::ToggleCommand(UINT command) {
  if (!InTable(command)) return;
  // Read before the loop, which may clear the command's own flag; the last step needs the state
  // from before. Choosing a half note while a dotted quarter is checked clears both the quarter
  // and the dot, then checks the half.
  const bool wasChecked = FlagOf(command) & kFlagChecked;
  if (FlagOf(command) & kFlagTool) {
    const bool valueCommand = IsNoteValueBelowBreve(command) || IsRestValueBelowBreve(command);
    for (UINT e = kFirstCommand; e <= kLastCommand; ++e) {
      uint8_t& f = FlagOf(e);
      if ((f & (kFlagTool | kFlagChecked)) != (kFlagTool | kFlagChecked)) continue;
      // Switching a note or rest value off keeps its dot; a dot keeps the value it dots.
      if (IsDot(e) && valueCommand && wasChecked) continue;
      if (IsDot(command) && (IsNoteValueBelowBreve(e) || IsRestValueBelowBreve(e))) continue;
      f &= static_cast<uint8_t>(~kFlagChecked);
    }
  }
  if (wasChecked)
    FlagOf(command) &= static_cast<uint8_t>(~kFlagChecked);
  else
    FlagOf(command) |= kFlagChecked;
}

// Call it after ToggleCommand. It acts only if the command ended up checked, clearing its
// neighbours in the range, so a second click can leave none checked.
void CPaletteManager::CheckRadioCommand(UINT first, UINT last, UINT command) {
  if (!InTable(command) || (FlagOf(command) & kFlagTool) || !(FlagOf(command) & kFlagChecked)) return;
  if (command < first || command > last) return;
  for (UINT c = first; c <= last; ++c)
    if (InTable(c)) FlagOf(c) &= static_cast<uint8_t>(~kFlagChecked);
  FlagOf(command) |= kFlagChecked;
}

// Changes only the enabled flags of the second range. A command there can stay checked while
// disabled, which is why IsOn tests both.
void CPaletteManager::EnableRangeIfAnyChecked(UINT firstA, UINT lastA, UINT firstB, UINT lastB) {
  const bool any = FindCheckedCommand(firstA, lastA) != 0;
  for (UINT c = firstB; c <= lastB; ++c) {
    if (!InTable(c)) continue;
    if (any)
      FlagOf(c) |= kFlagEnabled;
    else
      FlagOf(c) &= static_cast<uint8_t>(~kFlagEnabled);
  }
}

// Toggles, so selecting a checked command switches it off. A command outside the table only
// refreshes the cursor; ResetTools relies on this when the saved tool is 0.
bool CPaletteManager::SelectTool(UINT command) {
  if (!InTable(command)) {
    UpdateCursor(false, false, false);
    return false;
  }
  const int palette = PaletteOf(command);
  if (m_windows && m_windows->HasPalette(palette)) {
    // The dots live on the notes palette but do not bring a hidden one back.
    if (!m_windows->IsPaletteVisible(palette) && !(IsDot(command) && palette <= 1))
      m_windows->ShowPalette(0x4000 + static_cast<UINT>(palette), command);
    m_windows->SelectCommand(palette, command);
    m_windows->CloseFlyoutsWithout(command);
  }
  ToggleCommand(command);
  CheckRadioCommand(kRightBeam, kLeftBeam, command);
  // Beams follow an eighth or shorter; the grace note an eighth to a thirty-second, or any
  // beamable value while a beam is on.
  if (FindCheckedCommand(kRightBeam, kLeftBeam)) {
    EnableRangeIfAnyChecked(kNoteEighth, kNote128th, kRightBeam, kGraceNote);
  } else {
    EnableRangeIfAnyChecked(kNoteEighth, kNote128th, kRightBeam, kLeftBeam);
    EnableRangeIfAnyChecked(kNoteEighth, 16406, kGraceNote, kGraceNote);
  }
  if (m_windows) {
    // Shows the state of the whole table, because one click can uncheck other tools and enable or
    // disable the beams.
    for (UINT c = kFirstCommand; c <= kLastCommand; ++c) {
      const int p = PaletteOf(c);
      if (m_windows->HasPalette(p)) m_windows->ShowCommandState(p, c, IsChecked(c), IsEnabled(c));
    }
  }
  // Has to follow the toggling: a dialog opens only for a tool that is now checked, not for one
  // just switched off.
  EditToolValue(command);
  UpdateCursor(false, false, false);
  if ((command >= kNoteBreve && command <= kNote128th) || (command >= kRestBreve && command <= kRest128th))
    m_lastValueTool = command;
  return true;
}

void CPaletteManager::EditToolValue(UINT command) {
  // kToolRestore is set while ResetTools replays the saved tools, which keeps the dialogs from
  // opening again.
  if ((m_modeFlags & kToolRestore) || !IsTool(command) || !IsChecked(command)) return;
  IToolValueDialogs& dialogs = m_dialogs ? *m_dialogs : DefaultToolValueDialogs();
  if (command == kMeasureRest) {
    int count = m_values[0];
    if (dialogs.EditMeasureRest(count)) m_values[0] = static_cast<int16_t>(count);
  } else if (command == kCustomTimeSignature) {
    int numerator = m_values[1];
    int denominator = m_values[2];
    if (dialogs.EditTimeSignature(numerator, denominator)) {
      m_values[1] = static_cast<int16_t>(numerator);
      m_values[2] = static_cast<int16_t>(denominator);
    }
  } else if (command == kCustomRhythmicGroup) {
    int divisions = m_values[3];
    int value = m_values[4];
    if (dialogs.EditRhythmicGroup(divisions, value)) {
      m_values[3] = static_cast<int16_t>(divisions);
      m_values[4] = static_cast<int16_t>(value);
    }
  }
}

// Clears the mask bits, then sets all of bits, even those outside the mask. Flags 0111 with mask
// 0011 and bits 0010 give 0110. The cursor is not updated here.
DWORD CPaletteManager::SetModeFlags(DWORD mask, DWORD bits) {
  m_modeFlags = (m_modeFlags & ~mask) | bits;
  return m_modeFlags;
}

void CPaletteManager::ToggleMode(DWORD bit) {
  if (m_modeFlags & bit) {
    // Falls back to insert mode when the saved mode is the very one being left; otherwise the
    // toggle would never leave it.
    const DWORD back = m_toggleSavedMode == bit ? kInsert : m_toggleSavedMode;
    SetModeFlags(kExclusiveMask, back);
  } else {
    m_toggleSavedMode = m_modeFlags & kExclusiveMask;
    SetModeFlags(kExclusiveMask, bit);
  }
}

void CPaletteManager::SaveTools() {
  m_savedTool = GetCheckedTool();
  m_savedBeam = FindCheckedCommand(kRightBeam, kLeftBeam);
  m_savedDot = FindCheckedCommand(kDot, kDoubleDot);
  m_savedMode = m_modeFlags & kExclusiveMask;
}

void CPaletteManager::ResetTools() {
  // The mode goes back first, since each SelectTool below chooses a cursor from it.
  m_modeFlags = (m_modeFlags & ~kExclusiveMask) | m_savedMode | kToolRestore;
  // Everything is unchecked because SelectTool toggles: a tool still checked would be switched off
  // instead of restored.
  UncheckTools(true);
  SelectTool(m_savedTool);
  // The beam follows the tool because it is the checked value that enables the beams.
  if (m_savedBeam) SelectTool(m_savedBeam);
  // The dot comes last, as choosing a value clears it. If the dot was itself the saved tool it is
  // already on, and selecting it again would switch it off.
  if (m_savedDot && !FindCheckedCommand(kDot, kDoubleDot)) SelectTool(m_savedDot);
  m_modeFlags &= ~kToolRestore;
}

void CPaletteManager::TakeTemporaryNudge() {
  // A second call must not save again, or the nudge state would replace the user's own tools.
  if (m_modeFlags & kTemporaryTool) return;
  SaveTools();
  UncheckTools(true);
  SetModeFlags(kExclusiveMask, kTemporaryTool | kNudge);
  UpdateCursor(false, false, false);
}

void CPaletteManager::SetKeyStateQuery(std::function<bool()> shiftHeld, std::function<bool()> capsLock) {
  m_shiftHeld = std::move(shiftHeld);
  m_capsLock = std::move(capsLock);
}

// Ends the temporary tool once Shift is released, then tells whether one is still active or,
// failing that, whether Caps Lock is on.
bool CPaletteManager::CheckTemporaryTool() {
  const bool shift = m_shiftHeld ? m_shiftHeld()
                                 : (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
  if ((m_modeFlags & kTemporaryTool) && !shift) {
    ResetTools();
    m_modeFlags &= ~kTemporaryTool;
  }
  if (m_modeFlags & kTemporaryTool) return true;
  return m_capsLock ? m_capsLock() : false;
}

// Modes are tried in a fixed order and the first match wins; the tool's own cursor is reached only
// when none of them applies.
void CPaletteManager::ChooseCursor(UINT tool, bool controllerMode, bool controllerCursor, bool grip) {
  m_modeFlags &= ~kSharedCursor;
  m_cursorId = tool;
  bool have = false;
  m_toolCursor.reset();
  const auto program = [&](uint32_t id) {
    m_shape = ProgramCursor(id);
    have = true;
  };
  if (controllerMode) {
    m_shape = controllerCursor ? ProgramCursor(kCursorController) : Qt::ArrowCursor;
    return;
  }
  if ((m_modeFlags & kHiddenSymbols) && tool == 0) program(kCursorHiddenSymbols);
  // Replaces the tool's id, so the last branch can build a cursor even when no tool is checked.
  if (m_modeFlags & kProgramChange) m_cursorId = kCursorProgramChange;
  const DWORD mode = m_modeFlags;
  if ((mode & kDeleteByGroup) && tool == 0) {
    program(kCursorDelete);
  } else if (mode & kZoom) {
    program(kCursorZoom);
    m_modeFlags |= kSharedCursor;
  } else if (mode & (kPaste | kPasteReplace)) {
    program(kCursorPaste);
  } else if (mode & (kSelect | kSelectOther)) {
    program(kCursorSelect);
  } else if (mode & (kVoice | kProperties)) {
    m_shape = Qt::ArrowCursor;
    have = true;
  } else if (mode & kHand) {
    program(grip ? kCursorHandGrip : kCursorHand);
  } else if (mode & kNudge) {
    program(kCursorNudge);
  } else if (m_cursorId != 0) {
    uint32_t id = m_cursorId;
    // The offsets added from here on are the ones MakeToolCursor takes off again, so both places
    // must change together. Tool 16402 with its stem down becomes 18450.
    if (mode & kDeleteByGroup) id += 512;
    if (tool >= 16402 && tool <= 16408 && (mode & kInsert) && (mode & kStemDown)) id += 2048;
    if (tool >= kNoteEighth && tool <= kNote128th) {
      if (IsOn(kRightBeam))
        id += 768;
      else if (IsOn(kMiddleBeam))
        id += 832;
      else if (IsOn(kLeftBeam))
        id += 896;
    }
    if (m_rehearsalLetters) {
      // Moves the letter variants to ids of their own: 16538 becomes 20013, and with the delete
      // offset 17050 becomes 20003.
      if (id >= 16536 && id <= 16545) id += 3475;
      if (id >= 17048 && id <= 17057) id += 2953;
      if (id >= 16792 && id <= 16801) id += 26;
    }
    m_cursorId = id;
    QCursor made;
    if (m_cursorMaker && m_cursorMaker(id, made)) {
      m_toolCursor = std::make_shared<QCursor>(made);
      have = true;
    }
  }
  // Reached when no mode matched and no cursor could be made; the plain arrow is then marked as
  // shared.
  if (!have) {
    m_shape = Qt::ArrowCursor;
    m_modeFlags |= kSharedCursor;
  }
}

void CPaletteManager::UpdateCursor(bool controllerMode, bool controllerCursor, bool grip) {
  ChooseCursor(GetCheckedTool(), controllerMode, controllerCursor, grip);
  if (m_cursorSink) m_cursorSink(GetCursor());
}

void CPaletteManager::SetRehearsalLetters(bool letters) {
  // Set before the cursor is updated, because ChooseCursor reads it to pick the letter ids.
  m_rehearsalLetters = letters;
  UpdateRehearsalButtons();
  if (m_rehearsalSink) m_rehearsalSink(letters);
  UpdateCursor(false, false, false);
}
