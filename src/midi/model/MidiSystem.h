/*
 * Declares a node in the part's linked list of systems, which holds a start tick, a meter, a bar
 * count and a row of measure pointers. The start is a stored result of the systems before it,
 * while lengths are worked out on request. Plain setters change one value; SetBarCount,
 * SetOwnLength and SetTimeSignature also renew the starts of the systems that follow.
 */
#pragma once
// One section of a MIDI part's time line: a run of bars sharing one time signature and
// bar length, with the part's measure on every track.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/model/MidiObject.h"

class CMidi;
class CMidiPart;
class CMidiTrack;
class CMidiMeasure;
class CMidiTrackEvent;
class CUndoTransaction;
class IScoreSystemPartner;

class CMidiSystem : public CMidiObject, public ILinkedItem {
 public:
  CMidiSystem(int32_t id, CMidiPart* part);
  // The slots hold plain pointers, so destroying a system does not delete its measures.
  ~CMidiSystem() override = default;

  CMidiPart* GetPart() const { return m_part; }
  CMidi* GetSong() const;
  CMidiSystem* GetNext() const;
  CMidiSystem* GetPrevious() const;
  IScoreSystemPartner* GetScoreSystem() const;

  // Measure slots, one per track slot of the part.
  size_t GetSlotCount() const { return m_measures.size(); }
  // The slot is not checked and must be below GetSlotCount(); the result can be null.
  CMidiMeasure* GetMeasureAt(size_t slot) const { return m_measures[slot]; }
  // Overwrites the pointer without deleting the measure that was there.
  void SetMeasureSlot(size_t slot, CMidiMeasure* measure) { m_measures[slot] = measure; }
  void InsertMeasureSlot(size_t slot);
  void RemoveMeasureSlot(size_t slot);
  CMidiMeasure* GetMeasureOfTrack(const CMidiTrack* track) const;
  CMidiMeasure* GetFirstMeasure() const { return m_measures.empty() ? nullptr : m_measures[0]; }
  CMidiMeasure* GetMeasureById(int32_t id) const;
  int32_t IndexOfMeasure(const CMidiMeasure* measure) const;
  CMidiMeasure* GetMeasureAbove(const CMidiMeasure* measure) const;
  CMidiMeasure* GetMeasureBelow(const CMidiMeasure* measure) const;
  bool FindOperationMarkedTrackRange(int32_t* first, int32_t* last) const;
  void MoveConductorEvents(CMidiSystem* other);

  // Time arithmetic (ticks of the song's division).
  int32_t GetDivision() const;
  int32_t GetBeatTicks() const;
  int32_t GetMeterBarTicks() const;
  // Uses the caller's division instead of the song's, and the meter even when a score column sets
  // the real length.
  int32_t GetMeterLengthTicks(int32_t division) const;
  int32_t GetBarTicks() const;
  int32_t GetLengthTicks() const;
  int32_t GetEndTicks() const;
  // The same for a caller that has asked the system's length already.
  int32_t GetEndTicks(int32_t lengthTicks) const;
  int32_t DurationToTicks(uint32_t duration) const;
  int32_t TicksToDuration(int32_t ticks) const;
  int32_t SplitBeats(int32_t ticks, int32_t* remainder) const;
  void TicksToBarBeatTick(int32_t ticks, int32_t* bars, int32_t* beats, int32_t* rest) const;
  int32_t BarBeatTickToTicks(int32_t bars, int32_t beats, int32_t ticks) const;

  int32_t GetStartTicks() const { return m_start; }
  // Moves this system alone; the next UpdateStartTicks that reaches it replaces the value.
  void SetStartTicks(int32_t start) { m_start = start; }
  int32_t GetBarCount() const { return m_barCount; }
  void SetBarCount(int32_t count);
  bool HasOwnLength() const { return m_ownLength != 0; }
  void SetOwnLength(bool flag);
  void UpdateStartTicks();
  int32_t GetIndex() const { return m_index; }
  void SetIndex(int32_t index) { m_index = index; }
  bool IsMultiRest() const;
  void RecalculateAll();

  int32_t GetNumerator() const { return m_numerator; }
  int32_t GetDenominator() const { return m_denominator; }
  int32_t GetClocksPerClick() const { return m_clocks; }
  int32_t GetThirtySecondsPerQuarter() const { return m_thirtySeconds; }
  bool SameTimeSignature(const CMidiSystem& other) const;
  void SetTimeSignature(int32_t numerator, int32_t denominator, int32_t clocks, int32_t thirtySeconds);
  CMidiTrackEvent* FindTimeSignatureEvent() const;
  CMidiTrackEvent* ChangeTimeSignatureUndoable(CUndoTransaction* transaction, int32_t n, int32_t d, int32_t c, int32_t t);
  CMidiTrackEvent* SetMeterUndoable(CUndoTransaction* transaction, int32_t n, int32_t d);
  static CMidiSystem* InsertSystemUndoable(CUndoTransaction* transaction, CMidiPart* part, int32_t index);

  CMidiTrackEvent* GetKeySignatureEvent(size_t slot) const;
  CMidiTrackEvent* GetFirstKeySignatureEvent() const;
  void SetKeySignature(size_t slot, int32_t key, int32_t mode);
  void RemoveKeySignature(size_t slot);
  void SetKeySignatureUndoable(CUndoTransaction* transaction, int32_t key, int32_t mode);
  CMidiTrackEvent* SetTempoUndoable(CUndoTransaction* transaction, int32_t quartersPerMinute);
  void SetMultiRestUndoable(CUndoTransaction* transaction, int32_t count);
  void ClearMultiRestUndoable(CUndoTransaction* transaction);

 private:
  // Sets the four values on this system only.
  void StoreTimeSignature(int32_t n, int32_t d, int32_t c, int32_t t);

  // May be null; there is then no song, and the division and beat length are 0.
  CMidiPart* m_part;
  // Slot i belongs to the part's track i, and null means no measure there. Slot 0 is where the
  // time signature is looked up, so inserting or removing a track must shift the slots of each
  // system alike.
  std::vector<CMidiMeasure*> m_measures;
  // Derived from the previous system's start and length, and 0 for the first system.
  int32_t m_start = 0;
  int32_t m_numerator = 4;
  int32_t m_denominator = 4;
  int32_t m_clocks = 120;
  int32_t m_thirtySeconds = 8;
  // SetBarCount keeps this at 1 or more, so it never makes a length zero or negative.
  int32_t m_barCount = 1;
  // Nonzero takes the length from the meter; 0 takes it from the score column, if one is attached.
  uint8_t m_ownLength = 1;
  // Stays -1 until SetIndex is called, and meanwhile no automatic drums are regenerated.
  int32_t m_index = -1;
};
