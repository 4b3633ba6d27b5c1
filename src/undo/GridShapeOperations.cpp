/*
 * Creates and removes measures, bar columns and staves and exchanges the measures of two
 * crossings, with operations that build their own inverses. Execute turns stored path ids into
 * live objects and returns false when one it needs is missing; CreateInverse copies ids, positions
 * and saved state into the opposite operation. Deleting a column or staff and exchanging measures
 * refresh saved state while executing, so the inverse should be built after Execute. Objects come
 * back under their old ids, which lets operations that name them by id find them again. Two plain
 * value operations, for the percussion map and the recognition rectangle, stand at the end.
 */
#include "undo/GridShapeOperations.h"

#include <algorithm>
#include <map>
#include <set>

#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiTrack.h"
#include "score/model/KeySignatureChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/PartPageImages.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/ScoreOperationPaths.h"

namespace {
// An empty level and an object of another type both give null, so one test covers both cases.
template <class T>
T* At(const CScoreAtomOperation& op, int level) {
  return dynamic_cast<T*>(op.GetPathObject(level));
}

// Reaches the grid through the part in the path and not through a staff or column, which lets a
// caller check that a staff really belongs to that grid.
CSystemManager* GridOf(const CScoreAtomOperation& op) {
  auto* part = At<CPart>(op, CScoreAtomOperation::kPart);
  return part ? part->GetSystemManager() : nullptr;
}
}  // namespace

// ---- Measures -----------------------------------------------------------------------------------

COpMeasureCreate::COpMeasureCreate(CStaff& staff, CSystem& column, uint32_t id) : m_id(id) {
  // The path names only the crossing. The measure does not exist yet, so its id is kept in m_id
  // and not at the measure level.
  SetPathStaff(&staff);
  SetPathSystem(&column, false);
}

bool COpMeasureCreate::Execute() {
  if (!ResolveTarget()) return false;
  return DoCreateMeasure(At<CStaff>(*this, kStaff), At<CSystem>(*this, kSystem), m_id) != nullptr;
}

std::unique_ptr<COperation> COpMeasureCreate::CreateInverse() const {
  std::unique_ptr<COpMeasureDel> op(new COpMeasureDel());
  PathIds ids = GetPathIds();
  // The deletion finds its measure through the path, so the id moves from m_id to the measure
  // level.
  ids[kMeasure] = m_id;
  op->SetPathIds(ids);
  op->SetScore(GetScore());
  return op;
}

COpMeasureDel::COpMeasureDel(CMeasure& measure) { undo_paths::FillMeasure(*this, &measure); }

bool COpMeasureDel::Execute() {
  if (!ResolveTarget()) return false;
  return DoDeleteMeasure(At<CMeasure>(*this, kMeasure));
}

std::unique_ptr<COperation> COpMeasureDel::CreateInverse() const {
  std::unique_ptr<COpMeasureCreate> op(new COpMeasureCreate());
  PathIds ids = GetPathIds();
  op->m_id = ids[kMeasure];
  // The measure is gone when the creation runs, so its level is emptied and the path names just
  // the crossing; the id has already been saved in m_id.
  ids[kMeasure] = 0;
  op->SetPathIds(ids);
  op->SetScore(GetScore());
  return op;
}

// ---- Bar columns --------------------------------------------------------------------------------

COpSystemIns::COpSystemIns(CPart& part, uint32_t columnId, uint32_t barlineId, int32_t index, bool before)
    : m_columnId(columnId), m_barlineId(barlineId), m_index(index), m_before(before ? 1 : 0) {
  SetPathPart(&part);
}

bool COpSystemIns::Execute() {
  if (!ResolveTarget()) return false;
  auto* part = At<CPart>(*this, kPart);
  // An id already present in the part is refused, so executing twice in a row cannot give two
  // columns the same id.
  if (!part || part->FindSystemById(m_columnId)) return false;
  CSystem* column = DoCreateSystem(part, m_columnId, m_barlineId, m_index, m_before != 0);
  if (!column) return false;
  // Zero comes only from the inverse of a deletion whose barline named no part, and the re-created
  // barline is then detached from its part again. With -1 or 1 the barline stays as DoCreateSystem
  // made it. Both sides are compared by id, so the neighbouring barline is left alone.
  if (m_barlinePart == 0)
    for (CBarlineChunk* barline : {column->GetLeftBarline(), column->GetRightBarline()})
      if (barline && barline->GetObjectId() == m_barlineId) barline->SetPart(nullptr);
  return true;
}

