// The clean-up of a part after recognition: narrow columns of courtesy signs merged away,
// unread ending numbers given, staves finished and given instruments or names, and the
// score-wide passes that follow.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/ProgressJob.h"
#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "base/TextMarks.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/RestsOfVoices.h"
#include "score/tree/RecognizedFinishServices.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr uint32_t kVert = ruz::MakeTag("vert");
constexpr uint32_t kClef = ruz::MakeTag("clef");
constexpr uint32_t kKey = ruz::MakeTag("kysg");
constexpr uint32_t kTime = ruz::MakeTag("tmsg");
// An ending mask with all eight bits set stands for numbers that were not read;
// NumberAlternativeRepeats replaces it.
constexpr uint32_t kUnreadEndings = 0xff;

bool Has(const std::map<uint32_t, int32_t>& tags, uint32_t tag) {
  auto it = tags.find(tag);
  return it != tags.end() && it->second > 0;
}

std::map<uint32_t, int32_t> TagsOf(const CSystem& column) {
  std::map<uint32_t, int32_t> tags;
  column.CountChunkTags(tags);
  return tags;
}

// Template settings by the number of real staves (1 to 4) and the default of each.
struct TemplateSetting {
  uint32_t id;
  int32_t fallback;
};
// Row n - 1 serves n real staves, and entry i in it the staff i. Each row therefore needs as many
// entries as its staff count, since FinishRecognizedPart reads one for each staff without a check.
const std::vector<std::vector<TemplateSetting>> kTemplates = {
    {{1872, 9}},
    {{1873, 0}, {1874, 1}},
    {{1875, 21}, {1876, 0}, {1877, 1}},
    {{1878, 66}, {1879, 67}, {1880, 0}, {1881, 1}},
};
constexpr int32_t kTemplateSixStringGuitar = 9;
constexpr int32_t kTemplateFourStringBass = 13;
constexpr UINT kSettingFourLinesArePercussion = 547;

// The staff's own conversions unless a caller put others in their place.
RecognizedFinishServices DefaultServices() {
  RecognizedFinishServices services;
  services.convertToPercussion = [](CStaff& staff, CUndoTransaction* transaction, CProgressJob*) {
    staff.ConvertToPercussionUndoable(transaction);
  };
  services.convertToTablature = [](CStaff& staff, CUndoTransaction* transaction, int strings, CProgressJob*) {
    staff.ConvertToTablatureUndoable(transaction, strings, false);
  };
  return services;
}

// One set for the whole process, created on first use. SetRecognizedFinishServices replaces it as
// a whole, so a conversion left empty there is not done at all rather than falling back to the
// default.
RecognizedFinishServices& Services() {
  static RecognizedFinishServices services = DefaultServices();
  return services;
}

