/*
 * The classes share one shape: a constructor that takes the live object and the new value, a
 * second one that rebuilds the operation from a Record, and an Apply that writes one value. Each
 * class names itself as a template argument of CScoreValueOperation, which lets the base reach
 * that class's Apply without a virtual function. The second template argument is the type of the
 * stored value, with on/off settings held as uint8_t.
 */
#pragma once
// Operations on the grid of a part: settings of staves, bar columns and measures.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "undo/ScoreAtomOperation.h"

class CMeasure;
class CSystem;
class CStaff;

// Measure path (levels 0-3).
class COpMeasureParam : public CScoreValueOperation<COpMeasureParam, int32_t> {
 public:
  COpMeasureParam(CMeasure& measure, int32_t index, int32_t value);
  // The class adds no fields, so the base constructor alone takes over what the record holds. A
  // field added here would keep its default after this constructor; the same holds for the classes
  // below.
  explicit COpMeasureParam(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& value);
};

// Old and new visible flag (the measure stores the negation as its hidden byte).
class COpHideMeasure : public CScoreValueOperation<COpHideMeasure, uint8_t> {
 public:
  // The flag is the state wanted, so in spite of the class name true shows the measure and false
  // hides it.
  COpHideMeasure(CMeasure& measure, bool visible);
  explicit COpHideMeasure(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint8_t& visible);
};

// Measure path; one class serves for switching the setting on and for switching it off.
class COpMeasureMakeRepeatLast : public CScoreValueOperation<COpMeasureMakeRepeatLast, uint8_t> {
 public:
  COpMeasureMakeRepeatLast(CMeasure& measure, bool on);
  explicit COpMeasureMakeRepeatLast(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint8_t& on);
};

// Column path (levels 0, 1).
class COpSystemFavSysParam : public CScoreValueOperation<COpSystemFavSysParam, int32_t> {
 public:
  COpSystemFavSysParam(CSystem& column, int32_t index, int32_t value);
  explicit COpSystemFavSysParam(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& value);
};

// Merge kind 2.
class COpSystemResize : public CScoreValueOperation<COpSystemResize, int32_t> {
 public:
  COpSystemResize(CSystem& column, int32_t width);
  explicit COpSystemResize(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& width);
};

// Column path; the old count is read from the column at construction.
class COpSystemSetMultiRest : public CScoreValueOperation<COpSystemSetMultiRest, int32_t> {
 public:
  COpSystemSetMultiRest(CSystem& column, int32_t count);
  explicit COpSystemSetMultiRest(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& count);
};

// Staff path (levels 0, 2).
class COpStaffBracketing : public CScoreValueOperation<COpStaffBracketing, uint32_t> {
 public:
  // The word stands for the whole bracketing value, so a caller that wants to change part of it
  // has to start from the staff's current word.
  COpStaffBracketing(CStaff& staff, uint32_t word);
  explicit COpStaffBracketing(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint32_t& word);
};

// Name and abbreviation together.
class COpStaffNameAbbr : public CScoreValueOperation<COpStaffNameAbbr, std::pair<std::string, std::string>> {
 public:
  COpStaffNameAbbr(CStaff& staff, const std::string& name, const std::string& abbreviation);
  explicit COpStaffNameAbbr(const Record& record) : CScoreValueOperation(record) {}
  // The first string is the name, the second the abbreviation.
  bool Apply(const std::pair<std::string, std::string>& names);
};

// Staff path; old and new value are instrument indices, and no instrument contents are kept.
class COpStaffTemplate : public CScoreValueOperation<COpStaffTemplate, int32_t> {
 public:
  COpStaffTemplate(CStaff& staff, int32_t index);
  explicit COpStaffTemplate(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& index);
};

// The transpose of voice `index` of the staff (CStaff::kFollowTranspose: the staff's own).
class COpStaffVoiceTranspose : public CScoreValueOperation<COpStaffVoiceTranspose, int32_t> {
 public:
  // To make the voice follow the staff again, pass the follow mark; a 0 is a transpose of the
  // voice's own.
  COpStaffVoiceTranspose(CStaff& staff, int32_t voice, int32_t transpose);
  explicit COpStaffVoiceTranspose(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& transpose);
};

// The program of voice `index` of the staff.
class COpStaffVoiceProgram : public CScoreValueOperation<COpStaffVoiceProgram, int32_t> {
 public:
  // Passing CMidiInstrument::kFollowStaffProgram returns the voice to the program of the staff's
  // entry.
  COpStaffVoiceProgram(CStaff& staff, int32_t voice, int32_t program);
  explicit COpStaffVoiceProgram(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& program);
};
