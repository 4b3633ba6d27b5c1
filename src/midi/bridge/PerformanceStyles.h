#pragma once
// The performance styles: swing plays pairs of beamed eighths long-short at 2:1, the
// randomizer moves start times and velocities by small random amounts. A style acts on every
// note of the measures its track's styles group applies it to, before the measure's own note
// groups, and keeps only the tied pieces it made (swing) as generated notes.
#include <cstdint>

#include "midi/bridge/NoteGroup.h"
#include "midi/model/MidiStylesGroup.h"

class CMeasure;
class CStemChunk;

// A note group that is a style: no members, no measures of its own.
class CMidiNoteStyle : public CMidiNoteGroup, public CMidiStyle {
 public:
  explicit CMidiNoteStyle(int32_t kind) : CMidiNoteGroup(kind) {}
  int32_t GetKind() const override { return CMidiNoteGroup::GetKind(); }
  void Apply(CMidiMeasure*) override {}
  void AfterGroups(CMidiMeasure*) override {}

 protected:
  static CMeasure* ScoreMeasureOf(const CMidiMeasure* measure);
};

// Kind 20.
class CStyleSwing : public CMidiNoteStyle {
 public:
  CStyleSwing() : CMidiNoteStyle(kSwing) {}
  void ApplyStyle(CMidiMeasure* measure) override;
  // The measure, and the bar before or after it when a beamed eighth pair runs across its
  // first or last event's bar line.
  void QueueMeasureUpdate(CMidiMeasure* measure) override;

 private:
  void Swing(CMidiTrack* track, CStemChunk* first, CStemChunk* second, int64_t systemStart);
};

// A generator of 15-bit numbers (0..32767): one seed always gives one stream.
class CStyleRandom {
 public:
  explicit CStyleRandom(uint32_t seed) : m_state(seed) {}
  int32_t Next() {
    m_state = m_state * 1103515245u + 12345u;
    return static_cast<int32_t>((m_state >> 16) & 0x7fff);
  }

 private:
  uint32_t m_state;
};

// Kind 21: start times move by up to the time range in ticks and velocities by up to the
// velocity range in percent of 127, small moves the most frequent (a square law). Ranges are
// taken as 0..50.
class CMidiRandomStyle : public CMidiNoteStyle {
 public:
  static constexpr int32_t kMaxRange = 50;
  // Seeded from the clock.
  CMidiRandomStyle(int32_t timeRange, int32_t velocityRange);
  CMidiRandomStyle(int32_t timeRange, int32_t velocityRange, uint32_t seed);

  int32_t GetTimeRange() const { return m_timeRange; }
  int32_t GetVelocityRange() const { return m_velocityRange; }
  void SetRanges(int32_t timeRange, int32_t velocityRange);
  void Seed(uint32_t seed) { m_random = CStyleRandom(seed); }

  void ApplyStyle(CMidiMeasure* measure) override;
  // The measure, and the bar before or after it when its first or last event holds a stem.
  void QueueMeasureUpdate(CMidiMeasure* measure) override;

  // The offsets one pair of draws gives: ticks and velocity steps.
  static int32_t TimeOffset(int32_t draw, int32_t range);
  static int32_t VelocityOffset(int32_t draw, int32_t range);

 private:
  void RandomizeNote(CMidiTrack* track, CMidiNote* note);
  void FollowTieChain(CMidiTrack* track, CMidiNote* note);

  int32_t m_timeRange;
  int32_t m_velocityRange;
  CStyleRandom m_random;
};
