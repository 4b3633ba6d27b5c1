#pragma once
// Writing a whole score as a ".ruz" file: the file header, the score record and every part
// with its staves, bar columns, measures and chunks.
#include <string>

class CScore;
class RuzStreamWriter;

// Appends the whole file (header included) to the writer; false when the writer failed (a
// text, block or record other than the score record too long for the format).
bool WriteScoreFile(const CScore& score, RuzStreamWriter& writer);

// Writes the score to the path, replacing an old file only once the new one is complete:
// a failed save leaves the old file as it was. On failure the message for the user is
// stored in `message` (when given). The score is never changed.
bool SaveScoreFile(const CScore& score, const std::string& path, std::string* message = nullptr);
