// Loading a ".ruz" score file into a CScore.
#include "files/ScoreFileLoader.h"

#include <algorithm>
#include <cstdio>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/ProgressJob.h"
#include "base/StringTable.h"
#include "files/OlderScoreReader.h"
#include "files/RuzChunkFactory.h"
#include "base/RuzStream.h"
#include "score/model/DeferredLayout.h"
#include "score/model/DurationChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MeasureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/Measure.h"

namespace {

constexpr uint32_t kMessageIncorrectVersion = 35;
constexpr uint32_t kMessageFileCorrupted = 162;
constexpr uint32_t kMessageFileIncomplete = 61703;
constexpr uint32_t kTextLoadingFile = 262;
constexpr uint32_t kTagStem = ruz::MakeTag("stem");

std::mutex g_hookLock;
ScoreFileMessageHandler g_messageHandler;
ScoreLoadLayoutHook g_layoutHook;
IOlderScoreReader* g_olderReader = nullptr;

using ObjectSet = std::unordered_set<const CScoreObject*>;

// A set of objects that is built once and then only asked: a sorted array (one allocation,
// where a hash set of a long score's half a million objects makes one node each).
class SortedObjects {
 public:
  SortedObjects() = default;
  template <class Range>
  explicit SortedObjects(const Range& objects) : m_objects(objects.begin(), objects.end()) {
    std::sort(m_objects.begin(), m_objects.end());
  }
  bool count(const CScoreObject* object) const {
    return std::binary_search(m_objects.begin(), m_objects.end(), object);
  }

 private:
  std::vector<const CScoreObject*> m_objects;
};

// The loaded objects that the checks and repairs before link resolution look at, sorted by
// kind as they are read (a later walk over half a million objects would read every
// object's tag from scattered memory), and the id table of all of them (filled by
// FillIdTable once every object is read). Valid until objects are freed.
struct ObjectsByKind {
  std::vector<CScoreObject*> parts, staves, columns, measures, barlines, jumps, notes, ties, marks;
  CScoreObjectIdTable ids;

