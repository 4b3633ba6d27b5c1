/*
 * Supplies a row of linked bars and a minimal mark with its piece, so that anchored marks can be
 * tested without a full score. A test builds the bars, creates a mark and gives it a start and an
 * end through AddAnchor; the mark then makes its own pieces through CreatePiece. The bars must
 * outlive the marks anchored in them.
 */
#pragma once
// Bars with a set display width and a small anchored mark kind for the framework tests.
#include <atomic>
#include <memory>
#include <vector>

#include "../model/ModelFakes.h"
#include "score/spanning/LongChunk.h"

namespace spanfakes {

class Bar : public fakes::FakeMeasure {
 public:
  explicit Bar(uint32_t id) : FakeMeasure(id) {
    lead = 1000;
    content = 9000;
  }
  int32_t GetSystemDisplayWidth() const override { return displayWidth; }
  int32_t GetBarLineDistance() const override { return lineDistance; }
  IPropertiesOwner* GetProperties() const override { return properties; }
  int32_t displayWidth = 10668;
  int32_t lineDistance = 609;
  IPropertiesOwner* properties = nullptr;
};

// A row of bars linked as one staff.
struct Bars {
  explicit Bars(int n) {
    for (int i = 0; i < n; ++i) bars.push_back(std::make_unique<Bar>(100 + i));
    // Linking waits until all bars exist, since each link needs both neighbours. The outer links
    // are not set, and a single bar gets none.
    for (int i = 0; i + 1 < n; ++i) {
      bars[i]->next = bars[i + 1].get();
      bars[i + 1]->prev = bars[i].get();
    }
  }
  ~Bars() {
    // Chunks are deleted while every bar and its links are still alive, before the vector frees
    // the bars.
    for (auto& b : bars) b->DeleteChunks();
  }
  Bar* operator[](int i) { return bars[i].get(); }
  std::vector<std::unique_ptr<Bar>> bars;
};

class Piece : public CLongChunk {
 public:
  Piece(uint32_t id, CLongChunkData* data) : CLongChunk(id, ruz::MakeTag("al8~"), data) {}
};

class Mark : public CLongChunkData {
 public:
  explicit Mark(uint32_t id) : CLongChunkData(ruz::MakeTag("al8-"), id) {}
  CLongChunk* CreatePiece(uint32_t id) override { return new Piece(id, this); }
};

inline CLongChunkEnd* AddAnchor(CLongChunkData& mark, Bar* bar, bool start, int32_t position, uint32_t id) {
  // AttachEnd receives no start flag, so the tag chosen here is what tells the two ends apart.
  auto* anchor = new CLongChunkEnd(id, start ? mark.GetStartAnchorTag() : mark.GetEndAnchorTag());
  anchor->SetPositionRaw(position);
  anchor->AttachToMeasure(bar);
  mark.AttachEnd(anchor);
  return anchor;
}

}  // namespace spanfakes
