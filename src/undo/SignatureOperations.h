#pragma once
// Clef and key-signature operations. A clef is a chunk of its measure; a key signature is
// shared by a run of measures of one staff and is named by the path of the first of them
// with its own id at level 4.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "undo/ScoreAtomOperation.h"

class CMeasure;
class CClefChunk;
class CKeySignatureChunk;

class COpClefChg : public CScoreValueOperation<COpClefChg, int32_t> {
 public:
  COpClefChg(CClefChunk& clef, int32_t type);
  explicit COpClefChg(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& type);
};

class COpClefIns : public CScoreAtomOperation {
 public:
  COpClefIns(CMeasure& measure, int32_t position, uint32_t id);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpClefDel;
  COpClefIns() = default;
  int32_t m_position = 0;
  int32_t m_rank = -1;  // undoing a deletion: the place among the chunks at the position
};

class COpClefDel : public CScoreAtomOperation {
 public:
  explicit COpClefDel(CClefChunk& clef);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpClefIns;
  COpClefDel() = default;
  int32_t m_position = 0;
  int32_t m_rank = -1;
};

// Count, accidental kind (32 flats, 128 sharps) and the courtesy (display) flag.
class COpKeySignatureChg : public CScoreValueOperation<COpKeySignatureChg, std::array<int32_t, 3>> {
 public:
  COpKeySignatureChg(CKeySignatureChunk& key, int32_t count, int32_t kind, bool display);
  explicit COpKeySignatureChg(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const std::array<int32_t, 3>& values);
};

class COpKeySignatureIns : public CScoreAtomOperation {
 public:
  COpKeySignatureIns(CMeasure& measure, uint32_t id);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpKeySignatureDel;
  COpKeySignatureIns() = default;
  // Undoing a deletion: the signature's values and how many bars of the staff it ran over.
  bool m_restore = false;
  std::array<int32_t, 3> m_values{};
  int32_t m_run = 1;
};

class COpKeySignatureDel : public CScoreAtomOperation {
 public:
  explicit COpKeySignatureDel(CKeySignatureChunk& key);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpKeySignatureIns;
  COpKeySignatureDel() = default;
  void Remember(const CKeySignatureChunk& key);
  std::array<int32_t, 3> m_values{};
  int32_t m_run = 1;
};

// The key signature of the operation's measure when its id is the one at level 4.
CKeySignatureChunk* ResolveKeySignature(const CScoreAtomOperation& op);

// ---- Time signatures: the path of the first column that uses the signature (levels 0, 1) and
// the signature's id at level 4; Execute works on the signature the column uses. ------------
class CSystem;
class CTimeSignatureChunk;
struct OrphanedTimeSignature;

// Numerator, denominator (a stored 0 stays 0) and the courtesy flag.
class COpTimeSignatureChg : public CScoreValueOperation<COpTimeSignatureChg, std::array<int32_t, 3>> {
 public:
  COpTimeSignatureChg(CTimeSignatureChunk& signature, int32_t numerator, int32_t denominator, bool courtesy);
  explicit COpTimeSignatureChg(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const std::array<int32_t, 3>& values);
};

// A new signature (default values) for the column and the following columns that shared
// its former one. A former signature left without columns is kept by the operation (freed
// with its step) and gets its columns back when the insertion is undone.
class COpTimeSignatureIns : public CScoreAtomOperation {
 public:
  COpTimeSignatureIns(CSystem& column, uint32_t id);
  ~COpTimeSignatureIns() override;
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpTimeSignatureDel;
  COpTimeSignatureIns();
  std::shared_ptr<OrphanedTimeSignature> m_orphan;
  // Undoing a deletion: the signature's numerator, denominator and courtesy flag.
  bool m_restore = false;
  std::array<int32_t, 3> m_values{};
};

// The signature's columns go to the signature of the column before its first one (none at
// the start of the part); the signature is deleted with its last column.
class COpTimeSignatureDel : public CScoreAtomOperation {
 public:
  explicit COpTimeSignatureDel(CTimeSignatureChunk& signature);
  ~COpTimeSignatureDel() override;
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpTimeSignatureIns;
  COpTimeSignatureDel();
  std::shared_ptr<OrphanedTimeSignature> m_restoreTo;
  std::array<int32_t, 3> m_values{};
};