  void Add(CScoreObject* object) {
    static constexpr uint32_t kTagStaff = ruz::MakeTag("staf");
    static constexpr uint32_t kTagSystem = ruz::MakeTag("syst");
    static constexpr uint32_t kTagMeasure = ruz::MakeTag("meas");
    static constexpr uint32_t kTagTie = ruz::MakeTag("tie-");
    const uint32_t tag = object->GetTag();
    switch (tag) {
      case CPart::kTag: parts.push_back(object); return;
      case kTagStaff: staves.push_back(object); return;
      case kTagSystem: columns.push_back(object); return;
      case kTagMeasure: measures.push_back(object); return;
      case CBarlineChunk::kTag: barlines.push_back(object); return;
      case CJumpChunk::kTag: jumps.push_back(object); return;
      case CNoteChunk::kTag: notes.push_back(object); return;
      default: break;
    }
    const char last = char(tag & 0xFF);
    if (last == '[' || last == ']' || last == '-') {
      marks.push_back(object);
      if (tag == kTagTie) ties.push_back(object);
    }
  }
};

// Enters every object under its id, in rising id order when the ids are dense (as a saved
// file's are), so that the table needs no sort of half a million entries: of two objects
// with one id the later read is kept, as the table itself would keep it. False when an id
// was met twice (`duplicate`, when set, gets one such id).
bool FillIdTable(const std::vector<CScoreObject*>& objects, CScoreObjectIdTable& table, uint32_t* duplicate = nullptr) {
  table.Reserve(objects.size());
  if (objects.empty()) return table.Finish();
  uint32_t low = UINT32_MAX, high = 0;
  for (const CScoreObject* object : objects) {
    low = std::min(low, object->GetObjectId());
    high = std::max(high, object->GetObjectId());
  }
  const uint64_t span = uint64_t(high) - low + 1;
  if (span > 4 * uint64_t(objects.size())) {
    for (CScoreObject* object : objects) table.Add(object->GetObjectId(), object);
    if (table.Finish()) return true;
    if (duplicate) {
      std::unordered_set<uint32_t> ids;
      for (const CScoreObject* object : objects)
        if (!ids.insert(object->GetObjectId()).second) {
          *duplicate = object->GetObjectId();
          break;
        }
    }
    return false;
  }
  std::vector<CScoreObject*> byId(size_t(span), nullptr);
  bool unique = true;
  for (CScoreObject* object : objects) {
    CScoreObject*& slot = byId[size_t(object->GetObjectId() - low)];
    if (slot && unique && duplicate) *duplicate = object->GetObjectId();
    if (slot) unique = false;
    slot = object;
  }
  for (size_t at = 0; at < byId.size(); ++at)
    if (byId[at]) table.Add(uint32_t(low + at), byId[at]);
  return table.Finish() && unique;
}

bool IsShared(const CScoreObject* object) {
  const uint32_t tag = object->GetTag();
  return tag == CBarlineChunk::kTag || tag == CTimeSignatureChunk::kTag || tag == CKeySignatureChunk::kTag;
}

bool IsSpanningMark(const CScoreObject* object) { return char(object->GetTag() & 0xFF) == '-'; }

// Frees every object of a load that nothing kept owns. The kept objects (`kept`: those owned
// by the score's parts) carry the walk mark; the others carry none. The marks are taken off
// the kept objects before anything goes: a freed object may take a kept one with it (a loose
// beam frees its pieces, whatever bar holds them), and nothing kept is looked at afterwards.
// The order is fixed by the kinds of the objects, never by the file:
// 1. Notes that go let go of their ties, while every tie is still alive.
// 2. Spanning marks that go leave the staves listing them and go first, while everything
//    they point at is alive: their pieces leave their bars (kept or not) and anchors, stems
//    and notes forget them.
// 3. Staves that go and the measures around them are made to name each other or not at all
//    (a damaged file can leave a measure naming a staff that does not list it, or a staff
//    listing a measure that names another staff): a staff that goes then lets go of every
//    measure it lists, and no column, freeing its measures, reaches a freed staff.
// 4. Containers are freed as a whole: an object that another freed object owns (a part's
//    staves and columns, a stem's notes, a measure's chunks) goes with its owner. Barlines,
//    time and key signatures belong to the columns or measures that use them and go with the
//    last of them; one that nothing owns goes first, telling its users. Loose staves and the
//    parts go next (they let go of what they only point at while it is still alive), then
//    the other loose objects, the last record first.
void FreeUnkeptObjects(std::vector<CScoreObject*>& objects, const CScoreObjectList& kept = {}) {
  static constexpr uint32_t kTagStaff = ruz::MakeTag("staf");
  static constexpr uint32_t kTagMeasure = ruz::MakeTag("meas");
  std::vector<CScoreObject*> parts, loose;
  for (CScoreObject* object : objects) {
    if (object->HasWalkMark()) continue;
    (object->GetTag() == CPart::kTag ? parts : loose).push_back(object);
  }
  objects.clear();
  // Spanning marks that go: the loose ones and those listed by a staff that goes (a mark
  // made during the load is in no record). Taken with the marks still on the kept objects.
  std::vector<CScoreObject*> marks;
  {
    std::unordered_set<const CScoreObject*> seen;
    auto take = [&](CScoreObject* mark) {
      if (!mark->HasWalkMark() && IsSpanningMark(mark) && seen.insert(mark).second) marks.push_back(mark);
    };
    auto takeFromStaff = [&](CScoreObject* object) {
      if (object && object->GetTag() == kTagStaff && !object->HasWalkMark())
        for (CScoreObject* mark : static_cast<CStaff*>(object)->GetSpanningMarks()) take(mark);
    };
    for (CScoreObject* object : loose) {
      take(object);
      takeFromStaff(object);
    }
    for (CScoreObject* part : parts)
      if (CSystemManager* grid = static_cast<CPart*>(part)->GetSystemManager())
        for (CStaff* staff : grid->GetStaves()) takeFromStaff(staff);
  }
  for (CScoreObject* object : kept) object->SetWalkMark(false);

  // 1. Ties.
  for (CScoreObject* object : loose) {
    if (object->GetTag() != CNoteChunk::kTag) continue;
    auto* note = static_cast<CNoteChunk*>(object);
    for (int32_t side = 0; side < 2; ++side)
      if (INoteLink* tie = note->GetTie(side)) {
        tie->RemoveNote(note);
        note->SetTie(nullptr, side == 0);
      }
  }

  // 2. Spanning marks.
  if (!marks.empty()) {
    const SortedObjects going(marks);
    auto forgetMarks = [&going](CScoreObject* object) {
      if (!object || object->GetTag() != kTagStaff) return;
      auto* staff = static_cast<CStaff*>(object);
      const std::vector<CScoreObject*> listed = staff->GetSpanningMarks();
      for (CScoreObject* mark : listed)
        if (going.count(mark)) staff->RemoveLongChunkData(mark);
    };
    for (CScoreObject* object : loose) forgetMarks(object);
    for (CScoreObject* part : parts)
      if (CSystemManager* grid = static_cast<CPart*>(part)->GetSystemManager())
        for (CStaff* staff : grid->GetStaves()) forgetMarks(staff);
    // Kept notes and stems that still name a mark that goes (a damaged file can leave a link
    // that the mark does not return, so the mark could not clear it) let go of it.
    auto goes = [&going](const void* link) {
      return link && going.count(static_cast<const CScoreObject*>(link)) > 0;
    };
    for (CScoreObject* object : kept) {
      if (object->GetTag() == CNoteChunk::kTag) {
        auto* note = static_cast<CNoteChunk*>(object);
        for (int32_t side = 0; side < 2; ++side) {
          if (goes(dynamic_cast<const CScoreObject*>(note->GetTie(side)))) note->SetTie(nullptr, side == 0);
          if (goes(dynamic_cast<const CScoreObject*>(note->GetGlissando(side)))) note->SetGlissando(nullptr, side == 0);
        }
      } else if (auto* duration = dynamic_cast<CDurationChunk*>(object)) {
        if (goes(dynamic_cast<const CScoreObject*>(duration->GetBeam()))) duration->SetBeam(nullptr);
      }
    }
    std::erase_if(loose, [&going](CScoreObject* object) { return going.count(object) > 0; });
    for (CScoreObject* mark : marks) delete mark;
  }

  // What the parts and the loose objects own (nothing is freed from here until step 4).
  CScoreObjectList owned;
  for (CScoreObject* part : parts) part->CollectInto(owned);
  for (CScoreObject* object : loose) {
    CScoreObjectList inner;
    object->CollectInto(inner);
    for (CScoreObject* o : inner)
      if (o != object) owned.push_back(o);
  }

  // 3. Staves that go and their measures.
  {
    const SortedObjects keptObjects(kept);
    ObjectSet goingStaves;
    std::vector<CStaff*> staves;
    auto takeStaff = [&](CScoreObject* object) {
      if (object && object->GetTag() == kTagStaff && !keptObjects.count(object) && goingStaves.insert(object).second)
        staves.push_back(static_cast<CStaff*>(object));
    };
    for (CScoreObject* object : loose) takeStaff(object);
    for (CScoreObject* object : owned) takeStaff(object);
    // A staff that goes keeps only the measures that name it back (the first column for a
    // measure it lists twice).
    std::unordered_map<const CMeasure*, const CStaff*> listedBy;
    for (CStaff* staff : staves) {
      for (int32_t column = 0; column < staff->GetMeasureCount(); ++column) {
        CMeasure* measure = staff->GetMeasures()[size_t(column)];
        if (!measure) continue;
        if (measure->GetStaff() != staff || !listedBy.emplace(measure, staff).second)
          staff->RemoveMeasureAt(column, true);
      }
    }
    // A measure forgets a staff that goes without listing it. (The kept measures are those of
    // the kept grids, each named by its own row's staff, which stays.)
    auto forgetStaff = [&](CScoreObject* object) {
      if (!object || object->GetTag() != kTagMeasure) return;
      auto* measure = static_cast<CMeasure*>(object);
      const CStaff* staff = measure->GetStaff();
      if (!staff || !goingStaves.count(staff)) return;
      const auto it = listedBy.find(measure);
      if (it == listedBy.end() || it->second != staff) measure->SetStaffRaw(nullptr);
    };
    for (CScoreObject* object : loose) forgetStaff(object);
    for (CScoreObject* object : owned) forgetStaff(object);
  }

  // 4. Containers, then what is left.
  const SortedObjects ownedByOthers(owned);
  std::vector<CScoreObject*> shared, roots;
  for (CScoreObject* object : loose)
    if (!ownedByOthers.count(object)) (IsShared(object) ? shared : roots).push_back(object);
  for (CScoreObject* object : shared) delete object;
  // Loose staves let go of the measures they point at while those are alive.
  for (CScoreObject*& object : roots)
    if (object->GetTag() == kTagStaff) {
      delete object;
      object = nullptr;
    }
  for (CScoreObject* part : parts) delete part;
  // Later records hang on earlier ones (chunks on their measure): the last go first.
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) delete *it;
}

