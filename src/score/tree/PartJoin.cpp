// Joining the part recognised from further pages onto a score: the other part's page images,
// page templates and bar columns are appended, its staves paired with this part's by kind.
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "score/model/MeasureChunk.h"
#include "score/tree/Barline.h"
#include "score/model/TextChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace {
// Only these three properties decide a match; clefs, names and sizes play no part.
bool StavesMatch(const CStaff& a, const CStaff& b) {
  return a.GetOssiaKind() == b.GetOssiaKind() && a.IsPercussionStaff() == b.IsPercussionStaff() &&
         a.IsTablatureStaff() == b.IsTablatureStaff();
}
}  // namespace

// Each text is looked up once by the style it has now, so entries don't chain: with 5 to 7 and 7
// to 9 in the map, a text in style 5 ends in 7.
void CSystemManager::RemapTextStyles(CUndoTransaction* transaction, const std::map<int32_t, int32_t>& styles) {
  if (styles.empty()) return;
  for (CSystem* column : m_systems) {
    if (!column) continue;
    for (CMeasure* measure : column->GetMeasures()) {
      if (!measure) continue;
      // Walks a copy of the list, so a style change that touches the measure's own chunks can't
      // upset the loop.
      for (CMeasureChunk* chunk : std::vector<CMeasureChunk*>(measure->GetChunks())) {
        auto* text = dynamic_cast<CTextChunk*>(chunk);
        if (!text) continue;
        const int32_t style = text->GetTextData().GetStyle();
        auto it = styles.find(style);
        if (it != styles.end() && it->second != style) text->SetStyleUndoable(transaction, it->second);
      }
    }
  }
}

// Compares staves position by position, counted from the top or from the bottom, and keeps the
// order of both sides. It doesn't search for a better partner further on. With a normal and a
// percussion staff here and one percussion staff there, counting from the top pairs nothing and
// gives three half pairs; counting from the end pairs the two percussion staves.
std::vector<std::pair<CStaff*, CStaff*>> CSystemManager::PairStaves(const CSystemManager& other, bool fromEnd) const {
  std::deque<std::pair<CStaff*, CStaff*>> pairs;
  const std::vector<CStaff*>& mine = m_staves;
  const std::vector<CStaff*>& theirs = other.m_staves;
  if (!fromEnd) {
    size_t i = 0, j = 0;
    for (; i < mine.size() && j < theirs.size(); ++i, ++j) {
      if (mine[i] && theirs[j] && StavesMatch(*mine[i], *theirs[j])) {
        pairs.emplace_back(mine[i], theirs[j]);
      } else {
        pairs.emplace_back(mine[i], nullptr);
        pairs.emplace_back(nullptr, theirs[j]);
      }
    }
    for (; i < mine.size(); ++i) pairs.emplace_back(mine[i], nullptr);
    for (; j < theirs.size(); ++j) pairs.emplace_back(nullptr, theirs[j]);
  } else {
    size_t i = mine.size(), j = theirs.size();
    for (; i > 0 && j > 0; --i, --j) {
      CStaff* a = mine[i - 1];
      CStaff* b = theirs[j - 1];
      if (a && b && StavesMatch(*a, *b)) {
        pairs.emplace_front(a, b);
      } else {
        // Pushing to the front reverses the order, so after a mismatch their staff stands above
        // ours here, while the walk from the top puts ours first.
        pairs.emplace_front(a, nullptr);
        pairs.emplace_front(nullptr, b);
      }
    }
    for (; i > 0; --i) pairs.emplace_front(mine[i - 1], nullptr);
    for (; j > 0; --j) pairs.emplace_front(nullptr, theirs[j - 1]);
  }
  return {pairs.begin(), pairs.end()};
}

