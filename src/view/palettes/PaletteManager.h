#pragma once
// The tool state every edit in the notation view starts from: which palette command is the
// current tool, which modifiers are on, the edit mode word, the numbers that go with the value
// tools and the edit cursor. One manager serves every open document; each score document keeps
// a copy of it (CPaletteState) and puts it back when it becomes active.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <QCursor>
#include <QPointer>
#include <QRect>

#include <vector>

#include "base/WinTypes.h"
#include "score/model/GuitarChordChunk.h"
#include "view/PaletteModes.h"

class CKVToolBox;
class CKVToolBoxBtn;
class CPaletteBar;
class QWidget;
struct CPaletteState;

// The palette windows as the tool state sees them (null until the main frame created them).
class IPaletteWindows {
 public:
  virtual ~IPaletteWindows() = default;
  virtual bool HasPalette(int palette) const = 0;
  virtual bool IsPaletteVisible(int palette) const = 0;
  // Shows palette `id` − 0x4000 for `command`.
  virtual void ShowPalette(UINT id, UINT command) = 0;
  // Lets the palette's buttons follow the chosen command (a flyout's button takes its look).
  virtual void SelectCommand(int palette, UINT command) = 0;
  // A tool chosen by other means than a flyout's own buttons: every open flyout that does not
  // offer it and that the user has not moved away closes.
  virtual void CloseFlyoutsWithout(UINT command) {}
  // The first button of `command` on the palette takes the checked look and, when disabled,
  // the disabled one.
  virtual void ShowCommandState(int palette, UINT command, bool checked, bool enabled) = 0;
};

// The value dialogs of the three value tools; each returns true on OK with the fields written.
class IToolValueDialogs {
 public:
  virtual ~IToolValueDialogs() = default;
  virtual bool EditMeasureRest(int& count) = 0;
  virtual bool EditTimeSignature(int& numerator, int& denominator) = 0;
  virtual bool EditRhythmicGroup(int& divisions, int& value) = 0;
};

// The modal dialogs of the value tools, without a parent window.
IToolValueDialogs& DefaultToolValueDialogs();

class CPaletteManager {
 public:
  static constexpr UINT kFirstCommand = 16400;
  static constexpr UINT kLastCommand = 16573;
  static constexpr UINT kCommandCount = kLastCommand - kFirstCommand + 1;
  static constexpr int kPaletteCount = 7;
  static constexpr int kValueCount = 5;

  // Bits of a command's flag byte.
  static constexpr uint8_t kFlagTool = 0x80;
  static constexpr uint8_t kFlagEnabled = 0x40;
  static constexpr uint8_t kFlagChecked = 0x20;
  static constexpr uint8_t kFlagPaletteMask = 0x1F;

  // Commands with a meaning of their own here.
  static constexpr UINT kNoteBreve = 16400;
  static constexpr UINT kNoteQuarter = 16403;
  static constexpr UINT kNoteEighth = 16404;
  static constexpr UINT kNote128th = 16408;
  static constexpr UINT kCluster = 16409;
  static constexpr UINT kRightBeam = 16410;
  static constexpr UINT kMiddleBeam = 16411;
  static constexpr UINT kLeftBeam = 16412;
  static constexpr UINT kGraceNote = 16413;
  static constexpr UINT kRestBreve = 16422;
  static constexpr UINT kRest128th = 16430;
  static constexpr UINT kMeasureRest = 16431;
  static constexpr UINT kDot = 16432;
  static constexpr UINT kDoubleDot = 16433;
  static constexpr UINT kCustomTimeSignature = 16497;
  static constexpr UINT kCustomRhythmicGroup = 16503;

  // Ids of the program's own cursors (the tool cursors are keyed by the computed id).
  static constexpr uint32_t kCursorController = 221;
  static constexpr uint32_t kCursorHiddenSymbols = 20607;
  static constexpr uint32_t kCursorProgramChange = 20021;
  static constexpr uint32_t kCursorDelete = 20602;
  static constexpr uint32_t kCursorZoom = 20603;
  static constexpr uint32_t kCursorPaste = 165;
  static constexpr uint32_t kCursorSelect = 19353;
  static constexpr uint32_t kCursorHandGrip = 343;
  static constexpr uint32_t kCursorHand = 342;
  static constexpr uint32_t kCursorNudge = 212;

  CPaletteManager();
  ~CPaletteManager();

