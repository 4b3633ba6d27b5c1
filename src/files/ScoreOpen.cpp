/*
 * Picks a reader from the path's extension and fills the score through it, then lays the score out
 * in a separate step. ReadScoreFile branches on ScoreFileTypeOf and returns false on failure;
 * LayOutOpenedScore prepares a score already read and ends in LayOutScore, which also works alone.
 */
#include "files/ScoreOpen.h"

#include <algorithm>
#include <cctype>

#include "base/RuzStream.h"
#include "files/musicxml/MusicXmlImporter.h"
#include "files/musicxml/ScoreImport.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/SystemManager.h"

ScoreFileType ScoreFileTypeOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of('/');
  // Without a dot in the last path component the whole path is compared: "ruz" counts as a score
  // file, "a.b/ruz" as Other.
  std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "ruz") return ScoreFileType::Score;
  if (ext == "nif") return ScoreFileType::Niff;
  if (ext == "mxl") return ScoreFileType::CompressedMusicXml;
  if (ext == "xml" || ext == "musicxml")
    return MusicXmlImporter::IsCompressedMusicXml(path) ? ScoreFileType::CompressedMusicXml : ScoreFileType::MusicXml;
  return ScoreFileType::Other;
}

bool ReadScoreFile(CScore& score, IScoreDocument* document, CCantorelle4Doc* readerDocument, const std::string& path,
                   ScoreFileReading& reading) {
  switch (ScoreFileTypeOf(path)) {
    case ScoreFileType::Score: {
      RuzStreamReader reader(path, readerDocument);
      // The records are read only once LoadFile has succeeded.
      return reader.LoadFile() && score.LoadRuz(document, reader);
    }
    case ScoreFileType::MusicXml:
      return ImportMusicXmlWithNotices(score, document, path, &reading.cause, &reading.notices, &reading.details);
    case ScoreFileType::Niff:
      return ImportNiffWithMessage(score, document, path, &reading.cause, &reading.niffMessage);
    // `reading` stays untouched here, as for a score file, so false can come without a cause.
    case ScoreFileType::CompressedMusicXml:
    case ScoreFileType::Other:
      break;
  }
  return false;
}

void LayOutOpenedScore(CScore& score, const std::function<void()>& attach) {
  for (CPart* part : score.GetParts())
    if (CSystemManager* grid = part->GetSystemManager()) grid->ComputeVerticalTimes();
  // Calling an empty std::function would throw, hence the test.
  if (attach) attach();
  LayOutScore(score);
}

void LayOutScore(CScore& score) {
  score.Repaginate(nullptr);
  score.RebuildPageList();
}