// Every object the parts own (themselves included), each given the walk mark.
CScoreObjectList MarkOwned(const std::vector<CPart*>& parts) {
  CScoreObjectList list;
  for (CPart* part : parts) part->CollectInto(list);
  for (CScoreObject* object : list) object->SetWalkMark(true);
  return list;
}

// Every staff and bar column a part names must be in the file, and named once: a staff or
// column listed twice, or by two parts, would be owned twice; one that is missing leaves a
// hole in the grid that nothing fills.
bool PartGridsComplete(const std::vector<CScoreObject*>& parts, const CScoreObjectIdTable& map,
                       std::string* problem) {
  static constexpr uint32_t kRowTags[2] = {ruz::MakeTag("staf"), ruz::MakeTag("syst")};
  static constexpr const char* kRowNames[2] = {"staff", "bar column"};
  std::unordered_set<uint32_t> ids;
  for (const CScoreObject* object : parts) {
    const auto& rows = object->LinkIds();
    for (size_t row = 0; row < 2 && row < rows.size(); ++row)
      for (uint32_t id : rows[row]) {
        auto refuse = [&](const std::string& why) {
          if (problem)
            *problem = "the part with id " + std::to_string(object->GetObjectId()) + " names the " + kRowNames[row] +
                       " id " + std::to_string(id) + why;
          return false;
        };
        if (!ids.insert(id).second) return refuse(", which is named twice");
        const CScoreObject* found = map.Find(id);
        if (!found) return refuse(", which no record has");
        if (found->GetTag() != kRowTags[row]) return refuse(", but that record is " + RuzTagText(found->GetTag()));
      }
  }
  return true;
}

// Makes a linked grid's measures agree: the bar column owns the measure at each crossing and
// the staff refers to that same measure. A damaged file can leave a staff naming a measure no
// column owns, a column naming one another column owns, or rows beyond the staves; those
// measures are let go (the load frees them with the other objects nothing owns) and the
// staves take the columns' measures. Holes are filled later by the staves' finishing.
void ReconcileGridMeasures(CSystemManager& grid, ObjectSet& placed) {
  const auto& staves = grid.GetStaves();
  const auto& columns = grid.GetSystems();
  const auto rows = static_cast<int32_t>(staves.size());
  for (size_t c = 0; c < columns.size(); ++c) {
    CSystem* column = columns[c];
    for (int32_t row = 0; row < column->GetMeasureCount(); ++row) {
      CMeasure* measure = column->GetMeasure(row);
      if (!measure) continue;
      if (row >= rows || !placed.insert(measure).second) column->TakeMeasure(row);
    }
    for (int32_t row = 0; row < rows; ++row) {
      CMeasure* measure = row < column->GetMeasureCount() ? column->GetMeasure(row) : nullptr;
      if (staves[size_t(row)]->GetMeasure(int32_t(c)) != measure) staves[size_t(row)]->SetMeasure(int32_t(c), measure);
    }
  }
  for (CStaff* staff : staves)
    for (int32_t c = int32_t(columns.size()); c < staff->GetMeasureCount(); ++c) staff->SetMeasure(c, nullptr);
}