  // Back to the state of a fresh start (flags, values, mode word, saved tools).
  void Reset();

  UINT GetCheckedTool() const;
  UINT FindCheckedCommand(UINT first, UINT last) const;
  void UncheckTools(bool all);
  bool SelectTool(UINT command);
  void ToggleCommand(UINT command);
  void CheckRadioCommand(UINT first, UINT last, UINT command);
  void EnableRangeIfAnyChecked(UINT firstA, UINT lastA, UINT firstB, UINT lastB);
  void EditToolValue(UINT command);
  DWORD SetModeFlags(DWORD mask, DWORD bits);
  DWORD GetModeFlags() const { return m_modeFlags; }
  void SaveTools();
  void ResetTools();
  bool CheckTemporaryTool();
  // What holding Shift in the notation view does: the tools are saved and the nudge mode is
  // taken until Shift is let go (CheckTemporaryTool).
  void TakeTemporaryNudge();
  // Select, Zoom and Nudge: on, they remember the mode before; off, they bring it back
  // (Insert when that was the same mode).
  void ToggleMode(DWORD bit);
  void ChooseCursor(UINT tool, bool controllerMode, bool controllerCursor, bool grip);
  void UpdateCursor(bool controllerMode, bool controllerCursor, bool grip);

  // On: checked and enabled, as the edit engine reads it.
  bool IsOn(UINT command) const;
  bool IsChecked(UINT command) const;
  bool IsEnabled(UINT command) const;
  bool IsTool(UINT command) const;
  int PaletteOf(UINT command) const;

  std::array<uint8_t, kCommandCount>& Flags() { return m_flags; }
  const std::array<uint8_t, kCommandCount>& Flags() const { return m_flags; }
  std::array<int16_t, kValueCount>& Values() { return m_values; }
  const std::array<int16_t, kValueCount>& Values() const { return m_values; }
  // The chord the Guitar chord tool starts its dialog on: the record and its display override.
  struct ToolChord {
    CGuitarChunkData data;
    int32_t appearance = 0;
  };
  ToolChord& CurrentChord() { return m_chord; }

  uint32_t GetCursorId() const { return m_cursorId; }
  // The current edit cursor: a drawn tool cursor or a standard shape.
  QCursor GetCursor() const { return m_toolCursor ? *m_toolCursor : QCursor(m_shape); }
  bool HasRehearsalLetters() const { return m_rehearsalLetters; }
  // The active document's rehearsal marks are letters (true) or numbers; the rehearsal buttons
  // and the cursor follow.
  void SetRehearsalLetters(bool letters);
  UINT GetLastValueTool() const { return m_lastValueTool; }

  // ---- The palette windows ----
  static constexpr UINT kFirstPaletteId = 0x4000;
  static constexpr UINT kFirstFlyoutId = 16366;
  static constexpr int kFlyoutCount = 18;

  // Builds the seven palettes and their flyouts as tool windows of the frame (hidden).
  bool CreatePalettes(QWidget* frame);
  // Deletes the palette windows (the frame is going away).
  void DestroyPalettes();
  CPaletteBar* GetPalette(int index) const;
  // The flyout with the control id 16366 + index.
  CKVToolBox* GetFlyout(int index) const;
  QWidget* GetFrame() const;
  void UpdateRehearsalButtons();
  const std::vector<QPointer<CKVToolBoxBtn>>& RehearsalButtons() const { return m_rehearsalButtons; }

  // ---- Places ----
  std::array<uint32_t, kPaletteCount>& Positions() { return m_positions; }
  void LoadDefaultPositions();
  void LoadPositions(bool save);
  bool SyncPositions(bool store);
  void HideAll();
  void ShowAll(bool show);
  bool ShowPalette(UINT paletteId, UINT command);
  bool IsPaletteWindow(const QWidget* window) const;
  void CloseFlyouts();
  void SaveViewState(CPaletteState* state);
  void ApplyViewState(CPaletteState* state);
  void SaveCurrentViewState();
  void SetActiveViewState(CPaletteState* state);
  void ReleaseViewState(CPaletteState* state);
  // A document has read its state from its file: applied when it is the active one.
  void StateLoaded(CPaletteState* state);
  CPaletteState* GetCurrentState() const { return m_currentState; }
  bool ArePalettesOpen() const { return m_palettesOpen; }
  UINT GetLastShownPalette() const { return m_lastShown; }
  void SetLastShownPalette(UINT id) { m_lastShown = id; }
  // The screen area palettes stay in (the frame's screen by default).
  void SetWorkAreaQuery(std::function<QRect()> query) { m_workArea = std::move(query); }
  QRect WorkArea() const;
  // Whether the main window is minimised (the frame's state by default).
  void SetMinimisedQuery(std::function<bool()> query) { m_minimised = std::move(query); }
  // Whether Shift and Ctrl are both held (the desktop's state by default).
  void SetShiftCtrlQuery(std::function<bool()> query) { m_shiftCtrl = std::move(query); }
  // The top-left corner of a bar's floating frame.
  static QPoint BarPlace(const QWidget* bar);
  static void FloatBarAt(QWidget* bar, QPoint place);

