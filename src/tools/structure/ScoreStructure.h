#pragma once
// Applying a score structure: one new score document per RUZ Document record, each filled by
// a build job that makes one part per Score Part record and one staff per Part record, and
// copies into each staff the music of its source staves (only the voices it keeps), one
// source after the other in time. The sources stay as they were.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/structure/ScrStrucRecords.h"

class CPart;
class CProgressJob;
class CScore;
class CStaff;
class CUndoTransaction;

// Marks the staff's content for copying: the given voices of its vertical events, its
// spanning marks bound to those voices (and those bound to none), every other chunk whole.
// Everything else on the staff is unmarked.
void SaveStaffSelectionForVoices(CStaff& staff, const int32_t* voices, int32_t count);

class CScoreStructure4 {
 public:
  static constexpr int32_t kInstrumentMapSize = 256;
  using InstrumentMap = std::array<int32_t, kInstrumentMapSize>;
  // Runs File New for one document (which, seeing the structure request, calls BuildScore
  // of the current structure); true when a document was made.
  using FileNew = std::function<bool()>;

  // Becomes the current structure (one at a time) until destroyed.
  CScoreStructure4();
  virtual ~CScoreStructure4();
  CScoreStructure4(const CScoreStructure4&) = delete;
  CScoreStructure4& operator=(const CScoreStructure4&) = delete;
  static CScoreStructure4* Current();

  // For each record in order: takes a copy of it and runs File New. Returns 1.
  int32_t ApplyToNewDocuments(const std::vector<CScrStrucDoc>& documents, const FileNew& fileNew);
  // Fills the new document's empty score from the current record under the progress job:
  // 0 when there is no document or score, else the job's result.
  int32_t BuildScore(IScoreDocument* document);

  void SetRecord(const CScrStrucDoc& record) { m_record = record; }
  const CScrStrucDoc& GetRecord() const { return m_record; }

 private:
  static int BuildJob(CProgressJob* job, void* structure);
  int32_t BuildParts(CProgressJob* job);
  int32_t BuildScorePart(CScore& score, const CScrStrucScorePart& scorePart, CProgressJob* job);
  int32_t BuildPartStaves(CPart* part, const CScrStrucPart& record, CProgressJob* job, const InstrumentMap& map,
                          int32_t& firstInstrument);

  CScrStrucDoc m_record;
  IScoreDocument* m_target = nullptr;
};
