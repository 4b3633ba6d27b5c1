#pragma once
// The recorded beam edits: creating and deleting a beam, stems joining and leaving it, the
// two words of its line and its move to another staff.
#include <cstdint>
#include <memory>

#include "undo/ScoreAtomOperation.h"

class CBeamChunkData;
class CDurationChunk;
class CStaff;

// A new empty beam on the staff: the staff's path, the beam's id at level 4.
class COpBeamCreate : public CScoreAtomOperation {
 public:
  COpBeamCreate(CStaff& staff, uint32_t id);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpBeamDel;
  COpBeamCreate() = default;
  int32_t m_place = -1;  // the beam's place among the staff's marks when it comes back
};

class COpBeamDel : public CScoreAtomOperation {
 public:
  explicit COpBeamDel(CBeamChunkData& beam);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpBeamCreate;
  COpBeamDel() = default;
  int32_t m_place = -1;
};

// A stem joins (or leaves) a beam: the stem's path, the beam's id and staff kept aside.
class COpBeamAssociate : public CScoreAtomOperation {
 public:
  COpBeamAssociate(CBeamChunkData& beam, CDurationChunk& stem, bool join);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  COpBeamAssociate() = default;
  uint32_t m_beamId = 0;
  uint32_t m_beamStaffId = 0;
  bool m_join = true;
};

// Merge kind 6: index 0 the start word, 1 the end word.
class COpBeamPitchEx : public CScoreValueOperation<COpBeamPitchEx, uint32_t> {
 public:
  COpBeamPitchEx(CBeamChunkData& beam, bool end, uint32_t word);
  explicit COpBeamPitchEx(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint32_t& word);
};

// Installs the beam operations as the beams' recording factory, and the operations that
// paste marks and move them to another staff as theirs, and the staves' beam edits of their
// selected stems.
void InstallBeamOperations();
