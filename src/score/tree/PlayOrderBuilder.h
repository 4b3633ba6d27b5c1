#pragma once
// Unfolds a part's repeats, alternative endings and jumps (D.C., D.S., Fine, Segno, Coda,
// To Coda and their al-forms) into a play order. One builder serves one Build.
#include <cstdint>
#include <vector>

class CPart;
class CSystemManager;
class CBarlineChunk;
class CPlayOrder;

// Pass plan of one column inside a repeated section.
struct SectionPassMask {
  uint32_t passes = 0xFFFFFFFFu;  // bit d: played in pass d + 1
  uint32_t nestedPasses = 0;      // passes whose ending holds a nested begin repeat
  int32_t nestedCount = 0;        // repeat count of that nested begin repeat

  void Reset() { *this = SectionPassMask(); }
  // Widens each pass whose ending holds a nested repeat into that repeat's passes.
  void Expand(uint32_t nestedAll, int32_t passCount);
};

class CPlayOrderBuilder {
 public:
  // Pass masks have 32 bits: repeat counts and ending numbers above this count as it.
  static constexpr int32_t kMaxPasses = 32;
  // The order never grows beyond this many entries per column.
  static constexpr int64_t kMaxEntriesPerColumn = 1000;
  static constexpr int32_t kBeyondAll = 2147483647;

  explicit CPlayOrderBuilder(CPart* part);
  ~CPlayOrderBuilder();
  CPlayOrderBuilder(const CPlayOrderBuilder&) = delete;
  CPlayOrderBuilder& operator=(const CPlayOrderBuilder&) = delete;

  void Build(CPlayOrder& out);

 private:
  enum Jump : int32_t {
    kDcAlCoda = 1, kDsAlCoda = 2, kDcAlFine = 3, kDcAlSegno = 4, kFine = 5, kSegno = 6,
    kDsAlFine = 7, kCoda = 8, kToCoda = 9, kDc = 11, kDs = 12, kJumpKinds = 13
  };

  void UnfoldRange(CPlayOrder& out, int32_t i, int32_t last);
  int32_t UnfoldRepeatSection(CPlayOrder& out, int32_t start, int32_t end);
  int32_t FindJumpColumn(int32_t kind, bool onLeft) const;
  int32_t FindRightJumpColumn(int32_t kind) const;
  void ScanJumps();
  bool HasImpliedStartRepeat() const;
  bool NoPendingAlCoda() const;
  int32_t JumpDcAlCoda(CPlayOrder& out);
  int32_t JumpDsAlCoda(CPlayOrder& out);
  void JumpDcAlSegno(CPlayOrder& out);
  void JumpDcAlFine(CPlayOrder& out);
  void JumpDsAlFine(CPlayOrder& out);
  void JumpDalSegno(CPlayOrder& out);
  void JumpToCoda(CPlayOrder& out);

  void Place(CPlayOrder& out, int32_t column);
  CBarlineChunk* LeftOf(int32_t column) const;
  CBarlineChunk* RightOf(int32_t column) const;
  bool RightHas(int32_t column, int32_t kind) const;

  CPart* m_part;
  CSystemManager* m_grid = nullptr;
  int32_t m_count = 0;
  std::vector<int32_t> m_counters;
  bool m_done[kJumpKinds] = {};
  bool m_present[kJumpKinds] = {};
  bool m_alCoda = false;
  bool m_alFine = false;
  bool m_dcMode = false;
  bool m_jumpInsideRepeat = false;
  int64_t m_limit = 0;
  bool m_full = false;
};