std::unique_ptr<COperation> COpSystemIns::CreateInverse() const {
  std::unique_ptr<COpSystemDel> op(new COpSystemDel());
  PathIds ids{};
  ids[kPart] = GetPathId(kPart);
  ids[kSystem] = m_columnId;
  op->SetPathIds(ids);
  op->SetScore(GetScore());
  op->m_barlineId = m_barlineId;
  op->m_index = m_index;
  // The flag carries over unchanged. A column inserted with 1 brought its left barline along, so
  // its deletion must take the left one and keep the right one.
  op->m_keepRight = m_before;
  // Only a starting value: COpSystemDel::Execute replaces it with what the barline says at that
  // moment.
  op->m_barlinePart = 1;
  return op;
}

// The flag names the side that stays, so the barline recorded is the one on the other side: with
// keepRight set, the left one. A column without a barline there records id 0 and no part.
COpSystemDel::COpSystemDel(CSystem& column, bool keepRight) : m_index(column.GetIndex()), m_keepRight(keepRight ? 1 : 0) {
  CBarlineChunk* barline = keepRight ? column.GetLeftBarline() : column.GetRightBarline();
  m_barlineId = barline ? barline->GetObjectId() : 0;
  m_barlinePart = barline && barline->GetPart() ? 1 : 0;
  undo_paths::FillSystem(*this, &column);
}

bool COpSystemDel::Execute() {
  if (!ResolveTarget()) return false;
  auto* column = At<CSystem>(*this, kSystem);
  if (!column) return false;
  CBarlineChunk* barline = m_keepRight ? column->GetLeftBarline() : column->GetRightBarline();
  // Read again before the deletion, because the barline's part may have changed since construction
  // and the inverse has to repeat the present state.
  m_barlinePart = barline && barline->GetPart() ? 1 : 0;
  return DoDeleteSystem(column, m_keepRight != 0);
}

std::unique_ptr<COperation> COpSystemDel::CreateInverse() const {
  std::unique_ptr<COpSystemIns> op(new COpSystemIns());
  PathIds ids{};
  ids[kPart] = GetPathId(kPart);
  op->SetPathIds(ids);
  op->SetScore(GetScore());
  // The column's id leaves the path, which now ends at the part, and becomes the id under which
  // the column is created again.
  op->m_columnId = GetPathId(kSystem);
  op->m_barlineId = m_barlineId;
  op->m_index = m_index;
  op->m_before = m_keepRight;
  op->m_barlinePart = m_barlinePart;
  return op;
}

// ---- Staves -------------------------------------------------------------------------------------

StaffSettings StaffSettings::Of(CStaff& staff) {
  // Voices without an instrument keep the defaults of Voice, and ApplyTo passes over voices that
  // have no instrument in the new staff.
  StaffSettings s;
  s.name = staff.GetOwnName();
  s.abbreviation = staff.GetOwnAbbreviation();
  s.instrument = staff.GetInstrumentIndex();
  s.bracketing = staff.GetBracketing();
  s.voiceMap = staff.VoiceMap();
  for (int32_t v = 0; v < CStaff::kVoices; ++v) {
    CMidiInstrument* instrument = staff.GetVoiceInstrument(v);
    if (!instrument) continue;
    Voice& voice = s.voices[static_cast<size_t>(v)];
    voice.port = instrument->GetPort();
    voice.channel = instrument->GetChannel();
    voice.locked = instrument->IsLocked();
    // An inherited transpose or program is saved as its follow mark and not as the value in
    // effect, so the restored voice goes on following the staff's entry.
    voice.transpose = instrument->HasOwnTranspose() ? instrument->GetOwnTranspose() : CStaff::kFollowTranspose;
    voice.program = instrument->HasProgram() ? instrument->GetProgram() : CStaff::kFollowProgram;
    // Volume and pan are copied even when the console did not set them; the two flags decide
    // whether ApplyTo uses the numbers.
    voice.volumeSet = instrument->IsVolumeSetByConsole();
    voice.volume = instrument->GetVolume();
    voice.panSet = instrument->IsPanSetByConsole();
    voice.pan = instrument->GetPan();
    voice.muted = instrument->IsMuted();
    voice.solo = instrument->IsSolo();
  }
  return s;
}

