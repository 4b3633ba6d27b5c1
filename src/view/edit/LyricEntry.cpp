// Lyric entry: the in-place editor on one verse of a vertical event, the keys that move it
// between verses and events, and the separators that store a syllable and go on.
#include <algorithm>

#include "render/PageLayout.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/LyricSyllable.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "undo/UndoTransaction.h"
#include "view/ScoreEditEngine.h"
#include "view/TextEditor.h"
#include "view/PaletteModes.h"
#include "view/palettes/PaletteManager.h"
#include "view/edit/EditKeys.h"
#include "view/edit/EditSteps.h"

namespace {

// Verse lines below the staff, in document pixels at zoom 1.
constexpr int32_t kVerseSpacing = 14;
// The text style of lyrics: the editor centres its text on its anchor in it.
constexpr int kLyricStyle = 1;

CMeasure* MeasureOfEvent(const CVerticalEventChunk* event) {
  return event ? dynamic_cast<CMeasure*>(event->GetMeasure()) : nullptr;
}

std::string EditedText(const CTextEditor& editor) {
  const std::vector<std::string> lines = editor.GetLines();
  return lines.empty() ? std::string() : lines.front();
}

// The next (previous) event of the staff a syllable is sung on: grace notes and events that
// hold only rests are passed by.
CVerticalEventChunk* SungEventAfter(const CVerticalEventChunk* event, bool previous) {
  CVerticalEventChunk* other = previous ? event->GetPrevEvent(false, true) : event->GetNextEvent(false, true);
  while (other && other->CountNotes() == 0)
    other = previous ? other->GetPrevEvent(false, true) : other->GetNextEvent(false, true);
  return other;
}

}  // namespace

bool CScoreEditEngine::IsLyricKind(int kind) { return kind >= kTextLyricFirst && kind <= kTextLyricLast; }

bool CScoreEditEngine::OpenLyricEditor(CVerticalEventChunk* event, int32_t verse, bool caretAtEnd) {
  CMeasure* measure = MeasureOfEvent(event);
  if (!measure || verse < 0 || verse > kTextLyricLast - kTextLyricFirst) return false;
  // The editor stands over the syllable where the row draws it: centred on it, its text on
  // the verse's line.
  int32_t x = 0;
  int32_t y = 0;
  CStaffLayout* row = FindRowOf(measure);
  // A row paginated anew (the bar was just re-spaced for a syllable) has its hits made now,
  // so that the editor stands where the row will draw the syllable.
  if (row && !row->AreHitsBuilt()) row->BuildHitRects(false);
  const CRect box = row ? row->GetLyricBox(m_painter, event, verse) : CRect{};
  if (box.bottom > box.top) {
    x = (box.left + box.right) / 2;
    y = box.top;
  } else {
    // Not drawn yet: under the bar at the event's place.
    const CRect bar = GetMeasureRect(measure);
    const CSystem* column = measure->GetSystem();
    x = bar.left;
    if (column && column->GetContentWidth() > 0)
      x += static_cast<int32_t>((column->GetLeadingSpace() +
                                 int64_t(column->GetContentWidth()) * event->GetPosition() / 32768) *
                                m_zoom / 100);
    y = bar.bottom + static_cast<int32_t>((verse + 1) * kVerseSpacing * m_zoom);
  }
  m_textEditor = std::make_unique<CTextEditor>(x, y, m_zoom * 100.0, this, nullptr);
  const CLyricSyllable syllable = event->GetLyric(verse);
  const std::string text = syllable.GetText();
  m_textEditor->SetLines({text});
  m_textEditor->SetStyle(kLyricStyle);
  m_textEditor->SetSeparator(syllable.GetSeparator());
  m_textEditor->SetCaret(caretAtEnd ? CTextEditor::CharCount(text) : 0, 0);
  m_textKind = kTextLyricFirst + verse;
  m_lyricEvent = event;
  // The score leaves the edited syllable to the editor.
  event->SetEditedVerse(verse);
  m_caretOn = true;
  if (m_host) m_host->InvalidateAll();
  return true;
}

