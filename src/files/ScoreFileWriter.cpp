#include "files/ScoreFileWriter.h"

#include "files/RuzFile.h"
#include "base/RuzStream.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/SystemManager.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "score/model/MeasureChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"

namespace {

// Names of the kinds of objects a message may name: singular and plural.
struct KindName {
  uint32_t tag;
  const char* one;
  const char* many;
};
constexpr KindName kKindNames[] = {
    {ruz::MakeTag("tie-"), "tie", "ties"},
    {ruz::MakeTag("bea-"), "beam", "beams"},
    {ruz::MakeTag("slu-"), "slur", "slurs"},
    {ruz::MakeTag("tup-"), "tuplet", "tuplets"},
    {ruz::MakeTag("dyn-"), "hairpin", "hairpins"},
    {ruz::MakeTag("cre-"), "written crescendo", "written crescendos"},
    {ruz::MakeTag("acc-"), "tempo line", "tempo lines"},
    {ruz::MakeTag("al8-"), "octave line", "octave lines"},
    {ruz::MakeTag("gli-"), "glissando", "glissandos"},
    {ruz::MakeTag("tri-"), "trill", "trills"},
    {ruz::MakeTag("ped-"), "pedal line", "pedal lines"},
    {ruz::MakeTag("oss-"), "ossia", "ossias"},
    {ruz::MakeTag("tre-"), "tremolo", "tremolos"},
    {ruz::MakeTag("vert"), "chord or rest", "chords and rests"},
    {ruz::MakeTag("stem"), "stem", "stems"},
    {ruz::MakeTag("note"), "note", "notes"},
    {ruz::MakeTag("rest"), "rest", "rests"},
    {ruz::MakeTag("text"), "text", "texts"},
    {ruz::MakeTag("guch"), "chord symbol", "chord symbols"},
    {ruz::MakeTag("meta"), "MIDI meta event", "MIDI meta events"},
    {ruz::MakeTag("sysx"), "system-exclusive message", "system-exclusive messages"},
};

const KindName* KindOf(uint32_t tag) {
  for (const KindName& kind : kKindNames)
    if (kind.tag == tag) return &kind;
  return nullptr;
}

// "staff 3 (\"Piano\")", with the part when the score has more than one.
std::string StaffName(const CScore& score, const CStaff& staff) {
  std::string text = "staff " + std::to_string(staff.GetIndex() + 1);
  if (const std::string name = staff.GetName(); !name.empty()) text += " (\"" + name + "\")";
  if (score.GetParts().size() > 1)
    for (size_t p = 0; p < score.GetParts().size(); ++p)
      if (score.GetParts()[p] == staff.GetPart()) text += " of part " + std::to_string(p + 1);
  return text;
}

std::string BarOf(const CMeasure* measure) {
  const CSystem* column = measure ? measure->GetSystem() : nullptr;
  return column ? "bar " + std::to_string(column->GetBarNumber()) : std::string("a bar");
}

// The message for the object whose record would be longer than a record holds: what it is
// and where, found by its id in the score; a staff with its bars and marks.
std::string TooLongMessage(const CScore& score, uint32_t tag, uint32_t id) {
  const auto named = [tag](const char* fallback) {
    const KindName* kind = KindOf(tag);
    return std::string(kind ? std::string("the ") + kind->one : std::string(fallback));
  };
  for (size_t p = 0; p < score.GetParts().size(); ++p) {
    const CPart* part = score.GetParts()[p];
    if (part->GetObjectId() == id && tag == CPart::kTag)
      return RuzObjectTooLongMessage("part " + std::to_string(p + 1) + " (its list of staves and bars)");
    const CSystemManager* grid = part->GetSystemManager();
    if (!grid) continue;
    for (int32_t row = 0; row < grid->GetStaffCount(); ++row) {
      const CStaff* staff = grid->GetStaff(row);
      if (!staff) continue;
      if (staff->GetObjectId() == id && staff->GetTag() == tag) {
        std::map<uint32_t, int32_t> counts;
        for (const CScoreObject* mark : staff->GetSpanningMarks()) ++counts[mark->GetTag()];
        std::vector<std::pair<int32_t, uint32_t>> byCount;
        for (const auto& [kind, count] : counts) byCount.emplace_back(count, kind);
        std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::string kinds;
        int32_t others = 0;
        for (size_t k = 0; k < byCount.size(); ++k) {
          const KindName* kind = KindOf(byCount[k].second);
          if (k >= 3 || !kind) {
            others += byCount[k].first;
            continue;
          }
          kinds += (kinds.empty() ? "" : ", ") + std::to_string(byCount[k].first) + " " +
                   (byCount[k].first == 1 ? kind->one : kind->many);
        }
        if (others > 0) kinds += (kinds.empty() ? "" : ", ") + std::to_string(others) + " others";
        return RuzStaffTooLongMessage(StaffName(score, *staff), staff->GetMeasureCount(),
                                      static_cast<int32_t>(staff->GetSpanningMarks().size()), kinds);
      }
      for (const CScoreObject* mark : staff->GetSpanningMarks())
        if (mark->GetObjectId() == id && mark->GetTag() == tag) {
          const auto* data = dynamic_cast<const CLongChunkData*>(mark);
          const CLongChunk* first = data ? data->GetFirstChunk() : nullptr;
          const auto* measure = first ? dynamic_cast<const CMeasure*>(first->GetMeasure()) : nullptr;
          return RuzObjectTooLongMessage(named("a mark") + " of " + StaffName(score, *staff) + " that starts in " +
                                         BarOf(measure));
        }
    }
    for (int32_t column = 0; column < grid->GetSystemCount(); ++column) {
      const CSystem* system = grid->GetSystem(column);
      if (!system) continue;
      if (system->GetObjectId() == id && system->GetTag() == tag)
        return RuzObjectTooLongMessage("bar " + std::to_string(system->GetBarNumber()) + " (its column of all staves)");
      for (int32_t row = 0; row < grid->GetStaffCount(); ++row) {
        const CMeasure* measure = system->GetMeasure(row);
        if (!measure || !measure->GetStaff()) continue;
        const std::string place = BarOf(measure) + " of " + StaffName(score, *measure->GetStaff());
        if (measure->GetObjectId() == id && measure->GetTag() == tag) return RuzObjectTooLongMessage(place);
        for (const CMeasureChunk* chunk : measure->GetChunks())
          if (chunk->GetObjectId() == id && chunk->GetTag() == tag)
            return RuzObjectTooLongMessage(named("an object") + " in " + place);
      }
    }
  }
  return RuzObjectTooLongMessage(named("an object"));
}

}  // namespace

