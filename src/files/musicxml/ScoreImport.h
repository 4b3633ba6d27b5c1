#pragma once
// Opening a MusicXML file into a fresh score, with what the import had to change.
#include <cstdint>
#include <string>
#include <vector>

class CScore;
class IScoreDocument;

// CScore::ImportMusicXml, and on success the import's notices (each said once, in the order
// found): what the file holds that the score had to write otherwise; `details` every place of
// every notice when the notices leave some out (else empty).
bool ImportMusicXmlWithNotices(CScore& score, IScoreDocument* document, const std::string& path, std::string* cause,
                               std::vector<std::string>* notices, std::string* details = nullptr);

// CScore::ImportNiff with the id of the message to show (0 when none) and its text in `cause`:
// on failure why nothing was imported; on success why the import stopped early at a system.
bool ImportNiffWithMessage(CScore& score, IScoreDocument* document, const std::string& path, std::string* cause,
                           uint32_t* message);
// How a NIFF message is shown: 2 as an error, 1 as information, 0 plain.
int32_t NiffMessageKind(uint32_t message);