bool CScoreEditEngine::StoreLyric(char separator) {
  if (!m_textEditor || !m_lyricEvent || !IsLyricKind(m_textKind) || !m_transaction) return false;
  const int32_t verse = m_textKind - kTextLyricFirst;
  const std::string text = EditedText(*m_textEditor);
  const CLyricSyllable before = m_lyricEvent->GetLyric(verse);
  if (text == before.GetText() && (!separator || separator == before.GetSeparator())) return false;
  m_lyricEvent->SetLyricTextUndoable(m_transaction, verse, text, separator ? separator : before.GetSeparator());
  // The bar makes room for its syllables (and takes back what a shorter one left).
  CMeasure* measure = MeasureOfEvent(m_lyricEvent);
  CSystem* column = measure ? measure->GetSystem() : nullptr;
  if (!column || !(g_paletteManager.GetModeFlags() & palette_mode::kAutoSpacing)) return false;
  column->RecomputeLayout(m_transaction);
  return true;
}

void CScoreEditEngine::CloseLyricEditor() {
  if (m_lyricEvent) m_lyricEvent->SetEditedVerse(-1);
  m_textEditor.reset();
  m_textOpenedBy = nullptr;
  m_lyricEvent = nullptr;
  m_textKind = 0;
  m_caretOn = false;
  if (m_host) m_host->InvalidateAll();
}

void CScoreEditEngine::EndLyricStep() {
  m_transaction->End();
  // The song holds the syllables as lyric events: the MIDI views beside the score read them
  // now, not at the next edit that happens to update them.
  if (m_transaction->GetNesting() == 0 && m_host) m_host->SongChanged();
}

bool CScoreEditEngine::LyricKeyDown(int key, uint32_t flags) {
  const int32_t verse = m_textKind - kTextLyricFirst;
  CVerticalEventChunk* event = m_lyricEvent;
  const int caret = m_textEditor->GetCaretColumn();
  const int length = static_cast<int>(EditedText(*m_textEditor).size());
  switch (key) {
    case edit_keys::kUp:
    case edit_keys::kDown: {
      const int32_t next = verse + (key == edit_keys::kUp ? -1 : 1);
      if (next < 0 || next > kTextLyricLast - kTextLyricFirst) return true;
      m_transaction->Begin(edit_steps::kSetLyric);
      const bool respaced = StoreLyric(0);
      EndLyricStep();
      CloseLyricEditor();
      if (respaced) RepaginatePart();
      OpenLyricEditor(event, next, false);
      return true;
    }
    case edit_keys::kLeft:
    case edit_keys::kRight: {
      const bool left = key == edit_keys::kLeft;
      if ((left && caret > 0) || (!left && caret < length)) return m_textEditor->KeyDown(key, (flags & kFlagShift) != 0);
      m_transaction->Begin(edit_steps::kSetLyric);
      const bool respaced = StoreLyric(0);
      CloseLyricEditor();
      EndLyricStep();
      if (respaced) RepaginatePart();
      if (CVerticalEventChunk* other = SungEventAfter(event, left))
        OpenLyricEditor(other, verse, left);
      return true;
    }
    case edit_keys::kBack: {
      if (caret > 0) return m_textEditor->KeyDown(key, false);
      m_transaction->Begin(edit_steps::kSetLyric);
      const bool respaced = StoreLyric(0);
      CloseLyricEditor();
      CVerticalEventChunk* previous = SungEventAfter(event, true);
      if (previous) {
        // The syllable before no longer runs on into this one.
        const CLyricSyllable s = previous->GetLyric(verse);
        if (!s.IsEmpty()) previous->SetLyricTextUndoable(m_transaction, verse, s.GetText(), ' ');
      }
      CMeasure* measure = MeasureOfEvent(event);
      CStaffLayout* row = measure ? FindRowOf(measure) : nullptr;
      const bool rowStart = !previous || !row || FindRowOf(MeasureOfEvent(previous)) != row;
      const bool emptyRow = rowStart && row && IsVerseEmptyOnRow(row, verse);
      if (emptyRow)
        for (CVerticalEventChunk* e : EventsOfRow(row))
          if (verse < e->GetVerseCount()) e->DeleteVerseUndoable(m_transaction, verse);
      EndLyricStep();
      if (respaced) RepaginatePart();
      if (!emptyRow && previous) OpenLyricEditor(previous, verse, true);
      return true;
    }
    case edit_keys::kReturn: {
      m_transaction->Begin(edit_steps::kSetLyric);
      const bool respaced = StoreLyric(0);
      EndLyricStep();
      CloseLyricEditor();
      if (respaced) RepaginatePart();
      if (verse < kTextLyricLast - kTextLyricFirst) {
        if (flags & kFlagShift) {
          m_transaction->Begin(edit_steps::kSetLyric);
          if (CStaffLayout* row = FindRowOf(MeasureOfEvent(event)))
            for (CVerticalEventChunk* e : EventsOfRow(row)) e->InsertVerseUndoable(m_transaction, verse);
          EndLyricStep();
        }
        OpenLyricEditor(event, verse + 1, false);
      }
      return true;
    }
    case edit_keys::kPrior:
    case edit_keys::kNext:
    case edit_keys::kEnd:
    case edit_keys::kHome:
    case edit_keys::kDelete: return m_textEditor->KeyDown(key, (flags & kFlagShift) != 0);
    // Every other key is left to come back as a typed character.
    default: return false;
  }
}