bool WriteScoreFile(const CScore& score, RuzStreamWriter& writer) {
  writer.WriteU32(ruz::kMagicRuz);
  writer.WriteU16(ruz::kCurrentVersion);
  // The score record is written by hand: its length field is never read back, and a score
  // whose text styles or settings make it longer than 65535 bytes must still save. The true
  // length is stored when it fits, else 0xFFFF.
  const size_t start = writer.Length();
  writer.WriteU32(CScore::kTag);
  writer.WriteU16(0);
  writer.WriteU32(score.GetObjectId());
  std::vector<uint32_t> ids;
  ids.reserve(score.GetParts().size());
  for (const CPart* part : score.GetParts()) ids.push_back(part->GetObjectId());
  writer.WriteIdList(ids);
  score.WriteRuzHeaderFields(writer);
  const size_t length = writer.Length() - start;
  writer.CopyReversed(length <= 0xFFFF ? static_cast<uint32_t>(length) : 0xFFFFu, start + 4, 2);
  if (score.GetParts().empty()) return !writer.Failed();
  // The length of the records that follow, filled in once they are written.
  writer.WriteU32(ruz::kTagRecordsLength);
  writer.WriteU16(ruz::kRecordsLengthRecordSize);
  writer.WriteU32(0);
  writer.WriteU32(0);
  const size_t records = writer.Length();
  for (const CPart* part : score.GetParts()) part->WriteRecord(writer, false);
  writer.CopyReversed(static_cast<uint32_t>(writer.Length() - records), records - 4, 4);
  return !writer.Failed();
}

bool SaveScoreFile(const CScore& score, const std::string& path, std::string* message) {
  // A staff of more bars than a score file holds is refused before anything is written (a
  // few bars more still fit in the staff's record, and the file would read back): the file
  // on disk stays as it was.
  int32_t mostBars = 0;
  for (const CPart* part : score.GetParts())
    if (const CSystemManager* grid = part->GetSystemManager()) mostBars = std::max(mostBars, grid->GetSystemCount());
  if (std::string bars = RuzTooManyBarsMessage(mostBars); !bars.empty()) {
    if (message) *message = std::move(bars);
    return false;
  }
  RuzStreamWriter writer(path);
  const bool ok = WriteScoreFile(score, writer) && writer.WriteToFile();
  if (!ok && message) {
    const ruz::WriteError error = writer.Failed() ? writer.Error() : ruz::WriteError::FileNotWritten;
    // An object too long for its record is named, with its place and what it holds.
    *message = error == ruz::WriteError::RecordTooLong
                   ? TooLongMessage(score, writer.ErrorTag(), writer.ErrorObjectId())
                   : RuzWriteErrorMessage(error);
  }
  return ok;
}
