#include "files/ScoreFileWriter.h"

#include "files/RuzFile.h"
#include "base/RuzStream.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/SystemManager.h"

#include <algorithm>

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
    *message = RuzWriteErrorMessage(error);
  }
  return ok;
}
