/*
 * Turns open score documents into a four-level structure tree and the edited tree back into
 * records. Reading notes, by item id, which document, part index, staff index or voice number each
 * item stands for, and keeps a copy of the tree as first read. BuildRecords walks the edited tree
 * for the new layout, but follows source ids through that first copy to find where the music comes
 * from, so reading must come first; the constructor does it. Apart from this, a separate function
 * reads the staff table of old score files.
 */
#include "tools/structure/ScrStrucRecords.h"

#include <algorithm>

#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "midi/model/MidiInstrument.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"

CScore* ScoreOfDocument(IScoreDocument* document) { return document ? document->GetDocumentScore() : nullptr; }

// A gap, an index out of range or a document without a score all fall through to the voices, so a
// staff whose source k is a gap can still find a score. A parts or staves list shorter than k
// gives -1 for that index.
CScore* CScrStrucPart::GetSourceScore(int32_t k, int32_t& partIndex, int32_t& staffIndex) const {
  if (k >= 0 && k < static_cast<int32_t>(sourceDocs.size()))
    if (CScore* score = ScoreOfDocument(sourceDocs[static_cast<size_t>(k)])) {
      partIndex = k < static_cast<int32_t>(sourceParts.size()) ? sourceParts[static_cast<size_t>(k)] : -1;
      staffIndex = k < static_cast<int32_t>(sourceStaves.size()) ? sourceStaves[static_cast<size_t>(k)] : -1;
      return score;
    }
  for (const CScrStrucVoice& voice : voices)
    if (CScore* score = ScoreOfDocument(voice.sourceDoc)) {
      partIndex = voice.sourcePart;
      staffIndex = voice.sourceStaff;
      return score;
    }
  partIndex = staffIndex = -1;
  return nullptr;
}

namespace {

int32_t AddReadItem(CScrStrucTree& tree, int32_t level, int32_t parent, int32_t row, std::string name,
                    uint32_t colour = CScrStrucItem::kDefaultColour) {
  CScrStrucTree::Level& l = tree.GetLevel(level);
  CScrStrucItem item;
  // Ids are counted per level, so a part and a staff may share a number; this is why the model
  // keeps a map for each level.
  item.id = l.nextId++;
  // An item read from a document is its own source. Copies and joins can be traced back to the
  // original through this id.
  item.sources = {item.id};
  item.parent = parent;
  // A negative row means the row equals the id: a voice with id 7 goes to row 7.
  item.row = row < 0 ? item.id : row;
  item.colour = colour;
  item.names = {std::move(name)};
  l.items.push_back(std::move(item));
  return l.items.back().id;
}

// Does not insert missing keys as operator[] would, so it also works on the maps of a const model.
template <typename Map>
auto Lookup(const Map& map, int32_t key, typename Map::mapped_type none) {
  const auto it = map.find(key);
  return it == map.end() ? none : it->second;
}

}  // namespace

CScrStrucModel::CScrStrucModel(CScrStrucTree& tree, const std::vector<ScrStrucSource>& documents,
                               IPropertiesOwner* preferences) {
  ReadOpenDocuments(tree, documents, preferences);
}

