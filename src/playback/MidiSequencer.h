#pragma once
// Feeds the engine's play buffer from the MIDI model: walks a flat iterator and puts one
// record per MIDI message until the buffer is full; follows the played records back to
// update positions, highlights, channel state and tempo. Handles looping, the end of the
// play range, jumps in the play order, overlapping notes on one key and scrubbing.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "playback/MidiIterators.h"

class CMidi;
class CMidiNote;
class CMidiPlayer;
class CMidiTrack;
class CMidiTrackEvent;
class CMidiFlatIterator;

class CMidiSequencer {
 public:
  static constexpr int32_t kBufferSize = 4096;
  explicit CMidiSequencer(CMidiPlayer* player);
  ~CMidiSequencer();
  CMidiSequencer(const CMidiSequencer&) = delete;
  CMidiSequencer& operator=(const CMidiSequencer&) = delete;

  void Reset();
  void Start();
  bool Refill();
  void OnEventsTaken(uint64_t cookie);
  void ScrubTo(int32_t tick);
  bool IsForward() const;
  int32_t GetScrubPosition() const { return m_scrubPosition; }
  uint32_t GetBuffer() const { return m_buffer; }

  void OnTrackAdded(CMidiTrack* track);
  void OnTrackRemoved(CMidiTrack* track);
  void OnEventRemoved(CMidiTrackEvent* event);
  void OnMidiDetached(CMidi* midi);
  void ClearHighlights();

  // For tests: the positions put and not yet reported, and the sounding notes.
  size_t GetPendingCount() const { return m_pending.size(); }
  const std::vector<CMidiEventPos>& GetSounding() const { return m_sounding; }

 private:
  struct Pending {
    uint64_t cookie;
    CMidiEventPos position;
  };
  bool Fill();
  bool FillScrubWindow();
  bool RestartLoop(int32_t tick);
  void RebuildIterator(bool scrub, int32_t tick);
  bool ReleaseHeldNotes(int32_t tick, int32_t part, CMidiMeasure* holder);
  void ProcessTakenEvent(const CMidiEventPos& position);
  void OnNoteOnQueued(CMidiNote* note, int32_t part);
  bool OnNoteOffQueued(CMidiTrackEvent* end, int32_t part);
  bool Put(int32_t tick, uint32_t forward, uint32_t backward, uint64_t cookie);
  uint64_t AddPending(const CMidiEventPos& position);
  bool IsFull() const;
  int32_t SongEnd() const;
  bool ShouldSkip(CMidiTrackEvent* event, int32_t tick, int32_t rangeEnd) const;
  void SendHighlight(const CMidiEventPos& position, bool on);

  CMidiPlayer* m_player;
  uint32_t m_buffer = 0;
  std::deque<Pending> m_pending;
  uint64_t m_nextCookie = 0;
  std::vector<CMidiEventPos> m_sounding;
  std::unique_ptr<CMidiFlatIterator> m_iterator;
  std::vector<std::vector<CMidiNote*>> m_held;
  int32_t m_scrubPosition = 0;
  int32_t m_scrubLow = 0;
  int32_t m_scrubHigh = 0;
  std::vector<int32_t> m_noteEnds;  // 2048 entries once started
};
