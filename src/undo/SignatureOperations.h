#pragma once
// Clef and key-signature operations. A clef is a chunk of its measure; a key signature is
// shared by a run of measures of one staff and is named by the path of the first of them
// with its own id at level 4.
#include <array>
#include <cstdint>
#include <memory>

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
};

class COpKeySignatureDel : public CScoreAtomOperation {
 public:
  explicit COpKeySignatureDel(CKeySignatureChunk& key);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpKeySignatureIns;
  COpKeySignatureDel() = default;
};

// The key signature of the operation's measure when its id is the one at level 4.
CKeySignatureChunk* ResolveKeySignature(const CScoreAtomOperation& op);
