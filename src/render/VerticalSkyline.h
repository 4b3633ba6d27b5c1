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
#include <algorithm>
#include <array>
#include <memory>
#include <span>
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
  // The same notes one at a time, without building a list (the placement reads each stem's
  // notes once per run this way). A note's GetStem is the stem that lists it.
  virtual int GetNoteCount() const { return static_cast<int>(GetNotes().size()); }
  virtual ISkylineNote* GetNoteAt(int index) const { return GetNotes()[static_cast<size_t>(index)]; }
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

// The air between two accidentals side by side, in offset units: a flat drawn is a little
// wider than its width, and a flat and a natural with none between them touched.
constexpr int kAccidentalAir = 1;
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

// Places the voices and accidentals of one event. Each run reads every voice and note of the
// event once (vertical extents, steps, columns, accidental codes) and works on those copies; the
// profile and the lists live inside the object, so a run allocates nothing for events of up to
// kInlineNotes notes and kInlineAccidentals accidental steps.
class CVerticalSkyline {
 public:
  static constexpr int kLowestStep = 556800;
  static constexpr int kHighestStep = 557312;
  static constexpr int kInlineNotes = 32;
  static constexpr int kInlineAccidentals = 16;

  explicit CVerticalSkyline(ISkylineEvent& event) : m_event(event) {}
  CVerticalSkyline(const CVerticalSkyline&) = delete;
  CVerticalSkyline& operator=(const CVerticalSkyline&) = delete;
  void Run();

  // Read after Run (tests).
  std::span<ISkylineVoice* const> Voices() const { return {m_chunks.data(), static_cast<size_t>(m_chunkCount)}; }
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
  std::span<const Accidental> Accidentals() const { return m_accidentals.View(); }

 private:
  // A list kept inside the object up to N entries, on the heap past that.
  template <typename T, int N>
  class InlineList {
   public:
    InlineList() {}
    ~InlineList() {}
    InlineList(const InlineList&) = delete;
    InlineList& operator=(const InlineList&) = delete;
    void Clear() {
      m_size = 0;
      m_heap.clear();
    }
    void PushBack(const T& value) {
      if (m_size < N) {
        std::construct_at(&m_inline[m_size], value);
      } else {
        if (m_size == N) m_heap.assign(m_inline, m_inline + N);
        m_heap.push_back(value);
      }
      ++m_size;
    }
    T* Data() { return m_size > N ? m_heap.data() : m_inline; }
    const T* Data() const { return m_size > N ? m_heap.data() : m_inline; }
    int Size() const { return m_size; }
    T& operator[](int i) { return Data()[i]; }
    const T& operator[](int i) const { return Data()[i]; }
    T* begin() { return Data(); }
    T* end() { return Data() + m_size; }
    std::span<const T> View() const { return {Data(), static_cast<size_t>(m_size)}; }

   private:
    union {
      T m_inline[N];  // entries [0, min(size, N)) are set; the rest stays unwritten
    };
    std::vector<T> m_heap;
    int m_size = 0;
  };

  // What a run reads of a voice chunk; stems add their heads and flag.
  struct Voice {
    ISkylineVoice* chunk = nullptr;
    ISkylineStem* stem = nullptr;
    int order = 0;     // the horizontal-order byte
    int lower = 0;     // extents in steps (8.8 >> 8)
    int upper = 0;
    int offset = 0;    // as the chunk reports it once placed
    int listed = 0;    // entries of the stem's list, null ones included
    int code = 0;
    int dots = 0;
    bool down = false;
    bool leftHeads = false;
    int word1 = 0;
    int firstNote = 0;  // the stem's notes in m_notes, in the stem's order
    int noteCount = 0;
  };
  struct Note {
    ISkylineNote* note;
    int step;
    int accidental;
    int headOffset;  // read once the voices are placed
    bool left;
  };
  // A step of the profile: how far right the placed things reach, and the voice (index + 1)
  // whose right-column head sits there, 0 for none.
  struct Cell {  // no initializers: a run sets the cells it uses
    int level;
    int owner;
  };

  Cell* CellAt(int step) {
    return step < m_low || step >= m_high ? nullptr : &m_profile[static_cast<size_t>(step - m_low)];
  }
  // The cells of the steps from `step` on, and past the cell of `step`, within the profile: the
  // steps [from, to] that have a cell are [CellsFrom(from), CellsTo(to)) (empty when none).
  Cell* CellsFrom(int step) { return m_profile.data() + (std::clamp(step, m_low, m_high) - m_low); }
  Cell* CellsTo(int step) { return m_profile.data() + (std::clamp(step + 1, m_low, m_high) - m_low); }
  bool LoadVoices();
  void OrderVoices();
  bool StemsShareHeads(const Voice& a, const Voice& b);
  bool StemsShareHeadsWith(const Voice& up, const Voice& down);
  bool InitProfile();
  void ClampRange(int* from, int* to) const;
  void PlaceRest(Voice& rest);
  void PlaceStem(int index);
  void ReadPlacedOffsets();
  void CollectAccidentals();
  void OrderAccidentals();
  void PlaceAccidentals();
  int LeftmostOver(int from, int to) const;
  void StoreAccidentalOffsets();

  ISkylineEvent& m_event;
  bool m_overlap = true;
  bool m_overlapRead = false;
  std::array<Voice, 4> m_voices{};           // in placement order once ordered
  std::array<ISkylineVoice*, 4> m_chunks{};  // the same, as Voices() reports them
  int m_chunkCount = 0;
  InlineList<Note, kInlineNotes> m_notes;
  int m_low = 0;
  int m_high = 0;
  std::array<Cell, kHighestStep - kLowestStep> m_profile;
  InlineList<Accidental, kInlineAccidentals> m_accidentals;
};

}  // namespace cant::render
