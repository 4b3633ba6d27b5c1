#pragma once
// What the grid hands the chunks of a selection to. The edit engine's selection
// (CEditSelection of the view) takes them through a small adapter of the view, since the
// tree sits below the view.
class CChunk;

class IChunkSelectionSink {
 public:
  virtual ~IChunkSelectionSink() = default;
  virtual void AddChunk(CChunk* chunk) = 0;
};
