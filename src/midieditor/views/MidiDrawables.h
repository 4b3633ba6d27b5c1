#pragma once
// The drawables of the graphic MIDI views. Each view's layout holds, per row, one bar
// rectangle (CMidiMeasureRect) per bar; a bar rectangle owns the drawables of the events
// shown in it: CMidiRect for events with a length (notes), CMidiPChRect for program-change
// markers. Every drawable is entered in its event's map of view rectangles, so that play
// highlights, hovering and marks can go from an event to its drawable and back.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/Geometry.h"
#include "midi/events/EventSeams.h"

class QPainter;
class CMidiTrackEvent;
class CMidiNote;
class CMidiMeasure;

namespace cant::midieditor {

class CMidiMeasureRect;

// Hit code of a point against a rectangle (edges belong to it): 0 outside, else the bits
// 1 left, 2 top, 4 right, 8 bottom for the edges within the tolerance; no edge, both sides
// (5) or top and bottom (10) count as inside (15).
int EdgeHitCode(const CRect& rect, int x, int y, int tolerance);
// The same for a model rectangle scaled by the zooms.
int ScaledEdgeHitCode(const CRect& model, int x, int y, int tolerance, double hz, double vz);

// Colours are 0x00BBGGRR words.
constexpr uint32_t Rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

// The colour of the event's instrument, or the fallback when it has none.
uint32_t InstrumentColor(const CMidiTrackEvent* event, uint32_t fallback);

class CMidiRect;
// Links the note's drawable with those of the nearest tied notes before and after it that
// have one in the view, so that the inner ends of a tie chain count as inside.
void LinkTiePieces(CMidiRect* rect, CMidiNote* note, const void* view);

class CMidiRect : public CRect, public IMidiViewRect {
 public:
  explicit CMidiRect(CMidiTrackEvent* event);
  ~CMidiRect() override;
  CMidiRect(const CMidiRect&) = delete;
  CMidiRect& operator=(const CMidiRect&) = delete;

  // The event is going away: the drawable stops pointing at it.
  void ForgetEvent() override { m_event = nullptr; }

  CMidiTrackEvent* GetEvent() const { return m_event; }
  CMidiMeasureRect* GetBar() const { return m_bar; }
  void SetBar(CMidiMeasureRect* bar) { m_bar = bar; }
  CMidiRect* GetPrevious() const { return m_previous; }
  CMidiRect* GetNext() const { return m_next; }
  // Link two pieces of a tie chain both ways (null cuts the link).
  void SetPrevious(CMidiRect* piece);
  void SetNext(CMidiRect* piece);
  void Unlink();

  // Raises (on) or lowers the highlight of the whole tie chain; counts stay at 0 or above.
  void SetHot(bool on);
  int GetHighlightCount() const { return m_highlight; }

  // Pixel form of the rectangle relative to the bar.
  CRect ScaleRect(double hz, double vz) const;
  // The model rectangle offset by the bar, united with the other pieces of the chain.
  CRect GetRect() const;
  // Hit code of a data-pixel point; the inner ends of a tie chain count as inside.
  int HitEdges(int x, int y, int tolerance, double hz, double vz) const;

  virtual void Draw(QPainter& dc, double hz, double vz, bool outline) const;

  uint32_t m_fillColor = Rgb(255, 0, 0);
  uint32_t m_highlightColor = Rgb(0, 255, 0);
  uint32_t m_frameColor = Rgb(255, 0, 0);

 protected:
  // The colour the drawable is filled with now.
  uint32_t CurrentColor() const;
  bool IsEventMarked() const;

  CMidiTrackEvent* m_event;
  CMidiMeasureRect* m_bar = nullptr;
  CMidiRect* m_previous = nullptr;
  CMidiRect* m_next = nullptr;
  int m_highlight = 0;
};

// A program-change marker: left = right = the event's time in the bar; a triangle pointing
// down at its time.
class CMidiPChRect : public CMidiRect {
 public:
  using CMidiRect::CMidiRect;
  void Draw(QPainter& dc, double hz, double vz, bool outline) const override;
  bool HitTest(int x, int y, double hz, double vz) const;
  CRect GetPixelRect(double hz, double vz) const;
};

// One bar of one row: ticks from the song start across, model units down.
class CMidiMeasureRect : public CRect {
 public:
  CMidiMeasureRect(CMidiMeasure* measure, const void* view);
  ~CMidiMeasureRect();
  CMidiMeasureRect(const CMidiMeasureRect&) = delete;
  CMidiMeasureRect& operator=(const CMidiMeasureRect&) = delete;

  CMidiMeasure* GetMeasure() const { return m_measure; }
  const void* GetView() const { return m_view; }
  // Takes the drawable: its bar becomes this one and its event knows it for the view.
  void AddRect(CMidiRect* rect);
  void Clear();
  const std::vector<CMidiRect*>& GetRects() const { return m_rects; }
  CMidiRect* FindRectAt(int x, int y, double hz, double vz) const;
  // Whether the bar shows the repeat sign instead of its events.
  bool ShowsRepeatSign() const;
  void Draw(QPainter& dc, double hz, double vz) const;

  bool m_outline = false;

 private:
  CMidiMeasure* m_measure;
  const void* m_view;
  std::vector<CMidiRect*> m_rects;
};

using BarList = std::vector<std::unique_ptr<CMidiMeasureRect>>;

}  // namespace cant::midieditor