// A column names its barlines by id and the barline its columns: in a damaged file the two
// can disagree. The columns are believed: each barline gets back exactly the columns that
// use it, one on each side, both of one part; a column whose barline side is already taken,
// or whose barline stands in another part's column, lets go of it. A barline belongs to
// the part of its columns (whatever part its record names: that part may not be kept).
void ReconcileBarlines(const ObjectsByKind& kinds) {
  for (CScoreObject* object : kinds.barlines) {
    static_cast<CBarlineChunk*>(object)->SetLeftSystem(nullptr);
    static_cast<CBarlineChunk*>(object)->SetRightSystem(nullptr);
  }
  for (CScoreObject* object : kinds.columns) {
    auto* column = static_cast<CSystem*>(object);
    auto otherPart = [column](const CSystem* other) { return other && other->GetPart() != column->GetPart(); };
    if (CBarlineChunk* left = column->GetLeftBarline()) {
      if (left->GetRightSystem() || left == column->GetRightBarline() || otherPart(left->GetLeftSystem()))
        column->ForgetBarline(left);
      else
        left->SetRightSystem(column);
    }
    if (CBarlineChunk* right = column->GetRightBarline()) {
      if (right->GetLeftSystem() || otherPart(right->GetRightSystem()))
        column->ForgetBarline(right);
      else
        right->SetLeftSystem(column);
    }
  }
  for (CScoreObject* object : kinds.barlines) {
    auto* barline = static_cast<CBarlineChunk*>(object);
    const CSystem* column = barline->GetLeftSystem() ? barline->GetLeftSystem() : barline->GetRightSystem();
    barline->SetPart(column ? column->GetPart() : nullptr);
  }
}

// A grid's bar columns follow one another: each column's left barline is the right barline of
// the column before it (the writer writes the first column's left barline and every column's
// right one), and no barline stands at two places. A damaged file can name as a column's
// right barline one that stands elsewhere in the grid (the first column's left, say): saved,
// that barline would be written twice, and the file refused as holding an id twice. At each
// place between two columns the right barline of the column before is kept unless it already
// stands at an earlier place, else the left barline of the column after; a barline left at no
// place belongs to no column (nothing owns it, and the load frees it). A column outside the
// grid (a loose one) that shared a barline with it lets go of that barline: freed with it, it
// would otherwise follow the barline the grid's part had freed. Runs on a grid without empty
// slots, after ReconcileBarlines.
void ReconcileGridBarlines(CSystemManager& grid) {
  const auto& columns = grid.GetSystems();
  if (columns.empty()) return;
  std::unordered_set<const CBarlineChunk*> placed;
  std::vector<CBarlineChunk*> named;
  // Sets a barline's columns, the columns it leaves forgetting it.
  auto standBetween = [](CBarlineChunk* barline, CSystem* left, CSystem* right) {
    for (CSystem* old : {barline->GetLeftSystem(), barline->GetRightSystem()})
      if (old && old != left && old != right) old->ForgetBarline(barline);
    barline->SetLeftSystem(left);
    barline->SetRightSystem(right);
  };
  for (size_t place = 0; place <= columns.size(); ++place) {
    CSystem* before = place > 0 ? columns[place - 1] : nullptr;
    CSystem* after = place < columns.size() ? columns[place] : nullptr;
    CBarlineChunk* chosen = nullptr;
    for (CBarlineChunk* candidate : {before ? before->GetRightBarline() : nullptr,
                                     after ? after->GetLeftBarline() : nullptr}) {
      if (!candidate) continue;
      named.push_back(candidate);
      if (!chosen && !placed.count(candidate)) chosen = candidate;
    }
    if (before) before->SetBarlineRaw(CSystem::kRightSide, chosen);
    if (after) after->SetBarlineRaw(CSystem::kLeftSide, chosen);
    if (!chosen) continue;
    placed.insert(chosen);
    standBetween(chosen, before, after);
  }
  for (CBarlineChunk* barline : named)
    if (!placed.count(barline)) standBetween(barline, nullptr, nullptr);
}

// A spanning mark belongs to the staff its own record names (or, naming none, to the first
// staff that lists it): a staff that lists a mark of another staff, or one already taken,
// lets go of it, so that no mark has two owners.
void ReconcileStaffMarks(const std::vector<CScoreObject*>& staves) {
  ObjectSet claimed;
  for (CScoreObject* object : staves) {
    auto* staff = static_cast<CStaff*>(object);
    const std::vector<CScoreObject*> marks = staff->GetSpanningMarks();
    for (CScoreObject* mark : marks) {
      const auto& rows = mark->LinkIds();
      const uint32_t owner = !rows.empty() && !rows[0].empty() ? rows[0][0] : 0;
      if ((owner != staff->GetObjectId() && owner != 0) || !claimed.insert(mark).second)
        staff->RemoveLongChunkData(mark);
    }
  }
}

