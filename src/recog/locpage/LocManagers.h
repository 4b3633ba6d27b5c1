#pragma once
// The per-kind item managers of the page localiser and the letter-glyph symbol kinds
// (dynamics and pedal marks). Kinds whose items are filled by recognisers still to come
// (beams, key and time signatures, grace notes, guitar items) are present with the base
// behaviour so that the page localiser's order of sorting, masking and commit is complete.
#include <string>
#include <array>
#include <vector>

#include "recog/locpage/LocMgr.h"
#include "recog/locpage/LocMgrTimeSign.h"

namespace cant::recog {

// Boxes of rejected candidates: masked, never committed, never sorted.
class CLocMgrTrash : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  void Sort() override {}
};

class CLocMgrGuitar : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  void Sort() override {}
};

// Guitar-chord frames; committed after the page's text (the chord names come from it).
class CLocMgrGuitarChord : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
};

class CLocMgrText : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  void Sort() override {}
};

// Beam groups; told when stems go or come so that its groups stay consistent.
class CLocMgrBeam : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  virtual void OnStemRemoved(int stave, int stem) {}
  virtual int OnStemInserted(int stave, int stem) { return 1; }
};

// Clefs; value: clef kind in the low bits, 0x80 to keep the clef where it was found.
class CLocMgrClef : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
  void AddRectsToMask(CLocMask& mask) override;
};

class CLocMgrKeySign : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
};

class CLocMgrRest : public CLocMgr {
 public:
  struct TRestItem : TLocMgrData {
    int duration = 0;    // 2 whole, 3 half, 4 quarter, ...
    int symbolCode = 0;  // recognition symbol code, 0 when none
    CRect fermata;       // empty when none
  };
  using CLocMgr::CLocMgr;
  // Adds a rest unless an existing item takes it in; `lineSpacing` of the key's stave.
  void AddRestItem(int key, const CRect& box, int duration, int symbolCode, int lineSpacing);
  bool IsInFermataZone(const CRect& box) const;
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
};

// Barlines: items inserted in order (skip flag, kind). An item without the skip flag splits
// its system's bar at its left edge; the kind of the barline found is kept in the item.
class CLocMgrBarline : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
  int endTolerance = -1;  // pixels; negative for none
  // Strokes of removed note-less stems that meet no notehead (x, y, width, height): the
  // barline candidates the barline passes look at.
  std::vector<std::array<int, 4>> strokeCandidates;
};

// Jump letters: "S" becomes a segno sign, "C" a coda sign; other letters nothing.
class CLocMgrJumps : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
};

class CLocMgrMultiMeasureRests : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
};

class CLocMgrGraceNotes : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
};

class CLocMgrOssia : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
};

class CLocMgrMeasureRepeat : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  void Sort() override {}
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
};

class CLocMgrTrill : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  // Some item overlaps the box with a positive overlap both ways.
  bool IntersectsAnyItem(const CRect& box) const;
};

// Fingering digits 0..9; emitted as texts twice the stave's mean digit height.
class CLocMgrFingering : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  // Keeps the digits only when at least three of 1..5 occur three times or more.
  void Sort() override;
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
  int AverageHeight(int key) const;
  bool OverlapsItemMostly(const CRect& box) const;
};

class CLocMgrLongPedal : public CLocMgr {
 public:
  struct TPedalLineItem : TLocMgrData {
    std::vector<int> steps;  // x of the step marks
  };
  using CLocMgr::CLocMgr;
  void AddPedalLineItem(int key, const CRect& box, const std::vector<int>& steps);
};

// A letter-glyph kind: its items are the recognised glyph rectangles.
class CSymbol : public CLocMgr {
 public:
  CSymbol(CLocPage* owner, int toolId) : CLocMgr(owner), toolId_(toolId) {}
  void AddRect(int key, const CRect& rect) { AddValueItem(key, rect, 0); }
  int ToolId() const { return toolId_; }

 private:
  int toolId_;
};

class CDynamicSymbol : public CSymbol {
 public:
  using CSymbol::CSymbol;
  // Score dynamics kind of a tool id (5 for an unknown one).
  static int KindOfTool(int toolId);
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
};

class CPedalSymbol : public CSymbol {
 public:
  using CSymbol::CSymbol;
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
};

}  // namespace cant::recog