int32_t CScrStrucModel::ReadOpenDocuments(CScrStrucTree& tree, const std::vector<ScrStrucSource>& documents,
                                          IPropertiesOwner* preferences) {
  // Document, first part and first staff share a row, and each real staff takes four rows, one for
  // each possible voice. With two staves in the first document these start at rows 0 and 4, and
  // the next document at row 8.
  int32_t row = 0;
  for (const ScrStrucSource& source : documents) {
    const int32_t docId = AddReadItem(tree, CScrStrucTree::kDocumentLevel, -1, row, source.title);
    m_documents[docId] = source.document;
    // A document without a score still gets its item, but no children, and does not advance the
    // row.
    if (!source.score) continue;
    const auto& parts = source.score->GetParts();
    for (size_t p = 0; p < parts.size(); ++p) {
      CPart* part = parts[p];
      const int32_t partId = AddReadItem(tree, CScrStrucTree::kScorePartLevel, docId, row, part->GetName());
      m_partIndices[partId] = static_cast<int32_t>(p);
      CSystemManager* grid = part->GetSystemManager();
      if (!grid) continue;
      const int32_t real = grid->CountRealStaves();
      // At least one element, so the pointer handed over is usable even when the part has no real
      // staves.
      std::vector<uint16_t> masks(static_cast<size_t>(std::max(real, 1)), 0);
      grid->GetRealStaffVoiceMasks(masks.data());
      for (int32_t j = 0; j < real; ++j) {
        CStaff* staff = grid->GetRealStaff(j);
        const int32_t staffId = AddReadItem(tree, CScrStrucTree::kPartLevel, partId, row, staff ? staff->GetName() : "");
        m_staffIndices[staffId] = j;
        for (int32_t v = 0; v < 4; ++v) {
          // Bit v stands for voice v: a mask of 5 gives items for voices 0 and 2.
          if (!(masks[static_cast<size_t>(j)] & (1u << v))) continue;
          std::string name;
          // The voice's own instrument names it first, then the staff's entry in the score's
          // table, with a negative index read as 0. Without a staff the name stays empty.
          if (CMidiInstrument* instrument = staff ? staff->PeekVoiceInstrument(v) : nullptr)
            name = instrument->GetName();
          else if (staff)
            name = source.score->GetInstrumentTable().GetName(std::max(0, staff->GetInstrumentIndex()));
          // The four colour preferences have consecutive ids, 1554 to 1557. Without preferences
          // the voices get the default colour plus 1 to 4.
          const uint32_t colour = preferences ? static_cast<uint32_t>(preferences->GetPrefDword(kPrefVoiceColour + v))
                                              : CScrStrucItem::kDefaultColour + 1 + static_cast<uint32_t>(v);
          const int32_t voiceId = AddReadItem(tree, CScrStrucTree::kVoiceLevel, staffId, -1, name, colour);
          m_voiceNumbers[voiceId] = v;
        }
        row += 4;
      }
    }
  }
  // Taken after the last item is added and before any editing, so that original parents can still
  // be found when the user has moved or removed items.
  m_initial.AssignLevels(tree);
  m_initial.SetLevelCount(4);
  return 1;
}