// Drops objects that removed themselves from the staves' lists of marks.
void ForgetRemovedMarks(const std::vector<CScoreObject*>& objects, const ObjectSet& gone) {
  static constexpr uint32_t kTagStaff = ruz::MakeTag("staf");
  for (CScoreObject* object : objects) {
    if (object->GetTag() != kTagStaff) continue;
    auto* staff = static_cast<CStaff*>(object);
    const std::vector<CScoreObject*> marks = staff->GetSpanningMarks();
    for (CScoreObject* mark : marks)
      if (gone.count(mark)) staff->RemoveLongChunkData(mark);
  }
}

// A spanning mark and its two anchors name each other: the data object its start and end
// anchors, each anchor its data object. A link that the other side does not return is
// dropped before links are resolved, so that no anchor points at a mark that does not know
// it (and could go without telling it).
void ReconcileAnchorIds(const std::vector<CScoreObject*>& objects, const CScoreObjectIdTable& map) {
  auto kind = [](uint32_t tag) { return tag & ~0xFFu; };
  auto last = [](uint32_t tag) { return char(tag & 0xFF); };
  std::vector<uint32_t*> dropped;
  for (CScoreObject* object : objects) {
    const uint32_t tag = object->GetTag();
    auto& rows = object->LinkIds();
    if (rows.size() < 2) continue;
    if (last(tag) == '[' || last(tag) == ']') {
      if (rows[1].empty() || rows[1][0] == 0) continue;
      // An anchor with id 0 is named by no mark (0 names nothing).
      if (object->GetObjectId() == 0) {
        dropped.push_back(&rows[1][0]);
        continue;
      }
      const CScoreObject* data = map.Find(rows[1][0]);
      const size_t side = last(tag) == '[' ? 0 : 1;
      const bool mutual = data && kind(data->GetTag()) == kind(tag) && last(data->GetTag()) == '-' &&
                          data->LinkIds().size() >= 2 && data->LinkIds()[1].size() >= 2 &&
                          data->LinkIds()[1][side] == object->GetObjectId();
      if (!mutual) dropped.push_back(&rows[1][0]);
    } else if (last(tag) == '-') {
      for (size_t side = 0; side < 2 && side < rows[1].size(); ++side) {
        if (rows[1][side] == 0) continue;
        const CScoreObject* anchor = map.Find(rows[1][side]);
        const bool mutual = anchor && kind(anchor->GetTag()) == kind(tag) &&
                            last(anchor->GetTag()) == (side == 0 ? '[' : ']') && anchor->LinkIds().size() >= 2 &&
                            !anchor->LinkIds()[1].empty() && anchor->LinkIds()[1][0] == object->GetObjectId();
        if (!mutual) dropped.push_back(&rows[1][side]);
      }
    }
  }
  for (uint32_t* id : dropped) *id = 0;
}

// A bar's record lists its chunks, and each chunk's record names its bar: a bar takes only the
// chunks that name it. A damaged file can leave a chunk naming another bar that does not list
// it: no bar would take it, and the chunk would be freed at the end of the load while the
// marks anchored on it (a pedal's steps, a slur's ends) still held it. Such a chunk stands
// in the bar that lists it (the first, in file order), as before the damage. Runs before links
// are resolved.
void ReconcileChunkMeasureIds(const std::vector<CScoreObject*>& measures, const CScoreObjectIdTable& map) {
  static constexpr uint32_t kTagMeasure = ruz::MakeTag("meas");
  static constexpr size_t kRowChunks = 2;  // of a bar's link ids
  auto lists = [](const CScoreObject* measure, uint32_t id) {
    const auto& rows = measure->LinkIds();
    return rows.size() > kRowChunks && std::find(rows[kRowChunks].begin(), rows[kRowChunks].end(), id) !=
                                           rows[kRowChunks].end();
  };
  for (const CScoreObject* measure : measures) {
    const auto& rows = measure->LinkIds();
    if (rows.size() <= kRowChunks) continue;
    for (uint32_t id : rows[kRowChunks]) {
      CScoreObject* chunk = map.Find(id);
      if (!chunk || !dynamic_cast<CMeasureChunk*>(chunk)) continue;
      auto& own = chunk->LinkIds();
      if (own.empty() || own[0].empty() || own[0][0] == measure->GetObjectId()) continue;
      const CScoreObject* named = map.Find(own[0][0]);
      if (named && named->GetTag() == kTagMeasure && lists(named, id)) continue;
      own[0][0] = measure->GetObjectId();
    }
  }
}

// A note is the start of at most one tie and the end of at most one, and a tie does not
// start and end on one note: later claims are dropped before links are resolved.
void ReconcileTieIds(const std::vector<CScoreObject*>& ties) {
  std::unordered_set<uint32_t> starts, ends;
  for (CScoreObject* object : ties) {
    auto& rows = object->LinkIds();
    if (rows.size() < 3 || rows[2].size() < 2) continue;
    uint32_t& start = rows[2][0];
    uint32_t& end = rows[2][1];
    if (start != 0 && end == start) end = 0;
    if (start != 0 && !starts.insert(start).second) start = 0;
    if (end != 0 && !ends.insert(end).second) end = 0;
  }
}

