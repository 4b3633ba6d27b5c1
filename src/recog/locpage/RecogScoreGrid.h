#pragma once
// The page score of one recognition thread: the part's grid (bar columns x staff rows with a
// measure at every crossing) and every object the builder made, kept in memory while the
// page is recognised. The recognition thread never touches the document's score; the job
// turns the page scores into score parts afterwards (ScoreAdapter.h), in page order.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "recog/locpage/ScoreTarget.h"

namespace cant::recog {

class CRecogScoreGrid : public IRecogScoreTarget {
 public:
  struct Column {
    uint32_t id1 = 0, id2 = 0;
    bool split = false;
    int width = 0;
    int params[5] = {};
    int multiRest = 1;
    std::vector<RecogMeasureData> measures;  // one per row
    std::vector<uint32_t> measureIds;
  };
  struct Row {
    uint32_t id = 0;
    bool ossia = false;
    uint32_t flags = 0;
  };
  // An object the builder made. `row` -1: the whole column (time signatures); -2 / -3: the
  // left / right barline of the column. `owner`: the object it was put into, -1 for none.
  struct Placed {
    int column = -1, row = -1, owner = -1;
    RecogChunk chunk;
    int stemLength = 1792;  // stems: signed, 1/256 staff step; negative points down
  };
  struct PageImage {
    int pageIndex = 0;
    std::string path;
    unsigned pageNumber = 0;
  };

  // Empties the page score (a new part).
  void Clear();

  void CreatePart(uint32_t id) override;
  void SetPageImage(int pageIndex, const std::string& path, unsigned pageNumber) override;
  void AddRecognizedPage(const RecogPageTemplate& page) override { pages.push_back(page); }
  int ColumnCount() const override { return static_cast<int>(columns.size()); }
  int RowCount() const override { return static_cast<int>(rows.size()); }
  int CountRealStaves() const override;
  bool IsOssiaRow(int row) const override;
  void InsertStaff(int row, uint32_t staffId, bool ossia, const std::vector<uint32_t>& measureIds) override;
  void CreateColumnAt(int column, uint32_t id1, uint32_t id2, bool split,
                      const std::vector<uint32_t>& measureIds) override;
  int GetColumnWidth(int column) const override;
  void SetColumnWidth(int column, int width) override;
  int GetColumnParam(int column, int kind) const override;
  void SetColumnParam(int column, int kind, int value) override;
  RecogMeasureData GetMeasure(int column, int row) const override;
  void SetMeasure(int column, int row, const RecogMeasureData& data) override;
  bool MeasureHasChunk(int column, int row) const override;
  void SetMultiRestCount(int column, int count) override;
  int AddMeasureChunk(int column, int row, const RecogChunk& chunk) override;
  int AddColumnChunk(int column, const RecogChunk& chunk) override;
  int AddToChunk(int owner, const RecogChunk& chunk) override;
  int GetStemLength(int stem) const override;
  void SetStemLength(int stem, int length) override;
  int AddBarlineChunk(int column, bool right, const RecogChunk& chunk) override;
  int FindJumpAtBarline(int column, bool right, int kind) const override;
  void SetJumpKind(int jump, int kind) override;
  void SetBarlineEnding(int column, bool right, int number) override;
  void SetBarlineEndingEnd(int column, bool right) override;
  uint32_t GetStaffFlags(int row) const override;
  void SetStaffFlags(int row, uint32_t flags) override;
  void SetBeamSide(int stem, int side) override;
  void SetArticulations(int stem, const std::array<uint8_t, 9>& bytes) override;
  void SetFermata(int chunk, int place) override;
  int AddSpan(const RecogSpan& span) override;
  void AddStemToSpan(int span, int stem) override;
  RecogArcNote FindArcNote(int column, int row, const CPoint& at, int reach) const override;
  int FindNearestEventPosition(int column, int row, int position, int direction) const override;
  std::vector<EventExtent> GetMeasureEvents(int column, int row) const override;
  const RecogLyric* GetLyric(int event, int verse) const override;
  void SetLyric(int event, const RecogLyric& lyric) override;

  uint32_t partId = 0;
  bool hasPart = false;
  std::vector<Column> columns;
  std::vector<Row> rows;
  std::vector<Placed> chunks;
  std::vector<RecogSpan> spans;
  std::vector<RecogPageTemplate> pages;
  std::vector<PageImage> images;
  std::map<std::pair<int, bool>, int> endings;
  std::vector<std::pair<int, bool>> endingEnds;

 private:
  bool ValidColumn(int c) const { return c >= 0 && c < static_cast<int>(columns.size()); }
  bool ValidRow(int r) const { return r >= 0 && r < static_cast<int>(rows.size()); }
  bool ValidChunk(int k) const { return k >= 0 && k < static_cast<int>(chunks.size()); }
  bool ValidAnchor(const RecogSpanAnchor& a) const { return a.column < 0 || (ValidColumn(a.column) && ValidRow(a.row)); }
  template <class F>
  void ForEachAnchor(F&& f) {
    for (RecogSpan& s : spans) {
      f(s.start);
      f(s.end);
      for (RecogSpanAnchor& a : s.steps) f(a);
    }
  }
  int Add(const Placed& p);
};

}  // namespace cant::recog