// Takes over the other grid's columns and the measures of its staves. After success the other grid
// has no columns left.
bool CSystemManager::AppendGrid(CSystemManager& other, bool fromEnd) {
  if (&other == this || m_systems.empty() || other.m_systems.empty() || !m_systems.back() ||
      !other.m_systems.front())
    return false;
  std::vector<std::pair<CStaff*, CStaff*>> pairs = PairStaves(other, fromEnd);
  // Both grids get a staff for every pair, so that row k of each belongs to pair k.
  for (size_t k = 0; k < pairs.size(); ++k) {
    // Going upwards matters: rows 0 to k-1 are already in place, so a staff inserted at k lands
    // exactly on row k.
    if (pairs[k].first) continue;
    CStaff* staff = InsertStaff(NewObjectId(), pairs[k].second->GetOssiaKind(), static_cast<int32_t>(k));
    if (!staff) return false;
    staff->CreateMissingMeasuresRaw();
    pairs[k].first = staff;
  }
  for (size_t k = 0; k < pairs.size(); ++k) {
    // Runs second because it reads the kind from the first staff of the pair, which the loop above
    // has filled in.
    if (pairs[k].second) continue;
    CStaff* staff = other.InsertStaff(other.NewObjectId(), pairs[k].first->GetOssiaKind(), static_cast<int32_t>(k));
    if (!staff) return false;
    staff->CreateMissingMeasuresRaw();
    pairs[k].second = staff;
  }

  // The columns move over; the barlines at the join become one.
  CBarlineChunk* join = m_systems.back()->GetRightBarline();
  // Kept now, since the loop below empties the other list and the last column here changes.
  CSystem* firstMoved = other.m_systems.front();
  CBarlineChunk* theirLeft = firstMoved->GetLeftBarline();
  // Their barline's content has to be merged before the first moved column is switched to the
  // shared barline.
  if (join && theirLeft && theirLeft != join) join->MergeFrom(*theirLeft);
  for (CSystem* column : other.m_systems) {
    if (!column) continue;
    column->SetSystemManager(this);
    m_systems.push_back(column);
  }
  // The columns now belong to this grid's list, and no column may stay in both.
  other.m_systems.clear();
  // The other grid's first left barline, left without columns, goes.
  if (join) firstMoved->SetBarline(CSystem::kLeftSide, join, nullptr);
  for (CSystem* column : m_systems)
    if (column && column->GetRightBarline()) column->GetRightBarline()->SetPart(m_part);
  RenumberBars();

  // Both staves of each pair exist by now, thanks to the two filling loops.
  for (auto& [mine, theirs] : pairs) mine->TakeMeasuresFrom(theirs);
  return true;
}

bool CPart::AppendPartContent(CPart& other, bool fromEnd) {
  CSystemManager* grid = GetSystemManager();
  CSystemManager* theirs = other.GetSystemManager();
  if (!grid || !theirs || &other == this) return false;
  // Must come before the images move, while the count is still this part's own: with 3 page slots
  // here, their page 0 becomes page 3.
  theirs->OffsetPageIndices(GetPageImages().GetCount());
  GetPageImages().TakeFrom(other.GetPageImages());
  PartTemplatesRecord templates = GetPageTemplates();
  for (const PageTemplateRecord& page : other.GetPageTemplates().recognized) templates.recognized.push_back(page);
  SetPageTemplates(templates);
  return grid->AppendGrid(*theirs, fromEnd);
}

// Only the other score's first part is used. It becomes a part of its own, or its content is
// joined onto this score's last part.
void CScore::MergeRecognizedScore(CScore& other, bool asNewPart, bool fromEnd) {
  if (&other == this || other.m_parts.empty()) return;
  CPart* part = other.m_parts.front();
  // The page's own text styles become this score's recognition styles of their size.
  std::map<int32_t, int32_t> styles;
  const CETextStyleMgr& theirs = other.GetTextStyles();
  // Styles below this index stay out of the map, so texts using them keep their number.
  for (int32_t i = CETextStyleMgr::kFixedStyles; i < theirs.GetStyleCount(); ++i) {
    const CETextStyleMgr::Style* style = theirs.GetStyle(i);
    if (!style) continue;
    // A negative font height gives the character height, so -20 becomes size 20.
    const int32_t size = -style->font.lfHeight;
    const bool italic = style->font.lfItalic != 0;
    int32_t index = m_textStyles.FindRecognitionStyle(size, italic);
    if (index < 0) index = m_textStyles.AddRecognitionStyle(size, italic);
    styles[i] = index;
  }
  // Done before the part changes scores, because its style numbers refer to the other score's
  // table.
  if (CSystemManager* grid = part->GetSystemManager()) grid->RemapTextStyles(nullptr, styles);

  // The other score keeps none of its parts; the first joins or is merged, the rest go.
  std::vector<CPart*> parts;
  parts.swap(other.m_parts);
  // Cleared before the deletes below, so it can't be left pointing at a deleted part.
  other.m_drumPart = nullptr;
  other.m_pages.clear();
  for (size_t i = 1; i < parts.size(); ++i) delete parts[i];
  if (asNewPart || m_parts.empty()) {
    // The grid draws its new ids from this score's counter from here on.
    if (CSystemManager* grid = part->GetSystemManager())
      if (std::atomic<uint32_t>* counter = GetIdCounter()) grid->SetIdCounter(counter);
    AddPart(part);
    return;
  }
  m_parts.back()->AppendPartContent(*part, fromEnd);
  delete part;
}
