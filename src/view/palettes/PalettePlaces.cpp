// Where the palettes stand and when they show, and the tool choice and places each score
// document keeps.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstring>

#include "base/ProfileEntries.h"
#include "base/PropertiesOwner.h"
#include "score/tree/ScoreRecords.h"
#include "view/palettes/PaletteBars.h"
#include "view/palettes/PaletteManager.h"

namespace {

constexpr UINT kProfilePalettes = 63513;  // "ControlBars\nPalettes\n0"
constexpr UINT kPrefRecycle = 64;
constexpr UINT kPrefPalettesPerDocument = 68;
constexpr uint32_t kVisibleBit = 0x80000000u;

// The built-in places, relative to the work area's top-left corner.
constexpr uint32_t Pack(int x, int y, bool visible) {
  // Bits 0–11 hold x, bits 12–23 y and bit 31 the visible flag, so a coordinate survives only
  // between 0 and 4095: Pack(0, 224, true) gives 0x800E0000, while an x of -1 would come back as
  // 4095.
  return (static_cast<uint32_t>(x) & 0xFFF) | ((static_cast<uint32_t>(y) & 0xFFF) << 12) | (visible ? kVisibleBit : 0);
}
constexpr std::array<uint32_t, 7> kDefaultPositions = {
    Pack(0, 0, true),     Pack(0, 224, true),    Pack(0, 140, true),   Pack(0, 430, true),
    Pack(101, 136, false), Pack(156, 136, false), Pack(233, 136, false),
};

int PosX(uint32_t w) { return static_cast<int>(w & 0xFFF); }
int PosY(uint32_t w) { return static_cast<int>((w >> 12) & 0xFFF); }

// A function-local static, so the override exists from its first use whatever order other globals
// are built in. While it is set, PrefBool asks it alone and never reaches the application's
// preferences.
std::function<bool(UINT)>& PrefQuery() {
  static std::function<bool(UINT)> query;
  return query;
}

// Reads false without an application, without a preference set or when the set lacks the item, so
// both palette preferences count as off until they can be looked up.
bool PrefBool(UINT id) {
  if (PrefQuery()) return PrefQuery()(id);
  IPropertiesOwner* app = cant::GetAppProperties();
  const CPropertySet* set = app ? app->GetPreferenceSet() : nullptr;
  return set && set->FindItem(id) && app->GetPrefBool(id);
}

// The palette windows as the tool state reaches them.
class CBarWindows : public IPaletteWindows {
 public:
  // Holds only a reference, so the manager must outlive this object. Bars are looked up again on
  // each call because the frame can delete them at any time.
  explicit CBarWindows(CPaletteManager& m) : m_m(m) {}
  bool HasPalette(int p) const override { return m_m.GetPalette(p) != nullptr; }
  bool IsPaletteVisible(int p) const override { return HasPalette(p) && m_m.GetPalette(p)->isVisible(); }
  void ShowPalette(UINT id, UINT command) override { m_m.ShowPalette(id, command); }
  void SelectCommand(int p, UINT command) override {
    if (CPaletteBar* bar = m_m.GetPalette(p)) bar->SelectCommand(command);
  }
  void CloseFlyoutsWithout(UINT command) override {
    for (int i = 0; i < CPaletteManager::kFlyoutCount; ++i)
      if (CKVToolBox* flyout = m_m.GetFlyout(i); flyout && flyout->isVisible() && !flyout->FindControl(command))
        flyout->CloseIfUnmoved();
  }
  void ShowCommandState(int p, UINT command, bool checked, bool enabled) override {
    CPaletteBar* bar = m_m.GetPalette(p);
    if (!bar) return;
    if (CKVToolBoxCtrl* c = bar->FindControl(command)) {
      c->SetCheck(checked);
      // Only ever disables: with enabled true the control keeps whatever enabled state it had.
      if (!enabled) c->setEnabled(false);
      c->update();
    }
  }

