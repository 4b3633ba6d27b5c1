#pragma once
// What File > Open does with a score file of its own or a file of another program: the file
// read into the document's score, then the layout the opened score is shown and printed with.
// The score document opens files through these functions, and so do the tools that measure
// what it shows (bench/files), so that both lay out a file the one way.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CCantorelle4Doc;
class CScore;
class IScoreDocument;

// What a file is to File > Open, by its name: a score file (.ruz), MusicXML (.xml or
// .musicxml; a compressed file under such a name too), compressed MusicXML (.mxl), NIFF
// (.nif) or none of these.
enum class ScoreFileType { Score, MusicXml, CompressedMusicXml, Niff, Other };
ScoreFileType ScoreFileTypeOf(const std::string& path);

// How the reading went, for the document's messages.
struct ScoreFileReading {
  std::string cause;                 // why the file was not read; the NIFF reader's message
  uint32_t niffMessage = 0;          // the NIFF reader's message id (0: none)
  std::vector<std::string> notices;  // what a MusicXML import changed to fit the score
  std::string details;               // every place of those changes
};

// Reads the file into the score, which becomes the document's: a score file through its
// records (`readerDocument` carried along for the record readers), MusicXML and NIFF through
// their imports (each lays out what it built). False when the file was not read, and for a
// compressed MusicXML file or another name, which the caller refuses with its own message.
bool ReadScoreFile(CScore& score, IScoreDocument* document, CCantorelle4Doc* readerDocument, const std::string& path,
                   ScoreFileReading& reading);

// What opening gives a score that was read: the bars of every part timed, then `attach` (the
// document joins its song to the score there), then the score laid out (LayOutScore).
void LayOutOpenedScore(CScore& score, const std::function<void()>& attach = {});

// The document's layout of its score: every part paginated and the page list made.
void LayOutScore(CScore& score);