  void SetWindows(IPaletteWindows* windows) { m_windows = windows; }
  IPaletteWindows* GetWindows() const { return m_windows; }
  void SetValueDialogs(IToolValueDialogs* dialogs) { m_dialogs = dialogs; }
  // Draws the cursor of a tool id (the computed id: tool plus delete, stem and beam offsets);
  // a null cursor (Qt::BitmapCursor with no pixmap) means none. Without a maker there are none.
  using CursorMaker = std::function<bool(uint32_t id, QCursor& cursor)>;
  void SetToolCursorMaker(CursorMaker maker) { m_cursorMaker = std::move(maker); }
  // Whether Shift is held and whether Caps Lock is toggled on (the desktop's key state when unset).
  void SetKeyStateQuery(std::function<bool()> shiftHeld, std::function<bool()> capsLock);
  // Called after the cursor changed so that the view under the mouse shows it.
  void SetCursorSink(std::function<void(const QCursor&)> sink) { m_cursorSink = std::move(sink); }
  // Told when the rehearsal marks turn letters or numbers (the palettes relabel their buttons).
  void SetRehearsalSink(std::function<void(bool letters)> sink) { m_rehearsalSink = std::move(sink); }

 private:
  uint8_t& FlagOf(UINT command) { return m_flags[command - kFirstCommand]; }
  uint8_t FlagOf(UINT command) const { return m_flags[command - kFirstCommand]; }
  static bool InTable(UINT command) { return command - kFirstCommand < kCommandCount; }

  std::array<uint8_t, kCommandCount> m_flags{};
  std::array<int16_t, kValueCount> m_values{};
  ToolChord m_chord;
  DWORD m_modeFlags = palette_mode::kInsert;
  Qt::CursorShape m_shape = Qt::ArrowCursor;
  std::shared_ptr<QCursor> m_toolCursor;  // made on the first use: no cursors before the application
  uint32_t m_cursorId = 0;
  bool m_rehearsalLetters = false;
  DWORD m_savedMode = 0;
  UINT m_savedTool = 0;
  UINT m_savedBeam = 0;
  UINT m_savedDot = 0;
  DWORD m_toggleSavedMode = palette_mode::kInsert;
  UINT m_lastValueTool = kNoteQuarter;
  IPaletteWindows* m_windows = nullptr;
  IToolValueDialogs* m_dialogs = nullptr;
  CursorMaker m_cursorMaker;
  std::function<bool()> m_shiftHeld;
  std::function<bool()> m_capsLock;
  std::function<void(const QCursor&)> m_cursorSink;
  std::function<void(bool)> m_rehearsalSink;

  bool IsMinimised() const;
  QWidget* Bar(int index) const;  // palettes 0..6, then the flyouts 7..24
  void RecordPositions();
  std::vector<QPointer<CPaletteBar>> m_palettes;  // the frame owns the windows
  std::vector<QPointer<CKVToolBox>> m_flyoutBoxes;
  // Buttons of palettes Qt may delete with their window: guarded, never followed when gone.
  std::vector<QPointer<CKVToolBoxBtn>> m_rehearsalButtons;
  std::unique_ptr<IPaletteWindows> m_ownWindows;
  std::array<uint32_t, kPaletteCount> m_positions{};
  bool m_palettesOpen = false;
  CPaletteState* m_currentState = nullptr;
  UINT m_lastShown = 0;
  std::function<QRect()> m_workArea;
  std::function<bool()> m_minimised;
  std::function<bool()> m_shiftCtrl;
};

extern CPaletteManager g_paletteManager;
