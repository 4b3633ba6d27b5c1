#pragma once
// The stems a performing mark covers (dynamics ranges, trills): each covered stem lists the
// mark and tells it when it goes; the mark's performing group takes their notes.
#include <cstdint>
#include <vector>

#include "score/model/StemChunk.h"

class CLongChunkEnd;

class CCoveredStems {
 public:
  explicit CCoveredStems(IStemSlur& mark) : m_mark(mark) {}
  CCoveredStems(const CCoveredStems&) = delete;
  CCoveredStems& operator=(const CCoveredStems&) = delete;

  // Every stem forgets the mark.
  void Release();
  // The stems of the voice (-1: every voice) after `start` up to `end`; none without both
  // anchors, with one anchor for both ends or with a voice outside -1..3.
  void Collect(const CLongChunkEnd* start, const CLongChunkEnd* end, int32_t voice);
  // The stem is going.
  void Remove(CStemChunk* stem);
  void SetHighlighted(bool on);
  const std::vector<CStemChunk*>& Get() const { return m_stems; }

 private:
  IStemSlur& m_mark;
  std::vector<CStemChunk*> m_stems;
};