// Appends to the output without clearing it. Items are reached through their parents, so one that
// hangs under no document gets no record.
int32_t CScrStrucModel::BuildRecords(const CScrStrucTree& tree, std::vector<CScrStrucDoc>& out) const {
  using T = CScrStrucTree;
  const CScrStrucTree& initial = m_initial;
  for (int32_t d = 0; d < tree.GetItemCount(T::kDocumentLevel); ++d) {
    const CScrStrucItem& docItem = tree.GetItem(T::kDocumentLevel, d);
    CScrStrucDoc doc;
    doc.index = d;
    // A document uses just its first source; none, or a gap in that place, gives null.
    const int32_t first = docItem.sources.empty() ? -1 : docItem.sources.front();
    doc.sourceDoc = first == -1 ? nullptr : Lookup(m_documents, first, static_cast<IScoreDocument*>(nullptr));
    doc.name = docItem.JoinedName();
    for (int32_t s : tree.ChildrenOf({T::kDocumentLevel, d})) {
      const CScrStrucItem& spItem = tree.GetItem(T::kScorePartLevel, s);
      CScrStrucScorePart sp;
      sp.index = static_cast<int32_t>(doc.scoreParts.size());
      sp.name = spItem.JoinedName();
      for (int32_t source : spItem.sources) {
        const CScrStrucItem* origin = source == -1 ? nullptr : initial.FindById(T::kScorePartLevel, source);
        // Both lists grow by one for each source, gaps included, so the same position in each
        // belongs to the same source. Sources 3 and -1 give a part index and -1, and a document
        // and null.
        sp.sourceParts.push_back(origin ? Lookup(m_partIndices, source, -1) : -1);
        // The document comes from the parent in the initial tree, because the edited item may now
        // belong to another document.
        sp.sourceDocs.push_back(origin ? Lookup(m_documents, origin->parent, static_cast<IScoreDocument*>(nullptr))
                                       : nullptr);
      }
      for (int32_t p : tree.ChildrenOf({T::kScorePartLevel, s})) {
        const CScrStrucItem& partItem = tree.GetItem(T::kPartLevel, p);
        CScrStrucPart part;
        part.index = static_cast<int32_t>(sp.parts.size());
        part.name = partItem.JoinedName();
        for (int32_t source : partItem.sources) {
          const CScrStrucItem* origin = source == -1 ? nullptr : initial.FindById(T::kPartLevel, source);
          const CScrStrucItem* originPart = origin ? initial.FindById(T::kScorePartLevel, origin->parent) : nullptr;
          // A gap fills all three lists too, keeping later sources at their place in time.
          if (!origin || !originPart) {
            part.sourceStaves.push_back(-1);
            part.sourceParts.push_back(-1);
            part.sourceDocs.push_back(nullptr);
            continue;
          }
          part.sourceStaves.push_back(Lookup(m_staffIndices, source, -1));
          part.sourceParts.push_back(Lookup(m_partIndices, origin->parent, -1));
          part.sourceDocs.push_back(Lookup(m_documents, originPart->parent, static_cast<IScoreDocument*>(nullptr)));
        }
        for (int32_t v : tree.ChildrenOf({T::kPartLevel, p})) {
          CScrStrucVoice voice;
          voice.index = static_cast<int32_t>(part.voices.size());
          // A voice joined behind a gap names its source after the gap marks.
          const int32_t source = FirstRealSource(tree.GetItem(T::kVoiceLevel, v));
          // Climbs from voice to staff to part to document in the initial tree. Where a step finds
          // nothing, the remaining fields keep their defaults of -1 and null.
          if (const CScrStrucItem* origin = source == -1 ? nullptr : initial.FindById(T::kVoiceLevel, source)) {
            voice.sourceVoice = Lookup(m_voiceNumbers, source, -1);
            voice.sourceStaff = Lookup(m_staffIndices, origin->parent, -1);
            if (const CScrStrucItem* staff = initial.FindById(T::kPartLevel, origin->parent)) {
              voice.sourcePart = Lookup(m_partIndices, staff->parent, -1);
              if (const CScrStrucItem* owner = initial.FindById(T::kScorePartLevel, staff->parent))
                voice.sourceDoc = Lookup(m_documents, owner->parent, static_cast<IScoreDocument*>(nullptr));
            }
          }
          // Added even without a source, so positions in the record match the order of the voices
          // in the tree.
          part.voices.push_back(voice);
        }
        sp.parts.push_back(std::move(part));
      }
      doc.scoreParts.push_back(std::move(sp));
    }
    out.push_back(std::move(doc));
  }
  return 1;
}

int32_t ReadLegacyStaffTable(RuzStreamReader& reader, std::array<int16_t, 3>* entries, int32_t capacity) {
  const int32_t count = reader.ReadI16();
  if (reader.Failed() || count < 1) return 0;
  // A negative capacity counts as 0, in which case no entry is stored and the table is just
  // skipped.
  const int32_t kept = std::min(count, std::max(capacity, 0));
  int32_t read = 0;
  for (; read < kept; ++read) {
    int16_t values[2] = {0, 0};
    values[0] = reader.ReadI16();
    values[1] = reader.ReadI16();
    // Tested after both values are read, so a half-read entry is neither stored nor counted.
    if (reader.Failed()) return read;
    entries[read][0] = values[0];
    entries[read][1] = values[1];
  }
  // Each entry takes 4 bytes: a count of 10 with a capacity of 4 leaves 24 to skip, or fewer if
  // the stream ends sooner.
  const size_t rest = static_cast<size_t>(count - kept) * 4;
  reader.Skip(std::min(rest, static_cast<size_t>(std::max(reader.Remaining(), 0))));
  return read;
}
