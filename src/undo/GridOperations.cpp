/*
 * Wraps settings of measures, bar columns and staves in operations that hold the value found at
 * construction beside the value wanted. A constructor reads the current value from the live object
 * and then stores the path to that object. Apply finds the object again through the path and
 * passes the value it is given to a DoSet function. An operation must therefore be constructed
 * before the setting is changed, or the old value it keeps is already the new one.
 */
#include "undo/GridOperations.h"

#include "midi/model/MidiInstrument.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/TreeOperations.h"
#include "undo/ScoreOperationPaths.h"

namespace {
// Yields null when nothing stands at the level and also when the object there has another type, so
// a mismatched path reaches the DoSet calls as null and not as a wrong pointer.
template <class T>
T* At(const CScoreAtomOperation& op, int level) {
  return dynamic_cast<T*>(op.GetPathObject(level));
}
}  // namespace

// The measure is asked for its old value only for indices 0 to 6. For another index, such as 7 or
// -1, GetParam is not called and the old value is recorded as 0.
COpMeasureParam::COpMeasureParam(CMeasure& measure, int32_t index, int32_t value)
    : CScoreValueOperation(ScoreMergeKind::kNone, index, index >= 0 && index <= 6 ? measure.GetParam(index) : 0, value) {
  undo_paths::FillMeasure(*this, &measure);
}
bool COpMeasureParam::Apply(const int32_t& value) { return DoSetMeasureParam(At<CMeasure>(*this, kMeasure), GetIndex(), value); }

// Both flags are stored as 0 or 1, and Apply reads a nonzero byte as true.
COpHideMeasure::COpHideMeasure(CMeasure& measure, bool visible)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, measure.IsVisible() ? 1 : 0, visible ? 1 : 0) {
  undo_paths::FillMeasure(*this, &measure);
}
bool COpHideMeasure::Apply(const uint8_t& visible) { return DoSetMeasureVisible(At<CMeasure>(*this, kMeasure), visible != 0); }

COpMeasureMakeRepeatLast::COpMeasureMakeRepeatLast(CMeasure& measure, bool on)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, measure.IsRepeatLast() ? 1 : 0, on ? 1 : 0) {
  undo_paths::FillMeasure(*this, &measure);
}
bool COpMeasureMakeRepeatLast::Apply(const uint8_t& on) { return DoSetMeasureRepeatLast(At<CMeasure>(*this, kMeasure), on != 0); }

COpSystemFavSysParam::COpSystemFavSysParam(CSystem& column, int32_t index, int32_t value)
    : CScoreValueOperation(ScoreMergeKind::kNone, index, column.GetParam(index), value) {
  undo_paths::FillSystem(*this, &column);
}
bool COpSystemFavSysParam::Apply(const int32_t& value) { return DoSetSystemParam(At<CSystem>(*this, kSystem), GetIndex(), value); }

// Unlike the other operations here, this one has a merge kind other than kNone.
COpSystemResize::COpSystemResize(CSystem& column, int32_t width)
    : CScoreValueOperation(ScoreMergeKind::kSystemWidth, 0, column.GetWidth(), width) {
  undo_paths::FillSystem(*this, &column);
}
bool COpSystemResize::Apply(const int32_t& width) { return DoSetSystemWidth(At<CSystem>(*this, kSystem), width); }

COpSystemSetMultiRest::COpSystemSetMultiRest(CSystem& column, int32_t count)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, column.GetMultiRestCount(), count) {
  undo_paths::FillSystem(*this, &column);
}
bool COpSystemSetMultiRest::Apply(const int32_t& count) { return DoSetSystemMultiRest(At<CSystem>(*this, kSystem), count); }

COpStaffBracketing::COpStaffBracketing(CStaff& staff, uint32_t word)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, staff.GetBracketing(), word) {
  undo_paths::FillStaff(*this, &staff);
}
bool COpStaffBracketing::Apply(const uint32_t& word) { return DoSetStaffBracketing(At<CStaff>(*this, kStaff), word); }

// Both texts travel as one pair and Apply writes both, so a caller that changes only the name must
// pass the present abbreviation as well.
COpStaffNameAbbr::COpStaffNameAbbr(CStaff& staff, const std::string& name, const std::string& abbreviation)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, {staff.GetOwnName(), staff.GetOwnAbbreviation()},
                           {name, abbreviation}) {
  undo_paths::FillStaff(*this, &staff);
}
bool COpStaffNameAbbr::Apply(const std::pair<std::string, std::string>& names) {
  return DoSetStaffNames(At<CStaff>(*this, kStaff), names.first, names.second);
}

COpStaffTemplate::COpStaffTemplate(CStaff& staff, int32_t index)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, staff.GetInstrumentIndex(), index) {
  undo_paths::FillStaff(*this, &staff);
}
bool COpStaffTemplate::Apply(const int32_t& index) {
  // An index outside the instrument table changes nothing and still succeeds.
  DoSetStaffTemplate(At<CStaff>(*this, kStaff), index);
  // Success depends only on the staff being found; the result of DoSetStaffTemplate is not used.
  return At<CStaff>(*this, kStaff) != nullptr;
}

namespace {
// Returns the follow mark when the voice has no instrument or no transpose of its own. The
// recorded old value can thus tell a voice that follows the staff from one whose own transpose is
// 0.
int32_t OwnTranspose(CStaff& staff, int32_t voice) {
  const CMidiInstrument* instrument = staff.GetVoiceInstrument(voice);
  return instrument && instrument->HasOwnTranspose() ? instrument->GetOwnTranspose() : CStaff::kFollowTranspose;
}
// The voice's program as stored: its own, or the mark that it follows the staff's entry.
int32_t OwnProgram(CStaff& staff, int32_t voice) {
  const CMidiInstrument* instrument = staff.GetVoiceInstrument(voice);
  // A voice without an instrument is recorded in the same way as one whose instrument has no
  // program.
  return instrument && instrument->HasProgram() ? instrument->GetProgram() : CMidiInstrument::kFollowStaffProgram;
}
}  // namespace

// The voice number is kept as the operation's index, and Apply gets it back through GetIndex().
COpStaffVoiceTranspose::COpStaffVoiceTranspose(CStaff& staff, int32_t voice, int32_t transpose)
    : CScoreValueOperation(ScoreMergeKind::kNone, voice, OwnTranspose(staff, voice), transpose) {
  undo_paths::FillStaff(*this, &staff);
}
bool COpStaffVoiceTranspose::Apply(const int32_t& transpose) {
  return DoSetStaffVoiceTranspose(At<CStaff>(*this, kStaff), GetIndex(), transpose);
}

COpStaffVoiceProgram::COpStaffVoiceProgram(CStaff& staff, int32_t voice, int32_t program)
    : CScoreValueOperation(ScoreMergeKind::kNone, voice, OwnProgram(staff, voice), program) {
  undo_paths::FillStaff(*this, &staff);
}
bool COpStaffVoiceProgram::Apply(const int32_t& program) {
  return DoSetStaffVoiceProgram(At<CStaff>(*this, kStaff), GetIndex(), program);
}