// Percussion and tablature from the line counts of a staff's measures, as recognition read
// them. A staff without a visible measure is left alone.
void ConvertStaffByLineCounts(CStaff& staff, CUndoTransaction* transaction, CProgressJob* progress,
                              bool fourLinesArePercussion) {
  const std::vector<CMeasure*>& measures = staff.GetMeasures();
  if (measures.empty() || !measures.front()) return;
  CMeasure* visible = measures.front();
  while (visible && !visible->IsVisible()) visible = visible->GetNextInStaff();
  if (!visible) return;
  bool fewLines = visible->GetLineCount() <= 4;
  bool percussionClef = false;
  int c4 = 0, c5 = 0, c6 = 0;
  for (size_t i = 0; i < measures.size(); ++i) {
    const CMeasure* m = measures[i];
    if (!m) continue;
    // One later measure with more than four lines is enough to clear this, even a hidden one,
    // whereas the counts below take visible measures only.
    if (i > 0 && m->GetLineCount() > 4) fewLines = false;
    if (const CClefChunk* clef = m->GetOpeningClef(); clef && clef->GetKind() == CClefChunk::kPercussion)
      percussionClef = true;
    if (!m->IsVisible()) continue;
    switch (m->GetLineCount()) {
      case 4: ++c4; break;
      case 5: ++c5; break;
      case 6: ++c6; break;
      default: break;
    }
  }
  if (measures.front()->GetOpeningClef()) percussionClef = false;
  // Four or six lines must outnumber five before the staff is taken for tablature: with five lines
  // in 3 measures and six in 10, it becomes a tablature of six strings.
  const bool unusual = c4 > c5 || c6 > c5;
  bool tablature = unusual;
  const RecognizedFinishServices& convert = Services();
  if (fewLines || percussionClef) {
    // Four-line staves can be either kind, and the setting decides. With 8 measures of four lines
    // and no others, the setting on gives percussion only, and off gives a four-string tablature
    // only.
    const bool percussion = !(unusual && c4 > c6 && !fourLinesArePercussion);
    if (percussion && convert.convertToPercussion) convert.convertToPercussion(staff, transaction, progress);
    if (unusual && c4 > c6 && fourLinesArePercussion) tablature = false;
  }
  if (tablature && convert.convertToTablature)
    convert.convertToTablature(staff, transaction, c4 > c6 ? 4 : 6, progress);
}

// The lyric lines of each verse of a staff, corrected as lines (with a corrector) and split
// back into the events' syllables, which then lose the marks of characters recognition could
// not read. A corrected line that no longer has one syllable per event is left as it was: a
// syllable is never lost or moved to another note.
void ReflowLyrics(CStaff& staff, const IRecognizedTextCorrector* corrector) {
  // Events are gathered over the whole staff first, because a verse is corrected as one line that
  // runs across the bars.
  std::vector<CVerticalEventChunk*> events;
  int32_t verses = 0;
  for (CMeasure* m : staff.GetMeasures()) {
    if (!m) continue;
    for (CMeasureChunk* chunk : m->GetChunks())
      if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk); event && event->GetVerseCount() > 0) {
        events.push_back(event);
        verses = std::max(verses, event->GetVerseCount());
      }
  }
  for (int32_t verse = 0; verse < verses; ++verse) {
    std::vector<CVerticalEventChunk*> carriers;
    std::vector<CLyricSyllable> syllables;
    std::string line;
    for (CVerticalEventChunk* event : events) {
      if (event->GetVerseCount() <= verse) continue;
      const CLyricSyllable syllable = event->GetLyric(verse);
      if (syllable.IsEmpty()) continue;
      // The joining sign follows the separator of the syllable before: "Glo-", "ri-", "a", "in"
      // become "Glo|ri|a in". The split below cuts at both signs, so an unchanged line gives back
      // its four pieces.
      if (!line.empty()) line += syllables.back().GetSeparator() == '-' ? "|" : " ";
      line += syllable.GetText();
      carriers.push_back(event);
      syllables.push_back(syllable);
    }
    if (carriers.empty()) continue;
    std::vector<std::string> pieces;
    if (corrector) {
      corrector->CorrectLyricLine(line);
      pieces.emplace_back();
      for (char c : line) {
        if (c == '|' || c == ' ')
          pieces.emplace_back();
        else
          pieces.back() += c;
      }
    }
    // Also the way taken without a corrector, as pieces is then empty while carriers is not. A
    // syllable with a space in its own text yields too many pieces and lands here as well.
    if (pieces.size() != carriers.size()) {
      pieces.clear();
      for (const CLyricSyllable& syllable : syllables) pieces.push_back(syllable.GetText());
    }
    for (size_t i = 0; i < carriers.size(); ++i) {
      ConvertTextMarks(pieces[i], false);
      // Only changed syllables are written back, and they keep their separator and verse byte.
      if (pieces[i] != syllables[i].GetText())
        carriers[i]->SetLyric(verse, CLyricSyllable(pieces[i], syllables[i].GetSeparator(), syllables[i].GetVerseByte()));
    }
  }
}
}  // namespace