// Meant for a newly inserted staff. Inherited or unset values are skipped and not reset, so on a
// staff already in use an own transpose, program, volume, pan or solo could survive from before.
void StaffSettings::ApplyTo(CStaff& staff) const {
  staff.SetNamesRaw(name, abbreviation);
  staff.SetInstrumentIndexRaw(instrument);
  staff.SetBracketingRaw(bracketing);
  staff.VoiceMap() = voiceMap;
  for (int32_t v = 0; v < CStaff::kVoices; ++v) {
    CMidiInstrument* instrument = staff.GetVoiceInstrument(v);
    if (!instrument) continue;
    const Voice& voice = voices[static_cast<size_t>(v)];
    instrument->SetPort(voice.port);
    instrument->SetChannel(voice.channel);
    instrument->SetLocked(voice.locked);
    // A saved 0 is an own transpose and is written. The follow mark is skipped, since it records
    // that the voice had no transpose of its own.
    if (voice.transpose != CStaff::kFollowTranspose) instrument->SetTranspose(voice.transpose);
    if (voice.program != CStaff::kFollowProgram) instrument->SetProgram(voice.program);
    if (voice.volumeSet) instrument->SetVolume(voice.volume);
    if (voice.panSet) instrument->SetPan(voice.pan);
    instrument->SetMuted(voice.muted);
    // Solo is only switched on here, never off, whereas the mute flag is written in both states.
    if (voice.solo) instrument->SetSolo(true);
  }
}

COpStaffIns::COpStaffIns(CPart& part, int32_t index, uint32_t id, int32_t ossiaKind)
    : m_id(id), m_index(index), m_ossiaKind(ossiaKind) {
  SetPathPart(&part);
}

bool COpStaffIns::Execute() {
  if (!ResolveTarget()) return false;
  auto* part = At<CPart>(*this, kPart);
  if (!part || part->FindStaffById(m_id)) return false;
  CStaff* staff = part->InsertStaff(m_index, m_id, m_ossiaKind);
  if (!staff) return false;
  // Settings are present only when this insertion undoes a deletion. They are applied after
  // InsertStaff because they go into the staff's own voice instruments.
  if (m_settings) m_settings->ApplyTo(*staff);
  return true;
}

std::unique_ptr<COperation> COpStaffIns::CreateInverse() const {
  std::unique_ptr<COpStaffDel> op(new COpStaffDel());
  PathIds ids{};
  ids[kPart] = GetPathId(kPart);
  ids[kStaff] = m_id;
  op->SetPathIds(ids);
  op->SetScore(GetScore());
  op->m_index = m_index;
  op->m_ossiaKind = m_ossiaKind;
  // Merely a starting value, as COpStaffDel::Execute reads the settings again before it removes
  // the staff.
  if (m_settings) op->m_settings = *m_settings;
  return op;
}

COpStaffDel::COpStaffDel(CStaff& staff)
    : m_index(staff.GetIndex()), m_ossiaKind(staff.GetOssiaKind()), m_settings(StaffSettings::Of(staff)) {
  undo_paths::FillStaff(*this, &staff);
}

bool COpStaffDel::Execute() {
  if (!ResolveTarget()) return false;
  auto* staff = At<CStaff>(*this, kStaff);
  CSystemManager* grid = GridOf(*this);
  // The staff must belong to the grid of the part in the path, since RemoveStaff is called on that
  // grid.
  if (!staff || !grid || staff->GetSystemManager() != grid) return false;
  // Kept from this execution: a redo after an undo that changed them deletes what is there.
  m_settings = StaffSettings::Of(*staff);
  m_index = staff->GetIndex();
  // Settings and row are read before this call, while the staff still has its place in the grid.
  grid->RemoveStaff(staff);
  return true;
}

std::unique_ptr<COperation> COpStaffDel::CreateInverse() const {
  std::unique_ptr<COpStaffIns> op(new COpStaffIns());
  PathIds ids{};
  ids[kPart] = GetPathId(kPart);
  op->SetPathIds(ids);
  op->SetScore(GetScore());
  op->m_id = GetPathId(kStaff);
  op->m_index = m_index;
  op->m_ossiaKind = m_ossiaKind;
  op->m_settings = m_settings;
  return op;
}

// ---- Exchanging measures ------------------------------------------------------------------------

COpSwapMeasures::COpSwapMeasures(CStaff& a, CSystem& columnA, CStaff& b, CSystem& columnB) {
  SetPathStaff(&a);
  SetPathSystem(&columnA, false);
  // Needed only to fill the second path. The objects are dropped, because Execute resolves the ids
  // in m_second afresh.
  PathObjects objects{};
  SetPathStaff(&b, m_second, objects);
  SetPathSystem(&columnB, m_second, objects, false);
}