bool CScoreEditEngine::LyricChar(char32_t character) {
  const bool separator = character == U'\t' || character == U' ' || character == U'-' || character == U'_';
  if (!separator) return m_textEditor->InsertChar(character, false);
  const int32_t verse = m_textKind - kTextLyricFirst;
  CVerticalEventChunk* event = m_lyricEvent;
  // A hyphen or underscore typed into an empty syllable is its text.
  const bool asText = (character == U'-' || character == U'_') && EditedText(*m_textEditor).empty();
  if (asText) m_textEditor->InsertChar(character, false);
  m_transaction->Begin(edit_steps::kSetLyric);
  const bool respaced = StoreLyric(character == U'\t' ? ' ' : static_cast<char>(character));
  CloseLyricEditor();
  CVerticalEventChunk* next = SungEventAfter(event, false);
  if (next && character == U'_' && !asText) {
    // The extender holds the word over the next event.
    next->SetLyricTextUndoable(m_transaction, verse, "_", ' ');
    next = SungEventAfter(next, false);
  }
  EndLyricStep();
  // The next editor opens where the re-spaced bar draws its syllable.
  if (respaced) RepaginatePart();
  if (next) OpenLyricEditor(next, verse, false);
  return true;
}

CStaffLayout* CScoreEditEngine::FindRowOf(const CMeasure* measure) {
  if (!measure || !m_score) return nullptr;
  for (CPageLayout* page : m_score->GetPages())
    for (int32_t l = 0; page && l < page->GetLineCount(); ++l) {
      CSystemLayout* line = page->GetLine(l);
      for (int32_t r = 0; r < line->GetRowCount(); ++r) {
        CStaffLayout* row = line->GetRow(r);
        const auto& measures = row->GetMeasures();
        if (std::find(measures.begin(), measures.end(), measure) != measures.end()) return row;
      }
    }
  return nullptr;
}

std::vector<CVerticalEventChunk*> CScoreEditEngine::EventsOfRow(const CStaffLayout* row) {
  std::vector<CVerticalEventChunk*> events;
  for (CMeasure* measure : row->GetMeasures())
    for (CMeasureChunk* chunk : measure->GetChunks())
      if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk)) events.push_back(event);
  return events;
}

bool CScoreEditEngine::IsVerseEmptyOnRow(const CStaffLayout* row, int32_t verse) {
  for (const CVerticalEventChunk* e : EventsOfRow(row))
    if (!e->GetLyric(verse).IsEmpty() && !e->GetLyric(verse).GetText().empty()) return false;
  return true;
}
