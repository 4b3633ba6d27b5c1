#pragma once
// The parameter block of a stave localiser: the detected stave it works on, the page size,
// the eleven transfer buffers lent by the symbol stage, and the running estimates the
// passes refine (solid and hollow head widths, beam thickness). Also the fuzzy score of
// trapezoid memberships used by the scorers.
#include <cstdint>

#include "base/Geometry.h"

namespace cant::recog {

struct RecogStaveRecord;

constexpr int kTransferBufferCount = 11;

class CLocStaveParams {
 public:
  // Unbound: no stave, no page, no buffers, estimates cleared. Height, line ink and slope
  // keep their values (0 for a new block).
  void Init();
  // Binds the block to a detected stave and sets the initial estimates. Throws
  // CLocExc_BadStaveParamsCut, after the estimates are set, when the stave has fewer than
  // two sampled columns.
  void SetFromStave(const RecogStaveRecord* stave, const uint16_t* pageSize, int solidWidth, int hollowWidth,
                    int medianLineInk);
  // Lends the table of kTransferBufferCount work buffers (owned by the symbol stage).
  void SetTransferBuffers(int16_t* const* table) { transferBuffers = table; }
  // Buffer i; CLocExc_BadStaveParamsTrBuf without a table, CLocExc_BadStaveParamsTrBufNum
  // for i outside 0..10.
  int16_t* GetTransferBuffer(int i) const;

  int AddSolidHeadWidth(int w);
  int AddHollowHeadWidth(int w);
  // Weight 4 - quality; a weight of 0 or less changes nothing and is returned.
  int AddBeamThickness(int t, int quality);
  void ResetBeamThickness(int t);

  // Left and right clamped into the page's columns, top and bottom into its rows.
  CRect ClipRect(const CRect& r) const;

  // Summed line thickness * 1000 / (lines * spacing); 0 (light) for a stave without lines,
  // without spacing or without a stave.
  int GetLineWeightRatio() const;
  bool IsLightLines() const { return GetLineWeightRatio() < 110; }
  bool IsHeavyLines() const { return GetLineWeightRatio() > 230; }

  // x of the first sampled column and y of the top line there; CLocExc_BadStaveParamsCut
  // without a stave or with fewer than two sampled columns.
  CPoint GetStaveOrigin() const;
  // Top line along the straight course from the origin with the block's slope.
  int TopLineAt(int x) const;
  int BottomLineAt(int x) const { return TopLineAt(x) + staveHeight; }

  int LineSpacing() const;
  int PageWidth() const { return pageSize ? pageSize[0] : 0; }
  int PageHeight() const { return pageSize ? pageSize[1] : 0; }

  int valid = 0;
  const RecogStaveRecord* stave = nullptr;
  const uint16_t* pageSize = nullptr;  // width, height
  int staveHeight = 0;
  int medianStemWidth = 0;
  int solidHeadMean = 0, solidHeadCount = 0, solidHeadSum = 0;
  int hollowHeadMean = 0, hollowHeadCount = 0, hollowHeadSum = 0;
  int beamThicknessMean = 0, beamWeightSum = 0, beamWeightedSum = 0;
  int medianLineInk = 0;
  int16_t* const* transferBuffers = nullptr;
  double slope = 0.0;
};

// The initial head widths of a stave as the symbol stage hands them on: low byte solid,
// high byte hollow (about 1.125 and 1.25 line spacings on a five-line stave).
uint16_t InitialHeadWidths(const RecogStaveRecord& stave);

// One trapezoid membership: the value's membership is 0 outside the support, 1 on the
// plateau and linear on the edges.
struct FuzzyRecord {
  double weight = 0;
  double supportStart = 0, supportEnd = 0;
  double plateauStart = 0, plateauEnd = 0;
  double value = 0;
  double membership = 0;
};

// Weighted mean of the memberships of records 0..n-2, stored as value and membership of
// record n-1 and returned. n = 1 gives 0; n < 1 gives 0 and touches nothing.
double FuzzyScore(FuzzyRecord* records, int n);

}  // namespace cant::recog