void SetRecognizedFinishServices(RecognizedFinishServices services) { Services() = std::move(services); }
const RecognizedFinishServices& GetRecognizedFinishServices() { return Services(); }

void CSystemManager::MatchTablatureStaves() { RefineTablatureStaves(); }

// Gives numbers to endings marked as unread, counting on from the ending before. The variable
// running holds the mask of the current ending, or 0 outside one. Numbers that were read are kept
// and become the base for the next.
void CSystemManager::NumberAlternativeRepeats() {
  if (m_systems.empty() || !m_systems.front() || !m_systems.front()->GetLeftBarline()) return;
  uint32_t running = m_systems.front()->GetLeftBarline()->GetEndingNumbers();
  for (CSystem* column : m_systems) {
    CBarlineChunk* barline = column ? column->GetRightBarline() : nullptr;
    if (!barline) continue;
    const uint32_t mask = barline->GetEndingNumbers();
    if (barline->GetEndingEnd() && mask != 0) {
      // This barline closes one ending and opens another, so the bit moves up: after ending 1
      // (mask 1) an unread one gets mask 2. Past the eighth bit the count starts again at 1.
      running = running == 0 ? 1 : (running << 1) & 0xff;
      if (running == 0) running = 1;
      if (mask == kUnreadEndings)
        barline->SetEndingNumbersRaw(running);
      else
        running = mask;
    } else {
      // An unread ending that does not follow directly on another is the first of its group.
      if (mask == kUnreadEndings) {
        barline->SetEndingNumbersRaw(1);
        running = 1;
      } else if (mask != 0) {
        running = mask;
      }
      // An ending closed with no new one behind it finishes the group, so the next group counts
      // from 1 again.
      if (barline->GetEndingEnd()) running = 0;
    }
  }
}

// Removes columns that hold signs but no events. The last column is never a candidate, as the next
// one is needed to take the signs over. The column count is read again in each round, so the loop
// keeps within a grid that a merge has changed.
void CSystemManager::MergeCourtesyColumnsUndoable(CUndoTransaction* transaction) {
  for (int32_t c = 0; c + 1 < GetSystemCount(); ++c) {
    CSystem* column = m_systems[size_t(c)];
    if (!column) continue;
    // A column with a repeat measure, or directly behind one, is left as it is.
    if (column->HasRepeatMeasure() || (c > 0 && m_systems[size_t(c - 1)] && m_systems[size_t(c - 1)]->HasRepeatMeasure()))
      continue;
    const std::map<uint32_t, int32_t> tags = TagsOf(*column);
    if (Has(tags, kVert)) continue;
    CBarlineChunk* left = column->GetLeftBarline();
    CBarlineChunk* right = column->GetRightBarline();
    if (Has(tags, kClef)) {
      // A courtesy clef before a repeat: the repeat moves onto the barline before the clef.
      if (right && right->GetKind() == CBarlineChunk::kLeftRepeat && right->MergeColumnsUndoable(transaction, true) &&
          left) {
        int32_t kind = CBarlineChunk::kLeftRepeat;
        switch (left->GetKind()) {
          case CBarlineChunk::kDouble: kind = CBarlineChunk::kDoubleLeftRepeat; break;
          case CBarlineChunk::kFinal: kind = CBarlineChunk::kFinalLeftRepeat; break;
          case CBarlineChunk::kRightRepeat: kind = CBarlineChunk::kDoubleRepeat; break;
          default: break;
        }
        left->SetParamUndoable(transaction, CBarlineChunk::kParamKind, kind);
      }
      // A column with a clef ends here whether it was merged or not; its key and time signatures
      // are not looked at.
      continue;
    }
    if (c == 0 || !left || !right) continue;
    CSystem* next = m_systems[size_t(c + 1)];
    if (!next) continue;
    const bool keys = Has(tags, kKey), times = Has(tags, kTime);
    if (!keys && !times) {
      // An empty column is merged only when the next one holds a key signature; otherwise it
      // stays.
      if (!Has(TagsOf(*next), kKey)) continue;
      next->ReapplyKeySignaturesUndoable(transaction);
      column->ReapplyKeySignaturesUndoable(transaction);
    } else {
      if (keys) {
        next->ReapplyKeySignaturesUndoable(transaction);
        column->ReapplyKeySignaturesUndoable(transaction);
      }
      if (times) {
        next->ReapplyTimeSignatureUndoable(transaction);
        column->ReapplyTimeSignatureUndoable(transaction);
      }
    }
    // The kind is copied before the merge, while the left barline can still be read, so the
    // barline that remains looks like the one before the courtesy signs.
    right->SetParamUndoable(transaction, CBarlineChunk::kParamKind, left->GetKind());
    left->MergeColumnsUndoable(transaction, true);
  }
}

