#pragma once
// Operations on sung text, text blocks and the marks of a bar: one verse of a vertical event
// (COpVeLyric), a text block's lines (COpTextChangeData) and a dynamics mark's volume
// (COpDynamicsSymbolVolume).
#include <cstdint>

#include "score/model/LyricSyllable.h"
#include "score/model/TextChunk.h"
#include "undo/ScoreAtomOperation.h"

class CVerticalEventChunk;
class CDynaSymbolChunk;

// The index is the verse.
class COpVeLyric : public CScoreValueOperation<COpVeLyric, CLyricSyllable> {
 public:
  COpVeLyric(CVerticalEventChunk& event, int32_t verse, const CLyricSyllable& syllable);
  explicit COpVeLyric(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const CLyricSyllable& syllable);
};

class COpTextChangeData : public CScoreValueOperation<COpTextChangeData, CTextLines> {
 public:
  COpTextChangeData(CTextChunk& text, const CTextLines& lines);
  explicit COpTextChangeData(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const CTextLines& lines);
};

class COpDynamicsSymbolVolume : public CScoreValueOperation<COpDynamicsSymbolVolume, int32_t> {
 public:
  COpDynamicsSymbolVolume(CDynaSymbolChunk& mark, int32_t volume);
  explicit COpDynamicsSymbolVolume(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& volume);
};

// ---- Arpeggios: the event's path with the arpeggio's id at the child level ------------------
class CArpeggioChunk;

struct ArpeggioRange {
  int32_t top = 0;
  int32_t bottom = 0;
  bool operator==(const ArpeggioRange&) const = default;
};

class COpArpeggioChangePitches : public CScoreValueOperation<COpArpeggioChangePitches, ArpeggioRange> {
 public:
  COpArpeggioChangePitches(CArpeggioChunk& arpeggio, int32_t top, int32_t bottom);
  explicit COpArpeggioChangePitches(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const ArpeggioRange& range);
};

// The spread (the whole chain takes it).
class COpArpeggioProperty : public CScoreValueOperation<COpArpeggioProperty, int32_t> {
 public:
  COpArpeggioProperty(CArpeggioChunk& arpeggio, int32_t spread);
  explicit COpArpeggioProperty(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& spread);
};

// A new arpeggio (covering every note) before the event; undone by COpArpeggioDel.
class COpArpeggioIns : public CScoreAtomOperation {
 public:
  COpArpeggioIns(CVerticalEventChunk& event, uint32_t id, int32_t direction);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpArpeggioDel;
  COpArpeggioIns() = default;
  int32_t m_direction = 0;
};

class COpArpeggioDel : public CScoreAtomOperation {
 public:
  explicit COpArpeggioDel(CArpeggioChunk& arpeggio);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpArpeggioIns;
  COpArpeggioDel() = default;
  int32_t m_direction = 0;
};

// Links (or unlinks) an arpeggio and the one below it; the second path is the lower one's.
class COpArpeggioConnect : public CScoreAtomOperation {
 public:
  COpArpeggioConnect(CArpeggioChunk& upper, CArpeggioChunk& lower, bool connect);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  COpArpeggioConnect() = default;
  PathIds m_lower{};
  bool m_connect = true;
};

// Hands the operations above to the score objects.
void InstallTextMarkOperations();
