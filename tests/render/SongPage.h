#pragma once
// A song for voice and piano built on the real score tree: a voice staff with three verses
// (hyphens and extenders), a chord symbol with its fret diagram over every bar, a tempo text,
// dynamics, and a braced piano pair with pedal marks on the lower staff and an arpeggio
// across both staves. The six bars of the song repeat as often as asked; the page version
// ends with four bars that play one bass note with and without the pedal (silent bars
// between), for listening to what the pedal does.
#include <atomic>
#include <cstdint>

#include "render/ScorePage.h"
#include "score/tree/Score.h"

class CPart;
class CStaff;
class CVerticalEventChunk;

namespace cant::render::test {

struct SongScore {
  // Bars of the song: `songBars` (the six-bar song repeated), then the pedal probe when asked.
  // Four bars to a line.
  explicit SongScore(int32_t songBars = 6, bool pedalProbe = true);
  ~SongScore();
  SongScore(const SongScore&) = delete;
  SongScore& operator=(const SongScore&) = delete;

  CStaff* Voice() const;
  CStaff* Upper() const;
  CStaff* Lower() const;
  // The bar of the probe's note held by the pedal, and of the same note without it.
  int32_t PedalledBar() const { return m_songBars + 1; }
  int32_t UnpedalledBar() const { return m_songBars + 3; }
  void Draw(CScorePainter& painter, IDrawSurface* surface, double zoom, size_t page = 0) const {
    DrawPartPage(*part, painter, surface, zoom, page);
  }

  CPianoDocument document;
  CScore score;
  CPart* part = nullptr;

 private:
  int32_t m_songBars = 0;
};

// The probe's bass note (C3).
constexpr int32_t kProbeKey = 48;

}  // namespace cant::render::test