void CSystemManager::MergeNeighbouringOssiaStaves() {
  // Written as i + 1 < size because size - 1 would wrap around for a grid without staves.
  for (size_t i = 0; i + 1 < m_staves.size(); ++i)
    if (m_staves[i] && m_staves[i + 1] && m_staves[i]->IsOssia() && m_staves[i + 1]->IsOssia())
      m_staves[i]->MoveContentTo(m_staves[i + 1]);
}

// Runs the steps for one grid in a fixed order: staves are loaded and converted, columns refreshed
// and merged, endings numbered, signatures and clefs settled, then stems, lyrics and times.
// Spanning marks are updated after each group of steps that changes the content they belong to.
void CSystemManager::FinishRecognizedGrid(CUndoTransaction* transaction, const IRecognizedTextCorrector* corrector,
                                          CProgressJob* progress) {
  IPropertiesOwner* settings = cant::GetAppProperties();
  const bool fourLinesArePercussion = settings && settings->GetBool(kSettingFourLinesArePercussion);
  // Walks a copy of the list, so the loop stays valid even if a conversion changes m_staves.
  for (CStaff* staff : std::vector<CStaff*>(m_staves)) {
    if (!staff) continue;
    staff->FinishLoad();
    ConvertStaffByLineCounts(*staff, transaction, progress, fourLinesArePercussion);
  }
  IStaffServices* services = GetStaffServices();
  const auto updateMarks = [&] {
    if (services)
      for (CStaff* staff : m_staves)
        if (staff) services->UpdateSpanningMarks(*staff);
  };
  const auto relayoutFirstColumn = [&] {
    if (CSystem* first = GetFirstSystem())
      for (CMeasure* measure : first->GetMeasures())
        if (measure && measure->IsShown()) measure->RelayoutVerticals(transaction, false, false);
  };
  updateMarks();
  for (CSystem* column : std::vector<CSystem*>(m_systems))
    if (column) column->RefreshUndoable(transaction);
  MergeCourtesyColumnsUndoable(transaction);
  // Comes after the merge, so that endings are counted over the columns and barlines that remain.
  NumberAlternativeRepeats();
  updateMarks();
  for (CStaff* staff : m_staves)
    if (staff) staff->RemoveDuplicateKeySignatures(transaction);
  PropagateTimeSignatures();
  UpdateAllClefChains();
  relayoutFirstColumn();
  if (progress) progress->BeginSteps(static_cast<int>(m_staves.size()));
  for (CStaff* staff : m_staves) {
    if (staff) {
      staff->FinishRecognizedStemsUndoable(transaction);
      staff->RefreshTrillsAndTuplets();
      ReflowLyrics(*staff, corrector);
    }
    // Stands outside the test for null, so the number of steps matches the one announced to
    // BeginSteps.
    if (progress) progress->Step();
  }
  if (progress) progress->EndSteps();
  updateMarks();
  RefreshPedalMarks();
  ComputeVerticalTimes();
  relayoutFirstColumn();
  MatchTablatureStaves();
}

