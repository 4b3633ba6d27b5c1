#pragma once
// Small filters over a list of chunks for the editor's insert commands (slurs, hairpins,
// ottavas, tuplets, arpeggios): a manager keeps the chunks of one kind, narrows them to one
// staff (notes also to one vertical event), sorts them into score order and answers the
// first and last chunk and the vertical extent of the group. A manager owns only its list of
// pointers, never the chunks.
//
// Score order: the index of the bar column of the chunk's measure, then the position in the
// bar (notes: then the pitch word); stable, so equal keys keep their order.
#include <cstdint>
#include <list>

class CChunk;
class CStaff;
class CVerticalEventChunk;
class IChunkMeasure;

class CChunkListManager {
 public:
  CChunkListManager() = default;
  virtual ~CChunkListManager() = default;
  CChunkListManager(const CChunkListManager&) = delete;
  CChunkListManager& operator=(const CChunkListManager&) = delete;

  // Appends, in source order, every chunk with one of the manager's tags; the list is not
  // emptied first. Returns how many were appended.
  virtual int32_t Collect(const std::list<CChunk*>& source) = 0;
  // Keeps only the chunks whose measure exists and lies on the staff; returns the count.
  virtual int32_t KeepStaff(const CStaff* staff) = 0;
  virtual void Sort() = 0;

  const std::list<CChunk*>& GetChunks() const { return m_chunks; }
  int32_t GetCount() const { return static_cast<int32_t>(m_chunks.size()); }
  // The list must not be empty.
  CChunk* GetFirst() const { return m_chunks.front(); }
  CChunk* GetLast() const { return m_chunks.back(); }
  // Over the vertical events of the collected duration chunks: the largest upper extent
  // (from 0) and the smallest lower extent (from 0x7fffffff).
  virtual int32_t GetMaxUpperExtent() const;
  virtual int32_t GetMinLowerExtent() const;

 protected:
  // Keeps, in order, the chunks that pass the test; returns the new count.
  template <class Test>
  int32_t Keep(Test test) {
    std::list<CChunk*> moved;
    moved.swap(m_chunks);
    for (CChunk* chunk : moved)
      if (test(chunk)) m_chunks.push_back(chunk);
    return GetCount();
  }
  int32_t CollectTags(const std::list<CChunk*>& source, std::initializer_list<uint32_t> tags);

  std::list<CChunk*> m_chunks;
};

// Duration chunks: "stem", "rest", "tstm"; sorted by their vertical event's place; a chunk
// without event sorts first.
class CDurationChunkListManager : public CChunkListManager {
 public:
  int32_t Collect(const std::list<CChunk*>& source) override;
  int32_t KeepStaff(const CStaff* staff) override;
  void Sort() override;
};

// Stems only ("stem"); kept and sorted as duration chunks.
class CStemListManager : public CDurationChunkListManager {
 public:
  int32_t Collect(const std::list<CChunk*>& source) override;
};

// Notes ("note"): the place of their stem's event, then the pitch word.
class CNoteChunkListManager : public CChunkListManager {
 public:
  int32_t Collect(const std::list<CChunk*>& source) override;
  int32_t KeepStaff(const CStaff* staff) override;
  void Sort() override;
  // Keeps only the notes whose stem belongs to the event.
  virtual int32_t KeepVerticalEvent(const CVerticalEventChunk* event);
  // Smallest and largest pitch word (from 0x7fffffff and 0).
  void GetPitchRange(uint32_t& lowest, uint32_t& highest) const;
};

// Vertical events ("vert"): their own place.
class CVeListManager : public CChunkListManager {
 public:
  int32_t Collect(const std::list<CChunk*>& source) override;
  // Over the collected events themselves.
  int32_t GetMaxUpperExtent() const override;
  int32_t GetMinLowerExtent() const override;
  int32_t KeepStaff(const CStaff* staff) override;
  void Sort() override;
};
