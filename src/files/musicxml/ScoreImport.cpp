// The score's entries for files of other programs: MusicXML under a progress job, NIFF on
// the calling thread. Both give the importer a fresh score and lay out what it built.
#include <cstdio>

#include "base/ProgressJob.h"
#include "base/StringTable.h"
#include "files/musicxml/MusicXmlImporter.h"
#include "files/musicxml/ScoreImport.h"
#include "files/niff/NiffImport.h"
#include "files/niff/NiffRead.h"
#include "render/LineDistances.h"
#include "score/tree/Score.h"

namespace {

// Carries the arguments into the job procedure and the results back. It lives on the stack of
// ImportMusicXmlWithNotices, which reads it after Run returns; the score is borrowed.
struct MusicXmlJob {
  CScore* score;
  std::string path;
  std::string cause;
  std::vector<std::string> notices;
  std::string details;
};

// A nonzero result is success. The outputs exclude each other: the cause is written on failure,
// notices and details on success, and a null pointer skips its output.
int32_t RunImport(CScore& score, CProgressJob* job, const std::string& path, std::string* cause,
                  std::vector<std::string>* notices, std::string* details) {
  MusicXmlImporter importer(&score, job);
  const int32_t result = importer.Import(nullptr, path);
  if (!result && cause) *cause = importer.GetError();
  if (result && notices) *notices = importer.GetNotices();
  if (result && details) *details = importer.GetNoticeDetails();
  return result;
}

int MusicXmlImportJobProc(CProgressJob* job, void* argument) {
  auto* data = static_cast<MusicXmlJob*>(argument);
  return RunImport(*data->score, job, data->path, &data->cause, &data->notices, &data->details) ? 1 : 0;
}

// Replaces the first "%s" alone and returns a pattern without one unchanged. No printf formatting
// takes place, so a percent sign in the path stays plain text.
std::string Format(const std::string& pattern, const std::string& value) {
  std::string out = pattern;
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

}  // namespace

// Runs on the caller's job and leaves the layout to the caller: no document is set, nothing is
// repaginated, and the notices are dropped.
int32_t CScore::RunMusicXmlImport(CProgressJob* job, const std::string& path, std::string* cause) {
  return RunImport(*this, job, path, cause, nullptr, nullptr);
}

bool CScore::ImportMusicXml(IScoreDocument* document, const std::string& path, std::string* cause) {
  return ImportMusicXmlWithNotices(*this, document, path, cause, nullptr);
}

// The importer works inside job.Run and writes to `data`, which is copied or moved out afterwards.
// Layout follows success alone, so a failed import leaves the score unpaginated.
bool ImportMusicXmlWithNotices(CScore& score, IScoreDocument* document, const std::string& path, std::string* cause,
                               std::vector<std::string>* notices, std::string* details) {
  score.SetDocument(document);
  MusicXmlJob data{&score, path, {}, {}, {}};
  CProgressJob job(MusicXmlImportJobProc, &data);
  job.SetText(Format(cant::LoadString(262), path));
  const bool ok = job.Run() != 0;
  if (ok) {
    score.Repaginate(nullptr);
    score.Repaginate(nullptr);
    // The staves of each line stand apart by what their notes reach.
    FitLineDistances(score);
  }
  if (!ok && cause) *cause = data.cause;
  if (ok && notices) *notices = std::move(data.notices);
  if (ok && details) *details = std::move(data.details);
  return ok;
}

bool CScore::ImportNiff(IScoreDocument* document, const std::string& path, std::string* cause) {
  return ImportNiffWithMessage(*this, document, path, cause, nullptr);
}

bool ImportNiffWithMessage(CScore& score, IScoreDocument* document, const std::string& path, std::string* cause,
                           uint32_t* message) {
  score.SetDocument(document);
  CNiffImport importer(&score);
  const bool ok = importer.Import(nullptr, path) != 0;
  if (ok) {
    score.Repaginate(nullptr);
    score.Repaginate(nullptr);
  }
  // A successful import can carry a message too, when it stopped early at a system, so the cause
  // is also written then. Otherwise the caller's text stays untouched.
  if (cause && (!ok || importer.GetMessageId() != 0)) *cause = importer.GetError();
  if (message) *message = importer.GetMessageId();
  return ok;
}

// Message 0, meaning none, falls to the default like the ids not listed.
int32_t NiffMessageKind(uint32_t message) {
  switch (message) {
    case CNiffRead::kNoMemory: return 2;
    case CNiffRead::kBadVersion:
    case CNiffRead::kNotEnoughGraphics:
    case CNiffRead::kBadLimits: return 1;
    default: return 0;
  }
}