// A note names the ties that end and start on it, and each tie its two notes: a note keeps
// a tie only when the tie names it back on that side. (A tie that goes as empty clears the
// links of the notes it names; a note pointing at a tie that names other notes would be
// left pointing at a freed tie.) Runs after ReconcileTieIds.
void ReconcileNoteTieIds(const std::vector<CScoreObject*>& notes, const CScoreObjectIdTable& map) {
  static constexpr uint32_t kTagTie = ruz::MakeTag("tie-");
  for (CScoreObject* object : notes) {
    auto& rows = object->LinkIds();
    if (rows.size() < 2) continue;
    // Row 1: the incoming tie, the outgoing tie (then the glissandi).
    for (size_t side = 0; side < 2 && side < rows[1].size(); ++side) {
      const uint32_t id = rows[1][side];
      if (id == 0) continue;
      const CScoreObject* tie = map.Find(id);
      // The incoming tie ends on the note, the outgoing one starts on it.
      const bool mutual = tie && tie->GetTag() == kTagTie && tie->LinkIds().size() >= 3 &&
                          tie->LinkIds()[2].size() >= 2 && tie->LinkIds()[2][side == 0 ? 1 : 0] == object->GetObjectId();
      if (!mutual) rows[1][side] = 0;
    }
  }
}

// A jump that its barline does not list belongs to no barline.
void ReconcileJumps(const std::vector<CScoreObject*>& jumps) {
  for (CScoreObject* object : jumps) {
    auto* jump = static_cast<CJumpChunk*>(object);
    if (const CBarlineChunk* barline = jump->GetBarline()) {
      const auto& jumps = barline->GetJumps();
      if (std::find(jumps.begin(), jumps.end(), jump) == jumps.end()) jump->ForgetBarline();
    }
  }
}

// Reads the records-length record when it stands at the reader's position: the number of
// bytes of records it announces, or -1 (the reader left where it was) when there is none.
int64_t ReadRecordsLength(RuzStreamReader& reader) {
  const int32_t start = reader.Position();
  if (reader.Length() - start < ruz::kRecordsLengthRecordSize) return -1;
  const uint32_t tag = reader.ReadU32();
  const uint16_t length = reader.ReadU16();
  if (tag != ruz::kTagRecordsLength || length < ruz::kRecordsLengthRecordSize || length > reader.Length() - start) {
    reader.Seek(start);
    return -1;
  }
  reader.ReadU32();
  const uint32_t announced = reader.ReadU32();
  reader.Seek(start + length);
  return announced;
}

void Step(CProgressJob* job) {
  if (job) job->Step();
}

}  // namespace

// ---- Record runs ------------------------------------------------------------------------------

bool LinkLoadedRecords(std::vector<CScoreObject*>& objects) {
  ObjectsByKind kinds;
  for (CScoreObject* object : objects) kinds.Add(object);
  CScoreObjectIdTable& map = kinds.ids;
  if (!FillIdTable(objects, map)) return false;
  ReconcileChunkMeasureIds(kinds.measures, map);
  ReconcileAnchorIds(kinds.marks, map);
  ReconcileTieIds(kinds.ties);
  ReconcileNoteTieIds(kinds.notes, map);
  for (CScoreObject* object : objects) object->ResolveLinkTable(map);
  ReconcileJumps(kinds.jumps);
  ReconcileStaffMarks(kinds.staves);
  return true;
}

void FreeLoadedRecords(std::vector<CScoreObject*>& objects) { FreeUnkeptObjects(objects); }

// ---- Seams ------------------------------------------------------------------------------------

void SetOlderScoreReader(IOlderScoreReader* reader) {
  std::lock_guard<std::mutex> lock(g_hookLock);
  g_olderReader = reader;
}

IOlderScoreReader* GetOlderScoreReader() {
  std::lock_guard<std::mutex> lock(g_hookLock);
  return g_olderReader;
}

void SetScoreFileMessageHandler(ScoreFileMessageHandler handler) {
  std::lock_guard<std::mutex> lock(g_hookLock);
  g_messageHandler = std::move(handler);
}

void ShowScoreFileMessage(uint32_t stringId) { ShowScoreFileMessage(stringId, std::string()); }

void ShowScoreFileMessage(uint32_t stringId, const std::string& reason) {
  ScoreFileMessageHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_hookLock);
    handler = g_messageHandler;
  }
  std::string text = cant::LoadString(stringId);
  if (!reason.empty()) {
    std::string line = reason;
    if (line[0] >= 'a' && line[0] <= 'z') line[0] = char(line[0] - 'a' + 'A');
    if (line.back() != '.') line += '.';
    text += "\n" + line;
  }
  if (handler)
    handler(stringId, text);
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

void SetScoreLoadLayoutHook(ScoreLoadLayoutHook hook) {
  std::lock_guard<std::mutex> lock(g_hookLock);
  g_layoutHook = std::move(hook);
}

std::string LoadingFileText(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string text = cant::LoadString(kTextLoadingFile);
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
  return text;
}

// ---- The body ---------------------------------------------------------------------------------

