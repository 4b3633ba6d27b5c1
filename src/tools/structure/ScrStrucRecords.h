#pragma once
// The records a score structure is applied from: one per new document, each with its score
// parts, their parts (staves) and the voices each staff keeps; and the model that reads the
// open score documents into a structure tree and turns the edited tree into records. The
// records live in memory only, while the Score Structure command runs.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/structure/ScrStrucTree.h"

class CScore;
class IPropertiesOwner;
class IScoreDocument;
class RuzStreamReader;

// One voice a new staff keeps.
struct CScrStrucVoice {
  int32_t index = -1;        // position in its Part's voice list
  int32_t sourceVoice = -1;  // voice 0..3 on the source staff
  int32_t sourceStaff = -1;  // among the source part's real staves
  int32_t sourcePart = -1;   // part index in the source score
  IScoreDocument* sourceDoc = nullptr;
  int32_t reserved = -1;
  bool operator==(const CScrStrucVoice&) const = default;
};

// One staff of a new part, with its sources in time order (a gap: -1, -1, null).
struct CScrStrucPart {
  int32_t index = -1;
  std::vector<int32_t> sourceStaves;
  std::vector<int32_t> sourceParts;
  std::vector<IScoreDocument*> sourceDocs;
  int32_t reserved = -1;
  std::vector<CScrStrucVoice> voices;
  std::string name;

  // The score of the k-th source with its part and staff index; else the first voice's
  // source that has a score; else null with both -1.
  CScore* GetSourceScore(int32_t k, int32_t& partIndex, int32_t& staffIndex) const;
  bool operator==(const CScrStrucPart&) const = default;
};

// One part of the new score.
struct CScrStrucScorePart {
  int32_t index = -1;
  std::vector<int32_t> sourceParts;
  std::vector<IScoreDocument*> sourceDocs;
  std::vector<CScrStrucPart> parts;
  std::string name;
  bool operator==(const CScrStrucScorePart&) const = default;
};

// One new score document.
struct CScrStrucDoc {
  int32_t index = -1;
  IScoreDocument* sourceDoc = nullptr;
  std::vector<CScrStrucScorePart> scoreParts;
  std::string name;
  bool operator==(const CScrStrucDoc&) const = default;
};

// An open score document as the structure tool reads it.
struct ScrStrucSource {
  IScoreDocument* document = nullptr;
  CScore* score = nullptr;
  std::string title;
};

// The score a document holds (through the score document's own accessor); null when none.
CScore* ScoreOfDocument(IScoreDocument* document);

class CScrStrucModel {
 public:
  // Preference ids of the voice colours ("1st voice" .. "4th voice").
  static constexpr uint32_t kPrefVoiceColour = 1554;

  // Reads the documents into the tree (the dialog's stored tree) and keeps the initial copy.
  CScrStrucModel(CScrStrucTree& tree, const std::vector<ScrStrucSource>& documents,
                 IPropertiesOwner* preferences = nullptr);
  int32_t ReadOpenDocuments(CScrStrucTree& tree, const std::vector<ScrStrucSource>& documents,
                            IPropertiesOwner* preferences);
  // The committed (sorted, checked) tree as records, one per RUZ Document item.
  int32_t BuildRecords(const CScrStrucTree& tree, std::vector<CScrStrucDoc>& out) const;

  const CScrStrucTree& GetInitialTree() const { return m_initial; }

 private:
  std::map<int32_t, int32_t> m_voiceNumbers;
  std::map<int32_t, int32_t> m_staffIndices;
  std::map<int32_t, int32_t> m_partIndices;
  std::map<int32_t, IScoreDocument*> m_documents;
  CScrStrucTree m_initial;
};

// The staff table of score files older than version 512: a 16-bit count, then two 16-bit
// values per entry into the first two of its three slots. At most `capacity` entries are
// kept; the rest of the table is passed over (never past the end of the stream). Returns
// the number of entries read.
int32_t ReadLegacyStaffTable(RuzStreamReader& reader, std::array<int16_t, 3>* entries, int32_t capacity);
