// The score's entries for files of other programs: MusicXML under a progress job, NIFF on
// the calling thread. Both give the importer a fresh score and lay out what it built.
#include <cstdio>

#include "base/ProgressJob.h"
#include "base/StringTable.h"
#include "files/musicxml/MusicXmlImporter.h"
#include "files/niff/NiffImport.h"
#include "score/tree/Score.h"

namespace {

struct MusicXmlJob {
  CScore* score;
  std::string path;
  std::string cause;
};

int MusicXmlImportJobProc(CProgressJob* job, void* argument) {
  auto* data = static_cast<MusicXmlJob*>(argument);
  return data->score->RunMusicXmlImport(job, data->path, &data->cause) ? 1 : 0;
}

std::string Format(const std::string& pattern, const std::string& value) {
  std::string out = pattern;
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

}  // namespace

int32_t CScore::RunMusicXmlImport(CProgressJob* job, const std::string& path, std::string* cause) {
  MusicXmlImporter importer(this, job);
  const int32_t result = importer.Import(nullptr, path);
  if (!result && cause) *cause = importer.GetError();
  return result;
}

bool CScore::ImportMusicXml(IScoreDocument* document, const std::string& path, std::string* cause) {
  SetDocument(document);
  MusicXmlJob data{this, path, {}};
  CProgressJob job(MusicXmlImportJobProc, &data);
  job.SetText(Format(cant::LoadString(262), path));
  const bool ok = job.Run() != 0;
  if (ok) {
    Repaginate(nullptr);
    Repaginate(nullptr);
  }
  if (!ok && cause) *cause = data.cause;
  return ok;
}

bool CScore::ImportNiff(IScoreDocument* document, const std::string& path, std::string* cause) {
  SetDocument(document);
  CNiffImport importer(this);
  const bool ok = importer.Import(nullptr, path) != 0;
  if (ok) {
    Repaginate(nullptr);
    Repaginate(nullptr);
  }
  if (!ok && cause) *cause = importer.GetError();
  return ok;
}
