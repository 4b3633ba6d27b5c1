#pragma once
// Keeps the proportions of the bar columns within each line across an edit that changes line
// widths or the pagination: records every line's width and its columns' widths before, and
// afterwards gives each column its old share of its line's new width.
#include <cstdint>
#include <vector>

class CPageLayout;
class CPart;
class CProgressJob;
class CSystemLayout;
class CSystem;
class CSystemManager;
class CUndoTransaction;

// The part's pages as the snapshot sees them: CPartLines below for a real part; tests may
// give a small one of their own.
class ILaidOutPart {
 public:
  virtual ~ILaidOutPart() = default;
  virtual void Paginate() = 0;
  virtual int32_t GetPageCount() const = 0;
  virtual CPageLayout* GetPageLayout(int32_t index) const = 0;
  virtual CSystemManager* GetSystemManager() const = 0;
  // The line that holds the column now; null when none does.
  virtual CSystemLayout* FindLineOfSystem(const CSystem* column) const = 0;
};

// A real part: Paginate repaginates it through its score (the installed pagination).
class CPartLines : public ILaidOutPart {
 public:
  explicit CPartLines(CPart& part) : m_part(part) {}
  void Paginate() override;
  int32_t GetPageCount() const override;
  CPageLayout* GetPageLayout(int32_t index) const override;
  CSystemManager* GetSystemManager() const override;
  CSystemLayout* FindLineOfSystem(const CSystem* column) const override;

 private:
  CPart& m_part;
};

class CLineWidthSnapshot {
 public:
  struct LineRecord {
    int32_t lineWidth = 0;
    std::vector<int32_t> columnWidths;
  };

  CLineWidthSnapshot(CProgressJob* progress, ILaidOutPart& part) : m_progress(progress), m_part(part) {}

  void Capture(bool repaginateFirst);
  // Returns the progress job's result when there is one, else the number of recorded lines.
  // A line recorded 0 wide is skipped; a column or line gone after repagination ends the run.
  int32_t Apply(CUndoTransaction* transaction);

  const std::vector<LineRecord>& GetLines() const { return m_lines; }

 private:
  CProgressJob* m_progress;
  ILaidOutPart& m_part;
  std::vector<LineRecord> m_lines;
};
