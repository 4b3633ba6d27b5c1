#pragma once
// Seam: the reader of score files older than version 512 (the page-oriented layout), filled
// by RuzLegacyConverter (InstallLegacyScoreReader); until one is installed such files are
// refused with "Incorrect file version".
#include <cstdint>
#include <list>
#include <vector>

class CScore;
class CScoreObject;
class RuzStreamReader;

class IOlderScoreReader {
 public:
  virtual ~IOlderScoreReader() = default;
  // Reads the file after its header (the reader's magic and version are set) into the
  // score's settings, the object list (every object made, in file order; the caller owns
  // them) and the part ids in score order. False when the body is damaged (cut short, or
  // counts that do not fit): the load then fails with "File corrupted". The loader checks
  // the objects it is handed like those of any file.
  virtual bool Read(RuzStreamReader& reader, CScore& score, std::list<CScoreObject*>& objects,
                    std::vector<uint32_t>& partIds) = 0;
};

// Installs the reader (null: none; the caller keeps ownership).
void SetOlderScoreReader(IOlderScoreReader* reader);
IOlderScoreReader* GetOlderScoreReader();
