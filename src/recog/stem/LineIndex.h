#pragma once
// Direct look-up of the run-length records of every row and column of the page, and the run
// and count queries the stem passes ask most, answered from them. The run tables keep one
// record offset per sixteen lines, so each look-up through them walks up to fifteen records;
// the stem passes ask tens of thousands of questions a page, so they index every line once
// while the page cannot change (see StemPageContext::LineIndexScope).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cant::recog {

class CRecogRunLengths;

class CStemLineIndex {
 public:
  // Indexes the rows and columns of the tables (nothing when they are empty).
  void Build(const CRecogRunLengths& runs);
  void Clear();
  bool Built() const { return built_; }
  // The page size of the tables indexed.
  int Width() const { return width_; }
  int Height() const { return height_; }

  const uint16_t* Row(int y) const { return y >= 0 && y < rowCount_ ? rows_[static_cast<size_t>(y)] : nullptr; }
  const uint16_t* Column(int x) const {
    return x >= 0 && x < columnCount_ ? columns_[static_cast<size_t>(x)] : nullptr;
  }

 private:
  std::vector<const uint16_t*> rows_;
  std::vector<const uint16_t*> columns_;
  int rowCount_ = 0;
  int columnCount_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool built_ = false;
};

// The run of a record through `pos` (the answer of the run tables' GetRowRunAt and
// GetColumnRunAt for a line inside the page): start and end (exclusive, at most `limit`),
// colour 1 white, 0 black.
int RecordRunAt(const uint16_t* rec, int pos, int limit, int& start, int& end);

}  // namespace cant::recog
