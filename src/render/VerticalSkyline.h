#pragma once
// Horizontal offsets of the voices of one vertical event and of their notes'
// accidentals. A profile over the staff steps the event covers records, per step, how
// far right the things already placed reach; voices are placed one after another as far
// left as the profile allows, then accidentals are stacked left of everything in their
// vertical range.
//
// Steps are staff steps with the own-staff bit (557056 = 0x88000 on the bottom line of a
// standard staff); vertical extents of chunks are 8.8 fixed-point (step << 8). Offsets are
// in offset units: a note head is 4 wide, a stem line 1.
#include <vector>

namespace cant::render {

class ISkylineStem;

// What the skyline reads and writes of a note (implemented by the score's note chunk).
class ISkylineNote {
 public:
  virtual ~ISkylineNote() = default;
  virtual int GetStep() const = 0;                 // its position word (step with staff bits)
  virtual bool IsHeadInLeftColumn() const = 0;     // head left of its stem line
  virtual int GetAccidentalCode() const = 0;       // 0 = none
  virtual int GetHeadOffset() const = 0;           // stem offset, + 4 in the right column of a two-column stem
  virtual void SetAccidentalOffset(int offset) = 0;
  virtual const ISkylineStem* GetStem() const = 0;
};

// A voice chunk of an event: a stem or a rest (implemented by the duration chunks).
class ISkylineVoice {
 public:
  virtual ~ISkylineVoice() = default;
  virtual ISkylineStem* AsStem() { return nullptr; }
  virtual const ISkylineStem* AsStem() const { return nullptr; }
  virtual int GetOrderByte() const = 0;  // horizontal-order byte (parameter 1)
  virtual int GetOffset() const = 0;
  virtual void SetOffset(int offset) = 0;
  virtual int GetDurationCode() const = 0;
  virtual int GetDots() const = 0;
  virtual int GetUpperY() const = 0;  // 8.8
  virtual int GetLowerY() const = 0;  // 8.8
};

class ISkylineStem : public ISkylineVoice {
 public:
  ISkylineStem* AsStem() override { return this; }
  const ISkylineStem* AsStem() const override { return this; }
  virtual bool IsStemDown() const = 0;
  virtual bool HasLeftColumnHeads() const = 0;
  // The stem's notes in the stem's order (highest first).
  virtual std::vector<ISkylineNote*> GetNotes() const = 0;
  virtual ISkylineNote* FindNoteAtStep(int step) const = 0;
  virtual bool IsBeamed() const = 0;
  virtual int GetFlagStartY() const = 0;  // 8.8
  virtual int GetFlagEndY() const = 0;    // 8.8
  virtual int GetStoredWord1() const = 0;  // highest note's word
  virtual int GetStoredWord2() const = 0;  // lowest note's word
};

// The event: up to four voice slots and the document's "Overlap notes" setting.
class ISkylineEvent {
 public:
  virtual ~ISkylineEvent() = default;
  virtual ISkylineVoice* GetVoiceChunk(int slot) const = 0;
  virtual bool GetOverlapNotes() const = 0;
};

// Extents of an accidental by its code (up, down and width; all 0 for other codes).
void GetAccidentalExtents(int code, int* up, int* down, int* width);
// Rest widths by duration code.
int RestWidth(int durationCode);
// Whether two notes of opposite voices may share one head.
bool CanShareHead(const ISkylineNote& a, const ISkylineNote& b, bool overlapNotes);
bool CanShareHeadsWith(const ISkylineStem& a, const ISkylineStem& b, bool overlapNotes);

// The horizontal-order bytes of the first two selected voices after the user swaps their
// order: equal bytes give the voice with the smaller offset the other's value + 4 (at most
// 255, the byte's largest value); different bytes are exchanged.
void SwapVoiceOrderBytes(int orderA, int offsetA, int orderB, int offsetB, int* newA, int* newB);

class CVerticalSkyline {
 public:
  static constexpr int kLowestStep = 556800;
  static constexpr int kHighestStep = 557312;

  explicit CVerticalSkyline(ISkylineEvent& event) : m_event(event) {}
  void Run();

  // Read after Run (tests).
  const std::vector<ISkylineVoice*>& Voices() const { return m_chunks; }
  int Low() const { return m_low; }
  int High() const { return m_high; }
  int LevelAt(int step) const;
  struct Accidental {
    int step = 0;
    bool placed = false;
    int column = 0;
    int order = 0;
    int headOffset = 0;
    int up = 0, down = 0, width = 0;
    bool rightColumn = false;
  };
  const std::vector<Accidental>& Accidentals() const { return m_accidentals; }

 private:
  struct Cell {
    const ISkylineNote* owner = nullptr;
    int level = 0;
  };
  Cell* CellAt(int step);
  void CollectVoices();
  bool InitProfile();
  void ClampRange(int* from, int* to) const;
  void PlaceRest(ISkylineVoice& rest);
  void PlaceStem(ISkylineStem& stem);
  void CollectAccidentals();
  void OrderAccidentals();
  void PlaceAccidentals();
  int LeftmostAt(int i) const;
  void StoreAccidentalOffsets();

  ISkylineEvent& m_event;
  std::vector<ISkylineVoice*> m_chunks;
  std::vector<Cell> m_profile;
  int m_low = 0;
  int m_high = 0;
  std::vector<Accidental> m_accidentals;
};

}  // namespace cant::render
