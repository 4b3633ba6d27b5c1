/*
 * Holds a score grid in plain containers so that a test can drive code through the target
 * interface and then read the public fields directly. The grid is stored by column, and each
 * column keeps one measure per row, which inserting a staff or a column maintains. Chunks sit
 * apart from the grid in one flat list, and the index returned when a chunk is added is the handle
 * that later calls take. Rows must exist before their measures or flags are reached.
 */
#pragma once
// A score target that keeps the grid in memory and records every call, for builder tests.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "recog/locpage/ScoreTarget.h"

namespace cant::recog::test {

class FakeScoreTarget : public IRecogScoreTarget {
 public:
  struct Column {
    uint32_t id1 = 0, id2 = 0;
    bool split = false;
    int width = 0;
    int params[5] = {};
    std::vector<RecogMeasureData> measures;  // one per row
  };
  struct Row {
    uint32_t id = 0;
    bool ossia = false;
    uint32_t flags = 0;
  };

  // Starts the grid with one empty column and no rows, so the first InsertStaff gives that column
  // its first measure. Chunks, spans, ids and calls from before are kept.
  void CreatePart(uint32_t id) override {
    partId = id;
    columns.assign(1, Column{});
    rows.clear();
    calls.push_back("CreatePart");
  }
  void SetPageImage(int pageIndex, const std::string& path, unsigned pageNumber) override {
    calls.push_back("SetPageImage " + std::to_string(pageIndex) + " " + path + " " + std::to_string(pageNumber));
  }
  void AddRecognizedPage(const RecogPageTemplate& page) override { pages.push_back(page); }
  int ColumnCount() const override { return static_cast<int>(columns.size()); }
  int RowCount() const override { return static_cast<int>(rows.size()); }
  int CountRealStaves() const override {
    int n = 0;
    for (const Row& r : rows) n += r.ossia ? 0 : 1;
    return n;
  }
  bool IsOssiaRow(int row) const override { return rows.at(static_cast<size_t>(row)).ossia; }
  void InsertStaff(int row, uint32_t staffId, bool ossia, const std::vector<uint32_t>& measureIds) override {
    rows.insert(rows.begin() + row, Row{staffId, ossia, 0});
    // Every column gets a blank measure at the same index as the new row; without this, GetMeasure
    // would return another staff's data. A row equal to the row count appends.
    for (Column& c : columns) c.measures.insert(c.measures.begin() + row, RecogMeasureData{});
    ids.push_back(staffId);
    ids.insert(ids.end(), measureIds.begin(), measureIds.end());
  }
  void CreateColumnAt(int column, uint32_t id1, uint32_t id2, bool split,
                      const std::vector<uint32_t>& measureIds) override {
    Column c;
    c.id1 = id1;
    c.id2 = id2;
    c.split = split;
    // A column made after the staves starts with a blank measure for each: with three rows it gets
    // three.
    c.measures.assign(rows.size(), RecogMeasureData{});
    columns.insert(columns.begin() + column, c);
    ids.push_back(id1);
    ids.push_back(id2);
    ids.insert(ids.end(), measureIds.begin(), measureIds.end());
  }
  int GetColumnWidth(int column) const override { return columns.at(static_cast<size_t>(column)).width; }
  void SetColumnWidth(int column, int width) override { columns.at(static_cast<size_t>(column)).width = width; }
  int GetColumnParam(int column, int kind) const override {
    // Kind indexes a plain array of five, so it must be 0 to 4; only the column is range-checked
    // by at().
    return columns.at(static_cast<size_t>(column)).params[kind];
  }
  void SetColumnParam(int column, int kind, int value) override {
    columns.at(static_cast<size_t>(column)).params[kind] = value;
  }
  RecogMeasureData GetMeasure(int column, int row) const override {
    return columns.at(static_cast<size_t>(column)).measures.at(static_cast<size_t>(row));
  }
  void SetMeasure(int column, int row, const RecogMeasureData& data) override {
    columns.at(static_cast<size_t>(column)).measures.at(static_cast<size_t>(row)) = data;
  }
  // Chunks attached to an owner count too, since they carry its row. Column and barline chunks
  // have negative rows and do not match a real one.
  bool MeasureHasChunk(int column, int row) const override {
    for (const Placed& p : chunks)
      if (p.column == column && p.row == row) return true;
    return false;
  }
  void SetMultiRestCount(int column, int count) override { multiRests.emplace_back(column, count); }
  int AddMeasureChunk(int column, int row, const RecogChunk& chunk) override {
    chunks.push_back({column, row, -1, chunk});
    return static_cast<int>(chunks.size()) - 1;
  }
  int AddColumnChunk(int column, const RecogChunk& chunk) override {
    chunks.push_back({column, -1, -1, chunk});
    return static_cast<int>(chunks.size()) - 1;
  }
  int AddToChunk(int owner, const RecogChunk& chunk) override {
    if (owner < 0 || owner >= static_cast<int>(chunks.size())) return -1;
    // The new chunk takes its owner's place: attached to a chunk at column 2, row 0, it is stored
    // there as well.
    chunks.push_back({chunks[static_cast<size_t>(owner)].column, chunks[static_cast<size_t>(owner)].row, owner, chunk});
    return static_cast<int>(chunks.size()) - 1;
  }
  int GetStemLength(int stem) const override {
    auto it = stemLengths.find(stem);
    // 0xE00 is 3584, or 3.5 times 1024, so a line space is 1024 units here.
    return it == stemLengths.end() ? 0xE00 : it->second;  // 3.5 line spaces until set
  }
  void SetStemLength(int stem, int length) override { stemLengths[stem] = length; }
  int AddBarlineChunk(int column, bool right, const RecogChunk& chunk) override {
    chunks.push_back({column, right ? -3 : -2, -1, chunk});
    return static_cast<int>(chunks.size()) - 1;
  }
  // Gives the earliest added match, or -1. SetJumpKind changes the value compared here, so a
  // changed jump is found under its new kind only.
  int FindJumpAtBarline(int column, bool right, int kind) const override {
    for (size_t k = 0; k < chunks.size(); ++k) {
      const Placed& p = chunks[k];
      if (p.column == column && p.row == (right ? -3 : -2) && p.chunk.kind == RecogChunkKind::Jump &&
          p.chunk.value == kind)
        return static_cast<int>(k);
    }
    return -1;
  }
  void SetJumpKind(int jump, int kind) override { chunks.at(static_cast<size_t>(jump)).chunk.value = kind; }
  void SetBarlineEnding(int column, bool right, int number) override { endings[{column, right}] = number; }
  void SetBarlineEndingEnd(int column, bool right) override { endingEnds.insert({column, right}); }
  uint32_t GetStaffFlags(int row) const override { return rows.at(static_cast<size_t>(row)).flags; }
  void SetStaffFlags(int row, uint32_t flags) override { rows.at(static_cast<size_t>(row)).flags = flags; }
  void SetBeamSide(int stem, int side) override { chunks.at(static_cast<size_t>(stem)).chunk.beamSide = side; }
  void SetArticulations(int stem, const std::array<uint8_t, 9>& bytes) override {
    chunks.at(static_cast<size_t>(stem)).chunk.articulations = bytes;
  }
  void SetFermata(int chunk, int place) override { chunks.at(static_cast<size_t>(chunk)).chunk.fermata = place; }
  // Spanning marks are recorded only; the builder's tests of them run on the page grid.
  int AddSpan(const RecogSpan& span) override {
    // Span handles index their own list and are not interchangeable with chunk handles.
    spans.push_back(span);
    return static_cast<int>(spans.size()) - 1;
  }
  void AddStemToSpan(int span, int stem) override { spans.at(static_cast<size_t>(span)).stems.push_back(stem); }
  RecogArcNote FindArcNote(int, int, const CPoint&, int) const override { return {}; }
  int FindNearestEventPosition(int, int, int, int) const override { return -1; }

  // Row -1 marks a chunk of the whole column, -2 one at its left barline and -3 one at its right.
  // Owner is the index of the chunk it hangs on, or -1.
  struct Placed {
    int column = -1, row = -1, owner = -1;
    RecogChunk chunk;
  };
  // Only ever appended to, which keeps the handles already given out valid.
  std::vector<Placed> chunks;
  std::vector<RecogSpan> spans;
  std::vector<std::pair<int, int>> multiRests;
  std::map<int, int> stemLengths;
  std::map<std::pair<int, bool>, int> endings;
  std::set<std::pair<int, bool>> endingEnds;
  uint32_t partId = 0;
  std::vector<Column> columns;
  std::vector<Row> rows;
  std::vector<RecogPageTemplate> pages;
  // Staff, column and measure ids in the order they were passed in; the part's id is held in
  // partId instead.
  std::vector<uint32_t> ids;
  std::vector<std::string> calls;
};

}  // namespace cant::recog::test
