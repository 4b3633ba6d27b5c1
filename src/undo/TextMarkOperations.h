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

// Hands the operations above to the score objects.
void InstallTextMarkOperations();