// Finishes the part's grid, then gives its staves templates or names, all in one transaction. A
// part without a grid is left alone and reports no step.
void CPart::FinishRecognizedPart(const IRecognizedTextCorrector* corrector, CProgressJob* progress) {
  CSystemManager* grid = GetSystemManager();
  if (!grid) return;
  CScore* score = GetScore();
  CUndoTransaction transaction(nullptr, nullptr, score ? score->GetIdCounter() : nullptr);
  transaction.Begin(0);
  grid->FinishRecognizedGrid(&transaction, corrector, progress);

  std::vector<CStaff*> real;
  for (CStaff* staff : grid->GetStaves())
    if (staff && !staff->IsOssia()) real.push_back(staff);
  // The templates are the application's preferences (their defaults without a settings store).
  IPropertiesOwner* settings = cant::GetAppProperties();
  // One to four real staves get templates: three staves take the third row, with 21, 0 and 1 as
  // defaults. Five or more get names instead, such as "Part 1" with the short form "Prt1". Ossia
  // staves are counted in neither case.
  if (!real.empty() && real.size() <= kTemplates.size()) {
    const std::vector<TemplateSetting>& row = kTemplates[real.size() - 1];
    for (size_t i = 0; i < real.size(); ++i) {
      const int32_t index = settings ? settings->GetPrefInt(row[i].id) : row[i].fallback;
      real[i]->ApplyTemplateUndoable(&transaction, index);
    }
    if (real.size() >= 2) SetUpGrandStavesUndoable(&transaction);
  } else {
    for (size_t i = 0; i < real.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      real[i]->SetNamesUndoable(&transaction, "Part " + n, "Prt" + n);
    }
  }
  grid->MergeNeighbouringOssiaStaves();
  // Rests read on the middle line of a bar of several voices stand off it, out of the way of
  // the other voices.
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c)
    if (CSystem* column = grid->GetSystem(c))
      for (CMeasure* measure : column->GetMeasures())
        if (measure) score_tree::PlaceRestsOfVoicesUndoable(*measure, &transaction);
  // Runs after the templates and names above because it replaces them for tablature staves: names
  // are emptied, and the first measure's line count picks the template. Anything but six lines, or
  // no first measure, gives the bass.
  for (CStaff* staff : real) {
    if (!staff->IsTablatureStaff()) continue;
    CMeasure* first = staff->GetMeasureAt(0);
    staff->SetNamesUndoable(&transaction, std::string(), std::string());
    staff->ApplyTemplateUndoable(&transaction, first && first->GetLineCount() == 6 ? kTemplateSixStringGuitar
                                                                                     : kTemplateFourStringBass);
  }
  transaction.End();
  if (progress) progress->Step();
}

void CScore::RefreshPageLines(CUndoTransaction* transaction) {
  for (CPart* part : m_parts)
    if (part) part->RefreshPageLines(transaction);
}

// Finishes the parts one by one, each in its own transaction, and then the score as a whole. Times
// and pages are computed between the two, outside these transactions, so the last passes work on
// the finished parts and the new pages.
void CScore::FinishRecognizedScore(CProgressJob* progress, const IRecognizedTextCorrector* corrector) {

  for (CPart* part : std::vector<CPart*>(m_parts))
    if (part) part->FinishRecognizedPart(corrector, progress);
  ComputeVerticalTimes();
  Repaginate(nullptr);
  CUndoTransaction transaction(nullptr, nullptr, GetIdCounter());
  transaction.Begin(0);
  RefreshPageLines(&transaction);
  RemoveRedundantClefs(&transaction);
  FillLeadingMeasureParams(&transaction);
  ApplyCutTimeDefaultTempo(&transaction);
  // The chord symbols of a part stand on one line.
  AlignPlacements(&transaction, ruz::MakeTag("guch"), false);
  transaction.End();
}