namespace {

// When both crossings lie in one staff the list holds it once, so its keys are not processed
// twice.
std::vector<CStaff*> StavesOf(CStaff* a, CStaff* b) {
  std::vector<CStaff*> staves{a};
  if (b != a) staves.push_back(b);
  return staves;
}

// Records keys and bars by id, with 0 for a missing neighbour. A key shared by several bars is met
// on each of them but listed once. If bars 1 and 2 have no key and bars 3 to 5 share one, the
// result is two keyless ids and one run, whose bars come from the key's own list.
COpSwapMeasures::KeyState TakeKeyState(const std::vector<CStaff*>& staves) {
  COpSwapMeasures::KeyState state;
  std::vector<CKeySignatureChunk*> keys;
  for (CStaff* staff : staves)
    for (CMeasure* m : staff->GetMeasures()) {
      if (!m) continue;
      CKeySignatureChunk* key = m->GetKeySignature();
      if (!key)
        state.keyless.push_back(m->GetObjectId());
      else if (std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(key);
    }
  for (CKeySignatureChunk* key : keys) {
    COpSwapMeasures::KeyRun run;
    run.key = key->GetObjectId();
    run.previous = key->GetPrevious() ? key->GetPrevious()->GetObjectId() : 0;
    run.next = key->GetNext() ? key->GetNext()->GetObjectId() : 0;
    for (IChunkMeasure* m : key->GetMeasures())
      if (auto* measure = dynamic_cast<CMeasure*>(m)) run.measures.push_back(measure->GetObjectId());
    state.keys.push_back(std::move(run));
  }
  return state;
}

// After the exchange: a bar that began a key (its key's first bar) begins it where it now
// stands; every other bar takes the key begun last before it in its staff, or none.
void ReformKeyRuns(const std::vector<CStaff*>& staves, const std::set<const CMeasure*>& starts) {
  // Example: bars A B C D, where key K begins at A and covers A B, and key L begins at C and
  // covers C D. Exchanging B and C gives A C B D. A begins K, C begins L and the two keys are
  // linked, B moves from K to L, and D already has L.
  for (CStaff* staff : staves) {
    // Starts empty for each staff, so a key is not carried from the end of one staff into the
    // next.
    CKeySignatureChunk* held = nullptr;
    for (CMeasure* m : staff->GetMeasures()) {
      if (!m) continue;
      CKeySignatureChunk* key = m->GetKeySignature();
      if (key && starts.count(m)) {
        if (held && held != key) held->SetNext(key);
        key->SetPrevious(held != key ? held : nullptr);
        held = key;
        continue;
      }
      if (key == held) continue;
      // A bar that now stands before the first key of its staff loses its key here and gets no
      // other, because held is still null.
      if (key) key->RemoveMeasure(m, false, nullptr);
      if (held) held->AddMeasure(m);
    }
    // The last key of the staff may still point to a successor from the old order.
    if (held) held->SetNext(nullptr);
  }
}

void RestoreKeyState(const std::vector<CStaff*>& staves, const COpSwapMeasures::KeyState& state) {
  std::map<uint32_t, CMeasure*> measures;
  // Holds the keys found on bars and then their direct neighbours. The loop that adds the
  // neighbours walks a copy, so keys it adds are not followed further.
  std::map<uint32_t, CKeySignatureChunk*> keys;
  for (CStaff* staff : staves)
    for (CMeasure* m : staff->GetMeasures()) {
      if (!m) continue;
      measures[m->GetObjectId()] = m;
      if (CKeySignatureChunk* key = m->GetKeySignature()) keys[key->GetObjectId()] = key;
    }
  // Keys a re-formed run left out are still the neighbours of keys that are found.
  for (auto [id, key] : std::map<uint32_t, CKeySignatureChunk*>(keys))
    for (CKeySignatureChunk* k : {key->GetPrevious(), key->GetNext()})
      if (k) keys.emplace(k->GetObjectId(), k);
  // An id that was not gathered gives null, and the 0 recorded for a missing neighbour relies on
  // this.
  const auto keyOf = [&keys](uint32_t id) -> CKeySignatureChunk* {
    auto it = keys.find(id);
    return it == keys.end() ? nullptr : it->second;
  };
  for (uint32_t id : state.keyless)
    if (auto it = measures.find(id); it != measures.end())
      if (CKeySignatureChunk* key = it->second->GetKeySignature()) key->RemoveMeasure(it->second, false, nullptr);
  for (const COpSwapMeasures::KeyRun& run : state.keys) {
    CKeySignatureChunk* key = keyOf(run.key);
    if (!key) continue;
    for (uint32_t id : run.measures)
      if (auto it = measures.find(id); it != measures.end()) key->AddMeasure(it->second);
    // Both links are written even when null, so that links made while the runs were re-formed do
    // not remain.
    key->SetPrevious(keyOf(run.previous));
    key->SetNext(keyOf(run.next));
  }
}

}  // namespace

bool COpSwapMeasures::Execute() {
  if (!ResolveTarget()) return false;
  // ResolveTarget covers only the operation's main path, so the second crossing is resolved
  // separately from the same score.
  PathObjects second{};
  if (!ResolvePath(GetScore(), m_second, second)) return false;
  auto* a = At<CStaff>(*this, kStaff);
  auto* columnA = At<CSystem>(*this, kSystem);
  auto* b = dynamic_cast<CStaff*>(second[kStaff]);
  auto* columnB = dynamic_cast<CSystem*>(second[kSystem]);
  CSystemManager* grid = GridOf(*this);
  if (!a || !b || !columnA || !columnB || !grid) return false;
  const int32_t indexA = grid->IndexOfSystem(columnA), indexB = grid->IndexOfSystem(columnB);
  if (indexA == CSystemManager::kNotFound || indexB == CSystemManager::kNotFound) return false;
  const std::vector<CStaff*> staves = StavesOf(a, b);
  // Memberships and first bars have to be taken before SwapMeasures, because afterwards the bars
  // no longer stand in the order that these facts describe.
  m_before = TakeKeyState(staves);
  std::set<const CMeasure*> starts;
  for (CStaff* staff : staves)
    for (CMeasure* m : staff->GetMeasures())
      if (m && m->GetKeySignature() && m->GetKeySignature()->IsFirstOwner(m)) starts.insert(m);
  if (!grid->SwapMeasures(a, indexA, b, indexB)) return false;
  if (m_restore)
    RestoreKeyState(staves, *m_restore);
  else
    ReformKeyRuns(staves, starts);
  // Comes last so that it works with the final key runs. Ossia staves get the key context but no
  // track update.
  for (CStaff* staff : staves) {
    staff->ApplyKeyContext();
    if (!staff->IsOssia())
      if (CMidiTrack* track = staff->GetMidiTrack()) track->FlushPendingUpdates(true);
  }
  return true;
}

std::unique_ptr<COperation> COpSwapMeasures::CreateInverse() const {
  std::unique_ptr<COpSwapMeasures> op(new COpSwapMeasures());
  // Both paths are copied without exchanging them. They name crossings and not measures, so
  // running the same exchange again moves each measure back.
  op->SetPathIds(GetPathIds());
  op->m_second = m_second;
  op->SetScore(GetScore());
  // Undoing the exchange puts the memberships back; undoing that (a redo) forms them anew.
  if (!m_restore) op->m_restore = m_before;
  return op;
}

// ---- Values -------------------------------------------------------------------------------------

COpStaffDrumSet::COpStaffDrumSet(CStaff& staff, const CStaffVoiceMap& map)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, staff.VoiceMap(), map) {
  undo_paths::FillStaff(*this, &staff);
}

bool COpStaffDrumSet::Apply(const CStaffVoiceMap& map) {
  auto* staff = At<CStaff>(*this, kStaff);
  if (!staff) return false;
  staff->VoiceMap() = map;
  return true;
}

namespace {
// The order must match the arguments of CPageRect::Set in COpMeasureRecogRect::Apply, which
// unpacks the array by position.
std::array<int32_t, 5> RectValues(const CPageRect& rect) {
  return {rect.GetPage(), rect.Left(), rect.Top(), rect.Right(), rect.Bottom()};
}
}  // namespace

COpMeasureRecogRect::COpMeasureRecogRect(CMeasure& measure, const std::array<int32_t, 5>& rect)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, RectValues(measure.GetRecogRect()), rect) {
  undo_paths::FillMeasure(*this, &measure);
}

bool COpMeasureRecogRect::Apply(const std::array<int32_t, 5>& rect) {
  CPageRect value;
  value.Set(rect[0], rect[1], rect[2], rect[3], rect[4]);
  return DoSetMeasureRecogRect(At<CMeasure>(*this, kMeasure), value);
}