ScoreLoadResult ReadScoreFileBody(CScore& score, RuzStreamReader& reader, CProgressJob* job, std::string* problem) {
  std::vector<CScoreObject*> objects;
  std::string reason;
  ObjectsByKind kinds;
  std::vector<uint32_t> partIds;
  bool older = false;
  bool incomplete = false;
  if (job) job->BeginSteps(8);
  // Whatever did not join the score is freed on every way out (no object is marked yet).
  auto fail = [&](ScoreLoadResult result) {
    FreeUnkeptObjects(objects);
    if (job) job->EndSteps();
    if (problem) *problem = result == ScoreLoadResult::Corrupt ? reason : std::string();
    return result;
  };

  if (reader.Version() < ruz::kFirstRecordVersion) {
    IOlderScoreReader* olderReader = GetOlderScoreReader();
    if (!olderReader) return fail(ScoreLoadResult::NoOlderReader);
    std::list<CScoreObject*> list;
    const bool sound = olderReader->Read(reader, score, list, partIds);
    objects.assign(list.begin(), list.end());
    if (!sound) {
      reason = "the records of this older score file (version " + std::to_string(reader.Version()) +
               ") cannot be read; the reading stopped at byte " + std::to_string(reader.Position());
      return fail(ScoreLoadResult::Corrupt);
    }
    for (CScoreObject* object : objects) kinds.Add(object);
    older = true;
  } else {
    // The score record: its tag, length and id are not used (the length cannot be trusted:
    // a record longer than 65535 bytes stores none).
    reader.ClearReadLimit();
    reader.ReadU32();
    reader.ReadU16();
    reader.ReadU32();
    reader.ReadIdList(partIds);
    if (reader.Failed() || !score.ReadRuzHeader(reader) || reader.Failed()) {
      reason = "the score record at the start of the file cannot be read: it is cut short or holds a value out of "
               "range (the reading stopped at byte " + std::to_string(reader.Position()) + ")";
      return fail(ScoreLoadResult::Corrupt);
    }
    // The writer announces how many bytes of records follow; a file written before it did
    // so, or a file that ends right after its score record although that names parts, is
    // checked as far as it can be.
    const int64_t announced = ReadRecordsLength(reader);
    const int64_t present = reader.Length() - reader.Position();
    incomplete = announced >= 0 ? present < announced : present == 0 && !partIds.empty();
    // About one object per 30 bytes of file.
    objects.reserve(size_t(std::max(0, reader.Length() - reader.Position())) / 32);
    if (!RuzChunkFactory::ReadObjects(objects, reader, [&kinds](CScoreObject* object) { kinds.Add(object); },
                                      &reason))
      return fail(ScoreLoadResult::Corrupt);
  }
  Step(job);

  // Damaged ids would let two owners take one object, and a damaged part a grid with holes:
  // such a file is refused before any object is linked.
  CScoreObjectIdTable& map = kinds.ids;
  uint32_t duplicate = 0;
  if (!FillIdTable(objects, map, &duplicate)) {
    reason = "two records have the id " + std::to_string(duplicate);
    return fail(ScoreLoadResult::Corrupt);
  }
  if (!PartGridsComplete(kinds.parts, map, &reason)) return fail(ScoreLoadResult::Corrupt);
  ReconcileChunkMeasureIds(kinds.measures, map);
  ReconcileAnchorIds(kinds.marks, map);
  ReconcileTieIds(kinds.ties);
  ReconcileNoteTieIds(kinds.notes, map);

  // Parts into their slots. A slot whose part is missing or already placed is dropped.
  std::vector<CPart*> slots(partIds.size(), nullptr);
  for (CScoreObject* object : kinds.parts) {
    auto* part = static_cast<CPart*>(object);
    part->SetScore(&score);
    for (size_t i = 0; i < partIds.size(); ++i)
      if (partIds[i] == part->GetObjectId()) slots[i] = part;
  }
  std::vector<CPart*> parts;
  for (CPart* part : slots)
    if (part && std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(part);
  Step(job);

  for (CScoreObject* object : objects) object->ResolveLinkTable(map);
  map.Clear();
  ReconcileBarlines(kinds);
  ReconcileJumps(kinds.jumps);
  ReconcileStaffMarks(kinds.staves);
  Step(job);

  {
    ObjectSet placed;
    for (CScoreObject* object : kinds.parts)
      if (CSystemManager* grid = static_cast<CPart*>(object)->GetSystemManager(); grid && !grid->HasEmptySlots()) {
        ReconcileGridMeasures(*grid, placed);
        ReconcileGridBarlines(*grid);
      }
  }

  // No part may be left with a hole in its grid (parts outside the score too: they are
  // finished like every object).
  for (CScoreObject* object : kinds.parts)
    if (static_cast<CPart*>(object)->HasEmptyGridSlots()) {
      reason = "the part with id " + std::to_string(object->GetObjectId()) +
               " has a hole in its grid: a bar column or staff without its bar, or a bar that belongs elsewhere";
      return fail(ScoreLoadResult::Corrupt);
    }

  // From here on the load cannot fail: the parts join the score (the drum part is matched on
  // the file's ids, before they are replaced).
  for (CPart* part : parts) score.AddPart(part);
  score.ResolveDrumPart();

  if (older)
    for (CScoreObject* object : objects)
      if (object->GetTag() == kTagStem) static_cast<CDurationChunk*>(object)->RecalcExtents();

  if (std::atomic<uint32_t>* counter = score.GetIdCounter()) {
    RuzIdRenumberer(counter).Renumber(objects);
  } else {
    std::atomic<uint32_t> own{0};
    RuzIdRenumberer(&own).Renumber(objects);
  }

  // The staves' clef and key context waits for the end of the load: it is applied once, to
  // the measures as they are then (sorted, and without what removed itself).
  // The heads and voices of every stem and event are placed once, when the loop is done,
  // not again after each of their notes.
  {
    score_model::DeferredLayoutScope placeOnce;
    for (CScoreObject* staff : kinds.staves) static_cast<CStaff*>(staff)->HoldLoadContext(true);
    for (CScoreObject* object : objects) object->FinishLoad();
    for (CScoreObject* staff : kinds.staves) static_cast<CStaff*>(staff)->HoldLoadContext(false);
  }
  // Ties and slurs take their shapes from heads placed above, whatever the order of the
  // records: a staff's marks are rebuilt only now that every stem has its notes.
  if (IStaffServices* services = GetStaffServices())
    for (CScoreObject* staff : kinds.staves) services->UpdateSpanningMarks(*static_cast<CStaff*>(staff));

  // Empty objects remove themselves (and may take others with them); what they removed takes
  // no part in what follows.
  {
    ObjectSet gone;
    size_t kept = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
      CScoreObject* object = objects[i];
      if (!gone.empty() && gone.count(object)) continue;
      CScoreObjectList removed;
      const bool deleted = object->DeleteIfEmpty(&removed);
      if (deleted) gone.insert(object);
      for (CScoreObject* o : removed) gone.insert(o);
      if (!deleted) objects[kept++] = object;
    }
    objects.resize(kept);
    if (!gone.empty()) {
      std::erase_if(objects, [&](CScoreObject* o) { return gone.count(o) > 0; });
      ForgetRemovedMarks(objects, gone);
    }
  }
  Step(job);

  if (older)
    for (CPart* part : score.GetParts())
      if (CSystemManager* grid = part->GetSystemManager())
        for (CStaff* staff : grid->GetStaves())
          if (staff) staff->RemoveRedundantClefs(nullptr);
  Step(job);
  Step(job);

  for (CPart* part : score.GetParts())
    if (CSystemManager* grid = part->GetSystemManager())
      for (CStaff* staff : grid->GetStaves())
        if (staff) staff->ApplyLoadedContext();
  Step(job);
  for (CPart* part : score.GetParts())
    if (CSystemManager* grid = part->GetSystemManager()) grid->ComputeVerticalTimes();
  Step(job);
  if (job) job->EndSteps();

  score.RenumberParts();
  // Parts the part list does not name, and anything no part took, are not the score's.
  const CScoreObjectList owned = MarkOwned(score.GetParts());
  // A column, barline or staff whose own record names another part than the grid listing
  // it (a damaged file) belongs to the part that keeps it: the other part may be freed below.
  for (CPart* part : score.GetParts())
    if (CSystemManager* grid = part->GetSystemManager()) {
      for (CSystem* column : grid->GetSystems()) {
        if (!column) continue;
        column->SetSystemManager(grid);
        for (CBarlineChunk* barline : {column->GetLeftBarline(), column->GetRightBarline()})
          if (barline) barline->SetPart(part);
      }
      for (CStaff* staff : grid->GetStaves())
        if (staff) staff->SetSystemManager(grid);
    }
  FreeUnkeptObjects(objects, owned);
  return incomplete ? ScoreLoadResult::Incomplete : ScoreLoadResult::Loaded;
}

