#pragma once
// Operations that change the shape of a part's grid: measures created at crossings and
// deleted, bar columns and staves inserted and removed, the measures of two crossings
// exchanged; and the staff's percussion map and the measure's recognition rectangle.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "score/tree/StaffVoiceMap.h"
#include "undo/ScoreAtomOperation.h"

class CMeasure;
class CPart;
class CStaff;
class CSystem;

// The crossing (part, column, staff) and the new measure's id.
class COpMeasureCreate : public CScoreAtomOperation {
 public:
  COpMeasureCreate(CStaff& staff, CSystem& column, uint32_t id);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;
  uint32_t GetMeasureId() const { return m_id; }

 private:
  friend class COpMeasureDel;
  COpMeasureCreate() = default;
  uint32_t m_id = 0;
};

// The bare measure leaves the grid with its MIDI partner; its content and settings come back
// through the operations recorded before it in the same step.
class COpMeasureDel : public CScoreAtomOperation {
 public:
  explicit COpMeasureDel(CMeasure& measure);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpMeasureCreate;
  COpMeasureDel() = default;
};

// A column with its id and one new barline (its id) at the index, on the side the flag names
// (set: the new column's left barline).
class COpSystemIns : public CScoreAtomOperation {
 public:
  COpSystemIns(CPart& part, uint32_t columnId, uint32_t barlineId, int32_t index, bool before);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpSystemDel;
  COpSystemIns() = default;
  uint32_t m_columnId = 0;
  uint32_t m_barlineId = 0;
  int32_t m_index = 0;
  int32_t m_before = 0;
  // Undoing a deletion: whether the deleted barline named its part (-1: a new barline does).
  int32_t m_barlinePart = -1;
};

// The column leaves the grid with the barline on the flagged side (set: its left barline,
// the right one staying between its neighbours).
class COpSystemDel : public CScoreAtomOperation {
 public:
  COpSystemDel(CSystem& column, bool keepRight);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpSystemIns;
  COpSystemDel() = default;
  uint32_t m_barlineId = 0;
  int32_t m_index = 0;
  int32_t m_keepRight = 0;
  int32_t m_barlinePart = 0;
};

// What a deleted staff carried of its own besides its measures and marks: names, instrument
// index, bracketing, percussion map and the settings of its four voice instruments. A staff
// re-created by undoing its deletion gets them back.
struct StaffSettings {
  struct Voice {
    int32_t port = 0;
    int32_t channel = 0;
    bool locked = false;
    int32_t transpose = 100;  // 100: follows the staff's instrument entry
    int32_t program = 255;    // 255: follows the staff's instrument entry
    bool volumeSet = false;
    int32_t volume = 0;
    bool panSet = false;
    int32_t pan = 0;
    bool muted = false;
    bool solo = false;
  };
  std::string name;
  std::string abbreviation;
  int32_t instrument = 0;
  uint32_t bracketing = 0;
  CStaffVoiceMap voiceMap;
  std::array<Voice, 4> voices{};

  static StaffSettings Of(CStaff& staff);
  void ApplyTo(CStaff& staff) const;
};

// A staff with its id at a row (later rows move down), with empty measure slots.
class COpStaffIns : public CScoreAtomOperation {
 public:
  COpStaffIns(CPart& part, int32_t index, uint32_t id, int32_t ossiaKind);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpStaffDel;
  COpStaffIns() = default;
  uint32_t m_id = 0;
  int32_t m_index = 0;
  int32_t m_ossiaKind = 0;
  std::optional<StaffSettings> m_settings;
};

// The staff leaves its grid with its MIDI track; its measures are gone before it.
class COpStaffDel : public CScoreAtomOperation {
 public:
  explicit COpStaffDel(CStaff& staff);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpStaffIns;
  COpStaffDel() = default;
  int32_t m_index = 0;
  int32_t m_ossiaKind = 0;
  StaffSettings m_settings;
};

// Two crossings (part, column, staff each; the second in its own path); the inverse is the
// same exchange. Key signatures belong to the runs of their staves: after the exchange each
// of the two staves' keys again covers its own run (a bar that began a key still begins it
// where it now stands). The key memberships before the exchange are kept by id, and the
// inverse puts them back exactly.
class COpSwapMeasures : public CScoreAtomOperation {
 public:
  COpSwapMeasures(CStaff& a, CSystem& columnA, CStaff& b, CSystem& columnB);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

  // Key memberships of the two staves: each key's measures in list order, its neighbours.
  struct KeyRun {
    uint32_t key = 0;
    uint32_t previous = 0;
    uint32_t next = 0;
    std::vector<uint32_t> measures;
  };
  struct KeyState {
    std::vector<KeyRun> keys;
    // Measures of the staves without a key.
    std::vector<uint32_t> keyless;
  };

 private:
  COpSwapMeasures() = default;
  PathIds m_second{};
  // Set on the inverse: the memberships to put back instead of re-forming the runs.
  std::optional<KeyState> m_restore;
  // The memberships the last execution found (handed to the inverse).
  KeyState m_before;
};

class COpStaffDrumSet : public CScoreValueOperation<COpStaffDrumSet, CStaffVoiceMap> {
 public:
  COpStaffDrumSet(CStaff& staff, const CStaffVoiceMap& map);
  explicit COpStaffDrumSet(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const CStaffVoiceMap& map);
};

// Page index, left, top, right, bottom.
class COpMeasureRecogRect : public CScoreValueOperation<COpMeasureRecogRect, std::array<int32_t, 5>> {
 public:
  COpMeasureRecogRect(CMeasure& measure, const std::array<int32_t, 5>& rect);
  explicit COpMeasureRecogRect(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const std::array<int32_t, 5>& rect);
};