 private:
  CPaletteManager& m_m;
};

}  // namespace

std::unique_ptr<IPaletteWindows> MakeBarWindows(CPaletteManager& manager) {
  return std::make_unique<CBarWindows>(manager);
}

void SetPalettePreferenceQuery(std::function<bool(UINT)> query) { PrefQuery() = std::move(query); }

bool AppRecycles() { return PrefBool(kPrefRecycle); }
bool AppKeepsPalettesPerDocument() { return PrefBool(kPrefPalettesPerDocument); }

QWidget* CPaletteManager::GetFrame() const {
  // The palettes are guarded pointers that turn null when Qt deletes them, so the first one still
  // alive answers; null means that none is left.
  for (const QPointer<CPaletteBar>& p : m_palettes)
    if (p) return p->GetFrame();
  return nullptr;
}

QRect CPaletteManager::WorkArea() const {
  if (m_workArea) return m_workArea();
  QScreen* screen = nullptr;
  if (QWidget* f = GetFrame()) screen = f->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

bool CPaletteManager::IsMinimised() const {
  if (m_minimised) return m_minimised();
  QWidget* f = GetFrame();
  return f && f->isMinimized();
}

// The outer frame's corner is what QWidget::move sets for a window, so a place read here and given
// to FloatBarAt returns the bar to the same spot instead of shifting it by its title bar.
QPoint CPaletteManager::BarPlace(const QWidget* bar) { return bar->frameGeometry().topLeft(); }

void CPaletteManager::FloatBarAt(QWidget* bar, QPoint place) { bar->move(place); }

void CPaletteManager::LoadDefaultPositions() {
  const QRect work = WorkArea();
  for (size_t i = 0; i < m_positions.size(); ++i) {
    const uint32_t w = kDefaultPositions[i];
    // Shifts the built-in place to the work area's origin: with a left edge at 100, the default x
    // of 101 becomes 201. The sum is cut to 12 bits to fit the packed word.
    const int x = (PosX(w) + work.left()) & 0xFFF;
    const int y = (PosY(w) + work.top()) & 0xFFF;
    m_positions[i] = Pack(x, y, false) | (w & kVisibleBit);
  }
}

// Saving writes m_positions as it stands, without looking at the windows, so SyncPositions(true)
// has to run first if they may have moved. Loading fills only the array; SyncPositions(false) then
// moves the bars.
void CPaletteManager::LoadPositions(bool save) {
  uint8_t bytes[28];
  if (save) {
    // Four bytes per palette, lowest first, spelled out so the stored value doesn't depend on the
    // machine's byte order.
    for (size_t i = 0; i < m_positions.size(); ++i)
      for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(m_positions[i] >> (8 * b));
    WriteProfileBinaryById(kProfilePalettes, bytes, sizeof bytes);
    return;
  }
  // The defaults go into the buffer before reading, so palettes that a short value doesn't cover,
  // or all seven when there is no value, keep their built-in places.
  LoadDefaultPositions();
  for (size_t i = 0; i < m_positions.size(); ++i)
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(m_positions[i] >> (8 * b));
  // A shorter value overwrites only its own length.
  if (GetProfileBinaryById(kProfilePalettes, bytes, sizeof bytes))
    for (size_t i = 0; i < m_positions.size(); ++i)
      m_positions[i] = static_cast<uint32_t>(bytes[i * 4]) | (static_cast<uint32_t>(bytes[i * 4 + 1]) << 8) |
                       (static_cast<uint32_t>(bytes[i * 4 + 2]) << 16) | (static_cast<uint32_t>(bytes[i * 4 + 3]) << 24);
}

void CPaletteManager::RecordPositions() {
  for (int i = 0; i < kPaletteCount; ++i) {
    CPaletteBar* bar = GetPalette(i);
    if (!bar) continue;
    const QPoint at = BarPlace(bar);
    // Negative coordinates, as on a screen left of the main one, are raised to 0 first; masking
    // alone would turn -5 into 4091. The visible flag comes from the window itself.
    const int x = std::max(at.x(), 0) & 0xFFF;
    const int y = std::max(at.y(), 0) & 0xFFF;
    m_positions[static_cast<size_t>(i)] = Pack(x, y, bar->isVisible());
  }
}

bool CPaletteManager::SyncPositions(bool store) {
  // Once HideAll has run, every bar is hidden, and recording then would clear the visible flags it
  // has just kept. A minimised main window blocks both directions, and false tells the caller that
  // nothing was done.
  if (store && !m_palettesOpen) return false;
  if (IsMinimised()) return false;
  if (store) {
    RecordPositions();
    return true;
  }
  const QRect work = WorkArea();
  for (int i = 0; i < kPaletteCount; ++i) {
    CPaletteBar* bar = GetPalette(i);
    if (!bar) continue;
    const uint32_t w = m_positions[static_cast<size_t>(i)];
    const QPoint at(PosX(w), PosY(w));
    FloatBarAt(bar, at);
    // Shown or hidden before the size is taken, since a window's frame geometry may lack its
    // decoration until it has been shown.
    bar->setVisible((w & kVisibleBit) != 0);
    // Pulled back into the work area: the sides fully, the bottom by at most half the height.
    const QSize size = bar->frameGeometry().size();
    // With a work area 1920 wide from 0 and a bar 100 wide, x 1900 becomes 1820. The minimum is
    // applied last, so a bar wider than the area lines up with the right edge and sticks out on
    // the left. m_positions keeps the uncorrected place until the next recording.
    const int x = std::min(std::max(at.x(), work.left()), work.left() + work.width() - size.width());
    const int y = std::min(std::max(at.y(), work.top()), work.top() + work.height() - size.height() / 2);
    if (QPoint(x, y) != at) FloatBarAt(bar, QPoint(x, y));
  }
  return true;
}

void CPaletteManager::HideAll() {
  // Must come before the bars are hidden, or each would be recorded as invisible. A second call
  // finds m_palettesOpen false and leaves the recorded places alone.
  if (m_palettesOpen && !IsMinimised()) RecordPositions();
  m_palettesOpen = false;
  for (int i = 0; i < kPaletteCount; ++i)
    if (CPaletteBar* bar = GetPalette(i)) {
      bar->hide();
      bar->CloseFlyouts();
    }
}

// Hiding through here, unlike HideAll, neither records places nor clears m_palettesOpen, so a
// later store sees the bars as hidden.
void CPaletteManager::ShowAll(bool show) {
  if (show) m_palettesOpen = true;
  for (int i = 0; i < kPaletteCount; ++i)
    if (CPaletteBar* bar = GetPalette(i)) bar->setVisible(show);
}

// Works as a toggle: a visible palette is hidden, a hidden one is placed and shown. The command is
// selected first, so the button follows it in both cases.
bool CPaletteManager::ShowPalette(UINT paletteId, UINT command) {
  CPaletteBar* bar = GetPalette(static_cast<int>(paletteId - kFirstPaletteId));
  if (!bar) return true;
  bar->SelectCommand(command);
  if (bar->isVisible()) {
    bar->hide();
    return true;
  }
  // With no palette remembered, the visible one with the highest index is taken as the one to
  // replace.
  if (m_lastShown == 0)
    for (int i = kPaletteCount - 1; i >= 0; --i)
      if (GetPalette(i) && GetPalette(i)->isVisible()) {
        m_lastShown = kFirstPaletteId + static_cast<UINT>(i);
        break;
      }
  const bool shiftCtrl = m_shiftCtrl ? m_shiftCtrl()
                                     : (QGuiApplication::queryKeyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) ==
                                           (Qt::ShiftModifier | Qt::ControlModifier);
  // Shift and Ctrl together suspend recycling for this call: with m_lastShown at 0 there is no
  // palette to replace, and the cascade below runs instead.
  if (shiftCtrl) {
    QApplication::beep();
    m_lastShown = 0;
  }
  CPaletteBar* last = m_lastShown ? GetPalette(static_cast<int>(m_lastShown - kFirstPaletteId)) : nullptr;
  // Recycling: the new palette takes over the place of the last one, which is hidden. Its corner
  // is read before hiding.
  if (last && m_lastShown != paletteId && AppRecycles()) {
    const QPoint at = BarPlace(last);
    last->hide();
    FloatBarAt(bar, at);
  } else {
    // Cascade off any visible palette standing exactly on the same spot.
    const QPoint start = BarPlace(bar);
    QPoint at = start;
    for (int i = 0; i < kPaletteCount; ++i) {
      CPaletteBar* other = GetPalette(i);
      if (!other || other == bar || !other->isVisible()) continue;
      if (BarPlace(other) == at) {
        at += QPoint(16, 16);
        // The search restarts, since a palette already passed may stand on the new spot. With
        // others at (100, 100) and (116, 116), a bar starting at (100, 100) ends at (132, 132). It
        // ends because the spot only moves down and right, so each palette can match once at most.
        i = -1;
      }
    }
    if (at != start) FloatBarAt(bar, at);
  }
  bar->show();
  m_lastShown = 0;
  return true;
}

bool CPaletteManager::IsPaletteWindow(const QWidget* window) const {
  for (const QWidget* w = window; w; w = w->parentWidget()) {
    for (int i = 0; i < kPaletteCount; ++i)
      if (GetPalette(i) == w) return true;
    // Stops at the first real window, so controls inside a palette count but a separate window
    // merely owned by one doesn't.
    if (w->isWindow()) break;
  }
  return false;
}

void CPaletteManager::CloseFlyouts() {
  for (int i = 0; i < kPaletteCount; ++i)
    if (CPaletteBar* bar = GetPalette(i)) bar->CloseFlyouts();
}

void CPaletteManager::SaveViewState(CPaletteState* state) {
  // With the palettes closed all bars are hidden, and saving would overwrite the document's
  // visible set with an empty one.
  if (!state || !m_palettesOpen) return;
  for (UINT i = 0; i < kCommandCount; ++i) state->flags[i] = (m_flags[i] & kFlagChecked) ? 1 : 0;
  for (int i = 0; i < kValueCount; ++i) state->values[static_cast<size_t>(i)] = static_cast<uint16_t>(m_values[static_cast<size_t>(i)]);
  for (int i = 0; i < kPaletteCount + kFlyoutCount; ++i) {
    QWidget* bar = Bar(i);
    if (!bar) continue;
    PaletteEntry& e = i < kPaletteCount ? state->small[static_cast<size_t>(i)] : state->large[static_cast<size_t>(i - kPaletteCount)];
    e.set = bar->isVisible();
    // A hidden bar keeps the coordinates saved earlier; only its set flag changes.
    if (e.set) {
      const QPoint at = BarPlace(bar);
      e.a = static_cast<uint32_t>(at.x());
      e.b = static_cast<uint32_t>(at.y());
    }
  }
  state->value = m_modeFlags;
  // A tool held with Shift is no choice of the score's: the state keeps the tools that
  // letting Shift go gives back (a Save As with Shift down, whose key-up the file dialog
  // took, wrote the held tool into the file).
  if (m_modeFlags & palette_mode::kTemporaryTool) {
    state->flags.fill(0);
    for (UINT c : {m_savedTool, m_savedBeam, m_savedDot})
      if (c && InTable(c)) state->flags[c - kFirstCommand] = 1;
    state->value = (m_modeFlags & ~palette_mode::kExclusiveMask) | m_savedMode;
  }
  state->valid = true;
}

void CPaletteManager::ApplyViewState(CPaletteState* state) {
  if (!state) return;
  // A state that was never filled resets the places only; the current tool, values and mode stay
  // as they are.
  if (!state->valid) {
    LoadDefaultPositions();
    CloseFlyouts();
    SyncPositions(false);
    return;
  }
  for (UINT i = 0; i < kCommandCount; ++i) {
    const bool on = state->flags[i] != 0;
    if (on) {
      // Only the checked bit changes, since the same byte also carries the tool and enabled bits
      // and the palette number.
      m_flags[i] |= kFlagChecked;
      for (int p = 0; p <= 4; ++p)
        if (CPaletteBar* bar = GetPalette(p)) bar->SelectCommand(kFirstCommand + i);
    } else {
      m_flags[i] &= static_cast<uint8_t>(~kFlagChecked);
    }
  }
  for (int i = 0; i < kValueCount; ++i) m_values[static_cast<size_t>(i)] = static_cast<int16_t>(state->values[static_cast<size_t>(i)]);
  const QRect work = WorkArea();
  for (int i = 0; i < kPaletteCount + kFlyoutCount; ++i) {
    QWidget* bar = Bar(i);
    if (!bar) continue;
    const PaletteEntry& e = i < kPaletteCount ? state->small[static_cast<size_t>(i)] : state->large[static_cast<size_t>(i - kPaletteCount)];
    if (e.set) {
      const int x = static_cast<int32_t>(e.a);
      // The casts restore coordinates that were negative when saved. Palettes are kept from
      // starting left of the work area; flyouts go back exactly where they were.
      FloatBarAt(bar, QPoint(i < kPaletteCount ? std::max(x, work.left()) : x, static_cast<int32_t>(e.b)));
      bar->show();
    } else {
      bar->hide();
    }
  }
  m_modeFlags = state->value;
  // A state written with a Shift tool held (by older versions) gives the insert mode back
  // without it; the tools it held are not known.
  if (m_modeFlags & palette_mode::kTemporaryTool)
    m_modeFlags = (m_modeFlags & ~palette_mode::kExclusiveMask) | palette_mode::kInsert;
  // The buttons show the state's checks.
  for (int p = 0; p < kPaletteCount; ++p)
    if (CPaletteBar* bar = GetPalette(p))
      for (UINT c = kFirstCommand; c <= kLastCommand; ++c)
        if (PaletteOf(c) == p)
          if (CKVToolBoxCtrl* control = bar->FindControl(c)) control->SetCheck(IsChecked(c));
  // Brings the shared places in line with what was just applied, so a later save to the profile
  // doesn't write the previous document's layout.
  if (m_palettesOpen && !IsMinimised()) RecordPositions();
}

void CPaletteManager::SaveCurrentViewState() {
  if (m_currentState) SaveViewState(m_currentState);
}

void CPaletteManager::SetActiveViewState(CPaletteState* state) {
  // The outgoing document is saved first, because applying the new state overwrites the shared
  // flags and values, and HideAll hides the bars whose visibility is being saved.
  if (m_currentState) SaveViewState(m_currentState);
  m_currentState = state;
  if (state) {
    if (!m_palettesOpen) {
      m_palettesOpen = true;
      SyncPositions(false);
    }
    // Without this preference the tools and places simply carry over from one document to the
    // next, though the outgoing state is still saved.
    if (AppKeepsPalettesPerDocument()) ApplyViewState(state);
  } else {
    HideAll();
  }
}

void CPaletteManager::ReleaseViewState(CPaletteState* state) {
  if (state && state == m_currentState) {
    HideAll();
    // The pointer isn't owned; left set, the next SetActiveViewState would save into a state that
    // has been released. Nothing is saved into the state here, and releasing one that isn't
    // current does nothing.
    m_currentState = nullptr;
  }
}

void CPaletteManager::StateLoaded(CPaletteState* state) {
  // Validity is checked here because ApplyViewState would answer an unfilled state by moving the
  // palettes to their default places.
  if (state && state == m_currentState && state->valid && AppKeepsPalettesPerDocument()) ApplyViewState(state);
}
