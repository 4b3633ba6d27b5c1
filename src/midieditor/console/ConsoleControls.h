#pragma once
// The geometry and timing of the console's custom controls, without their windows: the
// accelerating repeat of a press on a slider's track, the mapping between a slider's thumb
// and its position, and where a combo box's pop-up list opens.
#include <cstdint>

namespace cant::console {

// Repeats an action while a press is held: the first repeat 7 timer ticks (of 50 ms) after
// the press, then 3, then every tick; only ticks with the pointer inside count.
class CMCRepetition {
 public:
  static constexpr int kTimerMs = 50;
  virtual ~CMCRepetition() = default;
  void StartRepeat();
  void StopRepeat() { m_active = false; }
  void TrackPointer(bool inside) { m_inside = inside; }
  // One timer tick; true when the action ran.
  bool OnRepeatTimer();
  bool IsRepeating() const { return m_active; }
  int GetRepeatCount() const { return m_repeats; }

 protected:
  virtual void OnRepeat() = 0;

 private:
  int m_totalTicks = 0;
  int m_repeats = 0;
  int m_sinceRepeat = 0;
  int m_interval = 7;
  bool m_inside = false;
  bool m_active = false;
};

// A slider's thumb travel (pixels of the thumb's near edge) against its range.
struct SliderTravel {
  int32_t start = 0;
  int32_t end = 0;
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t PositionAt(int32_t pixel) const;
  int32_t PixelOf(int32_t position) const;
};

// The action of a held press on a slider's track: a line step towards the pointer until
// the thumb reaches it.
class CSliderPress : public CMCRepetition {
 public:
  CSliderPress(SliderTravel travel, int32_t thumbSize, int32_t position)
      : m_travel(travel), m_thumb(thumbSize), m_position(position) {}
  // A press at the pixel outside the thumb: one step at once, then the repeat.
  void Press(int32_t pixel);
  void Release() { StopRepeat(); }
  int32_t GetPosition() const { return m_position; }
  int32_t GetSteps() const { return m_steps; }

 protected:
  void OnRepeat() override;

 private:
  void Step();
  SliderTravel m_travel;
  int32_t m_thumb;
  int32_t m_position;
  int32_t m_pointer = 0;
  bool m_before = false;
  int32_t m_steps = 0;
};

// Where a combo box's pop-up list opens: centred on the box with the current item at the
// box's middle, 9 rows at most (a scroll bar beside more), kept inside the work area.
struct PopupLayout {
  int32_t rows = 0;
  int32_t topIndex = 0;
  bool scrolling = false;
  int32_t left = 0, top = 0, width = 0, height = 0;
};
PopupLayout LayOutPopup(int32_t boxLeft, int32_t boxTop, int32_t boxWidth, int32_t boxHeight, int32_t count,
                        int32_t selection, int32_t itemHeight, int32_t workTop, int32_t workBottom);

}  // namespace cant::console
