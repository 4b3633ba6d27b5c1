#pragma once
// The note-entry ghost: a grey head (with its ledger lines) drawn in XOR at the mouse
// position while the user enters notes. Drawing it a second time at the same place
// removes it. Each of its two positions waits a number of draws (its countdown) before
// it shows, so that the first paint after a move does not leave a trace.
#include <cstdint>

namespace cant::render {

class CScorePainter;
class IDrawSurface;

// What the ghost asks of the staff under the mouse. Filled by the notation view's edit
// engine (the staff rows of the line layout know their measures); without one the
// painter's staff record answers and no measure is found.
class INoteEntryGhostStaff {
 public:
  virtual ~INoteEntryGhostStaff() = default;
  virtual bool IsTablature(const void* staffKey) const = 0;
  // The lowest and highest step word of the staff's content (notes included).
  virtual void GetContentSteps(const void* staffKey, int* lowest, int* highest) const = 0;
  // The bottom line step and line count of the measure under layout x; false without one.
  virtual bool GetMeasureLines(const void* staffKey, int x, int* bottomStep, int* lines) const = 0;
};

class CNoteEntryGhost {
 public:
  explicit CNoteEntryGhost(CScorePainter* painter, const INoteEntryGhostStaff* staves = nullptr)
      : m_painter(painter), m_staves(staves) {}

  // Disables the ghost and restarts both countdowns (1 for the first position, 0 for the
  // second).
  void Reset();
  void Enable(bool on) { m_enabled = on; }
  bool IsEnabled() const { return m_enabled; }
  // Position i (0 first, 1 second): layout x, device y and the staff.
  void SetPosition(int i, int x, int y, const void* staffKey);
  void SetCountdown(int i, int n);
  int GetCountdown(int i) const { return m_pos[i & 1].countdown; }
  int GetLastStep() const { return m_lastStep; }

  // Draw on the painter's bound surface.
  void DrawFirst(int lineX, const void* staffKey, bool snapToLines) { Draw(0, lineX, staffKey, snapToLines); }
  void DrawSecond(int lineX, const void* staffKey, bool snapToLines) { Draw(1, lineX, staffKey, snapToLines); }
  // Bind a surface, draw and unbind.
  void PaintBoth(IDrawSurface* dc, int lineX, const void* staffKey, bool snapToLines);
  void PaintFirst(IDrawSurface* dc, int lineX, const void* staffKey, bool snapToLines);
  void PaintSecond(IDrawSurface* dc, int lineX, const void* staffKey, bool snapToLines);

 private:
  struct Position {
    int x = 0;
    int y = 0;
    const void* staffKey = nullptr;
    int countdown = 0;
  };
  void Draw(int i, int lineX, const void* staffKey, bool snapToLines);

  CScorePainter* m_painter;
  const INoteEntryGhostStaff* m_staves;
  bool m_enabled = false;
  Position m_pos[2] = {{0, 0, nullptr, 1}, {0, 0, nullptr, 0}};
  int m_lastStep = 0;
};

}  // namespace cant::render