int ReadRuzBodyJobProc(CProgressJob* job, void* data) {
  auto* load = static_cast<ScoreLoadJobData*>(data);
  if (!load || !load->score || !load->reader) return 0;
  // The page images of all the parts: each page decoded once, one memory budget for the score.
  PageImageLoadScope pageImages;
  load->result = ReadScoreFileBody(*load->score, *load->reader, job, &load->problem);
  return load->result == ScoreLoadResult::Loaded || load->result == ScoreLoadResult::Incomplete ? 1 : 0;
}

// ---- The entry --------------------------------------------------------------------------------

bool CScore::LoadRuz(IScoreDocument* document, RuzStreamReader& reader) {
  SetDocument(document);
  // A stream too short for its header was not a score file that could be read.
  if (!reader.ReadHeader()) {
    ShowScoreFileMessage(kMessageFileCorrupted, "the file is " + std::to_string(reader.Length()) +
                                                    " bytes long, shorter than a score file's header");
    return false;
  }
  if (reader.Magic() != ruz::kMagicRuz && reader.Magic() != ruz::kMagicRuz2) return false;
  if (reader.Version() >= ruz::kFirstVersionRefused ||
      (reader.Version() < ruz::kFirstRecordVersion && !GetOlderScoreReader())) {
    ShowScoreFileMessage(kMessageIncorrectVersion);
    return false;
  }
  ScoreLoadJobData data{this, &reader};
  CProgressJob job(ReadRuzBodyJobProc, &data);
  job.SetText(LoadingFileText(reader.Path()));
  if (job.Run() == 0) {
    if (data.result == ScoreLoadResult::NoOlderReader)
      ShowScoreFileMessage(kMessageIncorrectVersion);
    else
      ShowScoreFileMessage(kMessageFileCorrupted, data.problem);
    return false;
  }
  ScoreLoadLayoutHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hookLock);
    hook = g_layoutHook;
  }
  if (hook && hook(*this, document)) {
    Repaginate(nullptr);
    Repaginate(nullptr);
  }
  // What the file holds is shown; the user learns that its end is missing.
  if (data.result == ScoreLoadResult::Incomplete) ShowScoreFileMessage(kMessageFileIncomplete);
  return true;
}
