#pragma once
// Loading a ".ruz" score file into a CScore (CScore::LoadRuz is the entry): the header test,
// the body read as a progress job, then the layout on the calling thread. The body read is
// public for the tools, benchmarks and tests that load without messages.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CScore;
class CScoreObject;
class CProgressJob;
class IScoreDocument;
class RuzStreamReader;

// How a body read ended.
enum class ScoreLoadResult {
  Loaded,
  Incomplete,      // loaded, but the file ends before the records its writer wrote
  Corrupt,         // a damaged record, grid or part list: "File corrupted"
  NoOlderReader,   // a file older than 512 while no older-file reader is installed
};

// Reads the score record and every following record into the score (which must be empty
// and have its document set), in the order: part ids and score settings, objects, parts in
// their slots, links, fresh ids, finishing, empty objects dropped, key and clef chains, event
// times, part indices. On any failure no part joins the score and every object read is
// freed; the score record's settings stay in the score. The job (may be null) gets the
// progress steps. A file refused as Corrupt leaves in `problem` (when set) what is wrong with
// it, as far as the reader can tell.
ScoreLoadResult ReadScoreFileBody(CScore& score, RuzStreamReader& reader, CProgressJob* job,
                                  std::string* problem = nullptr);

// A run of records read on their own (tools and fuzzing): links them to each other as a load
// does (ids checked and made to agree, then resolved). False, with nothing linked, when two
// records share an id (a load refuses such a file).
bool LinkLoadedRecords(std::vector<CScoreObject*>& objects);
// Frees such a run in the order a load frees what it does not keep; `objects` is emptied.
void FreeLoadedRecords(std::vector<CScoreObject*>& objects);

// The progress job function: the job's argument is the score, its data the reader.
struct ScoreLoadJobData {
  CScore* score = nullptr;
  RuzStreamReader* reader = nullptr;
  ScoreLoadResult result = ScoreLoadResult::Corrupt;
  std::string problem;  // what is wrong with a file refused as Corrupt
};
int ReadRuzBodyJobProc(CProgressJob* job, void* data);

// ---- Seams filled by the application and the score document ---------------------------------
// Shows a message of the string table (35, 162) in a box with the error icon over the main
// window. Filled by the application shell; without it the text goes to standard error.
using ScoreFileMessageHandler = std::function<void(uint32_t stringId, const std::string& text)>;
void SetScoreFileMessageHandler(ScoreFileMessageHandler handler);
void ShowScoreFileMessage(uint32_t stringId);
// The message with the reason after it on a line of its own (nothing added for an empty one).
void ShowScoreFileMessage(uint32_t stringId, const std::string& reason);

// Lays the loaded score's column texts out with a device context of the document's first
// view (CScore::LayoutAll); answers false when the document has no view. Filled by the score
// document (CCantorelle4Doc); without it a load does no layout and no pagination.
using ScoreLoadLayoutHook = std::function<bool(CScore& score, IScoreDocument* document)>;
void SetScoreLoadLayoutHook(ScoreLoadLayoutHook hook);

// The progress text of a load: string 262 with the file-name part of the path.
std::string LoadingFileText(const std::string& path);
