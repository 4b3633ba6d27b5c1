/*
 * Stores, lays out, draws and edits two kinds of tempo marking: a metronome mark (note value, dots
 * and number) and a tempo word or free text. Both give their tempo in quarters per minute, so
 * playback can treat them alike, and both pass through shared helpers for tool matching, MIDI
 * refresh and moves from MIDI time. For a metronome mark, layout runs before drawing: AddHitRects
 * finds a height clear of notes and words and keeps it in the hit rectangle, which Draw reads
 * back. Undoable setters offer a chunk operation first and fall back to the direct setter, which
 * refreshes the MIDI event.
 */
#include "score/model/TempoChunks.h"

#include <algorithm>

#include "render/ArticulationStack.h"
#include "render/ScorePainter.h"
#include "base/PropertiesOwner.h"
#include "score/model/ChunkOperations.h"
#include "score/model/DurationChunk.h"
#include "score/model/HitPool.h"
#include "score/model/RestChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/StemChunk.h"
#include "score/model/TextChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/UndoTransaction.h"

namespace {

constexpr uint32_t kStepTempoMarkProperties = 44116;
constexpr uint32_t kStepRemoveTempoMark = 44097;
constexpr uint32_t kStepDeleteSymbol = 44040;

// Shared by all tempo words and not owned here. While it is null, new words start with tempo 0,
// which GetTempo answers with the bar's default.
IPropertiesOwner* g_settings = nullptr;

// One row per kind. The width is counted in staff spaces, since WordBox multiplies it by the
// space, and it need not equal the letter count: "Allegro" takes 6.
struct TempoWord {
  const char* word;
  int32_t tool;
  int32_t width;
  uint32_t setting;
};
// Indexed by kind without a further range check, so lookups clamp the kind or test it first. Rows
// 0 and 1 are the same.
constexpr TempoWord kWords[10] = {{"Lento", 16518, 5, 1053},       {"Lento", 16518, 5, 1053},
                                  {"Largo", 16519, 5, 1054},       {"Adagio", 16520, 6, 1055},
                                  {"Andante", 16521, 7, 1056},     {"Allegro", 16522, 6, 1057},
                                  {"Allegretto", 16523, 8, 1058},  {"Presto", 16524, 5, 1059},
                                  {"Prestissimo", 16525, 10, 1060}, {"a tempo", 16562, 6, 1067}};

// Mode bit 1 accepts regardless of the tool. Flag 0x40 wants tool 0 or one from the caller's set,
// 0x100 and 0x100000 accept any tool, and 0x10 counts only together with 0x10000 and tool 0.
bool TempoToolFilter(uint32_t toolFlags, int32_t toolId, int32_t mode, bool inSet) {
  if (mode & 1) return true;
  if ((toolFlags & 0x40) && (toolId == 0 || inSet)) return true;
  if (toolFlags & 0x100) return true;
  if (toolFlags & 0x100000) return true;
  return (toolFlags & 0x10) && (toolFlags & 0x10000) && toolId == 0;
}

// The chunk's MIDI tempo event takes its tempo and time again (the bridge builds it when the
// bar has a MIDI form).
void RefreshTempoEvent(CMeasureChunk& chunk) {
  // A chunk outside a bar, a bar without a MIDI form or an absent bridge ends this quietly, so
  // setters can call it at any time.
  IChunkMeasure* measure = chunk.GetMeasure();
  CMidiMeasure* midi = measure ? measure->GetMidiMeasure() : nullptr;
  if (IChunkMidiBridge* bridge = midi ? GetChunkMidiBridge() : nullptr) bridge->AttachChunk(chunk, *midi);
}

// Moves a tempo chunk with its MIDI event: into the bar column the MIDI system performs
// (the measure of the chunk's staff there), then to the time's position in that bar, as
// near as its neighbours let it.
void MoveToMidiTime(CMeasureChunk& chunk, CUndoTransaction* transaction, CMidiSystem* system, int32_t time) {
  IChunkMeasure* measure = chunk.GetMeasure();
  if (!measure) return;
  const IMidiPositionResolver* resolver = GetMidiPositionResolver();
  if (resolver && system) {
    // When the performed system has no matching bar, the chunk keeps both its bar and its
    // position. The bar must be settled before the time is converted, because the position is
    // counted within that bar.
    IChunkMeasure* target = resolver->FindMeasureInMidiSystem(*measure, *system);
    if (!target) return;
    if (target != measure) {
      chunk.ChangeMeasureUndoable(transaction, target);
      // Without an open step nothing moved: the chunk stays where it was.
      if (chunk.GetMeasure() != target) return;
      measure = target;
    }
  }
  int32_t p;
  if (resolver) {
    p = resolver->TimeToPosition(*measure, time);
  } else {
    // Without a resolver the time is scaled by the bar's duration: time 480 in a bar of 1920 gives
    // a quarter of kBarEnd. The product is taken in 64 bits so that it cannot overflow before the
    // division.
    const int32_t bar = measure->GetBarDuration();
    if (bar <= 0) return;
    p = static_cast<int32_t>(int64_t(time) * CMeasureChunk::kBarEnd / bar);
  }
  p = std::clamp(p, 0, CMeasureChunk::kBarEnd);
  if (p == chunk.GetPosition()) return;
  // The limit starts at the wanted position and is used when CanSetPosition refuses that position.
  int32_t limit = p;
  const int32_t target = chunk.CanSetPosition(p, &limit) ? p : limit;
  chunk.SetPositionUndoable(transaction, target);
}

}  // namespace

// Values 0 and 4 both mean a quarter, 0x4000 units. Each value below 4 doubles the length and each
// above halves it, so 3 gives 0x8000 and 5 gives 0x2000. Each dot adds half of the previous
// addition: a quarter with two dots is 16384 + 8192 + 4096 = 28672. The clamped ranges keep the
// result above zero, so the converters can divide by it.
int32_t TempoNoteUnits(int32_t value, int32_t dots) {
  value = std::clamp(value, 0, 9);
  dots = std::clamp(dots, 0, 6);
  int32_t base;
  if (value == 0 || value == 4) base = 0x4000;
  else if (value < 4) base = 0x4000 << (4 - value);
  else base = 0x4000 >> (value - 4);
  int32_t result = base;
  for (int32_t k = 1; k <= dots; ++k) result += base >> k;
  return result;
}

// A dotted quarter at 80 gives 80 * 24576 / 16384 = 120 quarters. Fractions are cut off.
int32_t ConvertTempoToQuarters(int32_t value, int32_t dots, int32_t tempo) {
  return static_cast<int32_t>(int64_t(tempo) * TempoNoteUnits(value, dots) / TempoNoteUnits(4, 0));
}

// The inverse, also cut down to a whole number, so a round trip can lose a little: 100 quarters
// become 66 dotted quarters, which read back as 99.
int32_t ConvertTempoFromQuarters(int32_t quarters, int32_t value, int32_t dots) {
  return static_cast<int32_t>(int64_t(quarters) * TempoNoteUnits(4, 0) / TempoNoteUnits(value, dots));
}

// ---- CTempoMarkChunk ------------------------------------------------------------------------------

void CTempoMarkChunk::ReadBody(RuzStreamReader& reader) {
  CMeasureSimplePosChunk::ReadBody(reader);
  // The fields must be read in the order WriteBody writes them. Clamping keeps a value or dot
  // count from the stream within the range the rest of the class works with.
  m_value = std::clamp<int32_t>(reader.ReadU8(), 0, 9);
  m_dots = std::clamp<int32_t>(reader.ReadU8(), 0, 6);
  m_tempo = reader.ReadU16();
  SetHidden(reader.ReadU8() != 0);
  // Older streams lack this byte, and reading it anyway would shift everything after it. Their
  // marks count as shown.
  m_shown = reader.Version() > kLastVersionWithoutShown ? reader.ReadU8() != 0 : true;
}

void CTempoMarkChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CMeasureSimplePosChunk::WriteBody(writer, selectionOnly);
  writer.WriteU8(static_cast<uint8_t>(m_value));
  writer.WriteU8(static_cast<uint8_t>(m_dots));
  // Clamped rather than cast alone: 70000 is stored as 65535, where a bare cast would wrap it to
  // 4464.
  writer.WriteU16(static_cast<uint16_t>(std::clamp(m_tempo, 0, 0xFFFF)));
  writer.WriteU8(IsHidden() ? 1 : 0);
  writer.WriteU8(m_shown ? 1 : 0);
}

namespace {

// These bits of a placement word select what its height is measured from. Two words can be
// compared as heights only when these bits agree, so the code below tests them before taking a
// maximum.
constexpr int32_t kSelectors = 0x2F000000;
constexpr int32_t kOwnStaff = 0x08000000;
constexpr int32_t kClearance = 512;  // one space, in 1/256 steps
constexpr int32_t kMarkHeight = 1536;

// The top of what a voice raises above its staff: its heads, stem end and flag, and the
// articulations and fermata stacked above them.
int32_t VoiceTop(const CDurationChunk& voice) {
  // Voices that are neither staff stems nor rests, and stems without notes, end with this plain
  // top.
  const int32_t top = voice.GetUpperY(false);
  int8_t bytes[cant::render::CScorePainter::kArticulationBytes + 1] = {};
  const int8_t* record = nullptr;
  if (const auto* stem = dynamic_cast<const CStemChunk*>(&voice)) {
    if (stem->GetNotes().empty()) return top;
    const auto& marks = stem->GetArticulations().bytes;
    for (size_t i = 0; i < sizeof bytes && i < marks.size(); ++i) bytes[i] = static_cast<int8_t>(marks[i]);
    // For a rest the record stays null, so only its fermata can add height.
    record = bytes;
  } else if (!dynamic_cast<const CRestChunk*>(&voice)) {
    return top;
  }
  // Stacking works in steps of 256 and starts three steps above the top. An unchanged end step
  // means nothing was stacked, so the plain top counts without those three steps.
  const int32_t from = top / 256 + 3;
  const int32_t end = cant::render::ArticulationsTopStep(from, record, voice.GetFermata());
  return end == from ? top : std::max(top, end * 256);
}

// The box a word above the staff is drawn in: a tempo word or a text block on the mark's own
// staff, x relative to the mark's bar. False for other chunks and for a text not yet measured.
bool WordBox(const CMeasureChunk& chunk, int32_t offset, int32_t space, int32_t* left, int32_t* right, int32_t* low,
             int32_t* high) {
  // The offset is the distance from the mark's bar to the chunk's bar, which makes boxes from
  // later bars comparable with the mark's x.
  const int32_t x = offset + chunk.GetX();
  if (const auto* word = dynamic_cast<const CTempoSymbolChunk*>(&chunk)) {
    const auto placement = static_cast<int32_t>(word->GetPlacement());
    *left = x - space / 2;
    *right = x + word->GetWidth() * space;
    *low = placement - word->GetExtentBelow() * 256;
    *high = placement + word->GetExtentAbove() * 256;
  } else if (const auto* text = dynamic_cast<const CTextChunk*>(&chunk)) {
    if (text->GetWidth() <= 0 || text->GetHeight() <= 0 || space <= 0) return false;
    const CTextChunk::Box box = text->GetDrawnBox(x, space);
    *left = box.left;
    *right = box.right;
    *low = box.low;
    *high = box.high;
  } else {
    return false;
  }
  // The outputs are filled even when the word belongs to another staff, so callers must look at
  // the result first.
  return (*high & kSelectors) == kOwnStaff;
}

// A mark on its own staff stands at least one space above the highest head, stem end, flag
// or mark above them of the events under it, from half a space before its x to eight spaces
// after it: in its own bar, and in the staff's next bar where it reaches past the barline.
// Tempo words and texts in that reach are stepped over too when the mark would meet them.
int32_t PlacementClearOfNotes(const CMeasureChunk& mark, int32_t placement, int32_t x, int32_t space) {
  // A mark placed relative to anything else keeps its height, as the tops found below could not be
  // compared with it.
  if ((placement & kSelectors) != kOwnStaff) return placement;
  const int32_t left = x - space / 2, right = x + 8 * space;
  // Starting from the mark's own placement means it can be raised but never lowered.
  int32_t lowest = placement;
  struct Box {
    int32_t low, high;
  };
  // Words are only collected during the scan, because whether the mark meets them depends on its
  // height after all notes have been counted.
  std::vector<Box> words;
  int32_t offset = 0;
  for (const IChunkMeasure* m = mark.GetMeasure(); m && offset <= right; m = m->GetNextInStaff()) {
    for (const CMeasureChunk* c = m->FindNextChunk(nullptr, 0); c; c = m->FindNextChunk(c, 0)) {
      if (c == &mark) continue;
      if (c->GetTag() == CVerticalEventChunk::kTag) {
        const int32_t at = offset + c->GetX();
        // An event counts by its x alone, while a word further down counts when any part of its
        // box overlaps the reach.
        if (at < left || at > right) continue;
        const auto* event = static_cast<const CVerticalEventChunk*>(c);
        for (int32_t v = 0; v < 4; ++v)
          if (const CDurationChunk* voice = event->GetVoiceChunk(v)) {
            const int32_t top = VoiceTop(*voice);
            if ((top & kSelectors) == kOwnStaff) lowest = std::max(lowest, top + kClearance);
          }
        continue;
      }
      if (c->IsHidden()) continue;
      int32_t wl = 0, wr = 0, low = 0, high = 0;
      if (WordBox(*c, offset, space, &wl, &wr, &low, &high) && wr >= left && wl <= right) words.push_back({low, high});
    }
    const int32_t width = m->GetSystemDisplayWidth();
    // Without a display width the x of the following bar is unknown, so the scan stops here.
    if (width <= 0) break;
    offset += width;
  }
  // Each step up can bring the mark to another word: up until it meets none. The mark only
  // rises, so every word lifts it at most once.
  for (size_t pass = 0; pass <= words.size(); ++pass) {
    bool moved = false;
    for (const Box& w : words)
      if (w.high > lowest - kClearance && w.low < lowest + kMarkHeight) {
        lowest = w.high + kClearance;
        moved = true;
      }
    if (!moved) break;
  }
  return lowest;
}

}  // namespace

// Height and x come from the rectangle, so AddHitRects must have laid out the mark first. Drawing
// from GetPlacement instead would bring back the collisions.
void CTempoMarkChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  if (!rect) return;
  painter.BeginObject(flags, -1, 0);
  // Where the rows placed it: clear of the notes under it (the rectangle's lower edge).
  painter.DrawTempoMark(rect->value, rect->low, m_value, m_dots, m_tempo);
  painter.EndObject(1);
}

// The wrapping step gives the deletion its own name in the undo list. Without a transaction the
// base class deletes directly.
bool CTempoMarkChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  if (transaction) transaction->Begin(kStepRemoveTempoMark);
  const bool result = CMeasureSimplePosChunk::DeleteUndoable(transaction, extra);
  if (transaction) transaction->End();
  return result;
}

bool CTempoMarkChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  return TempoToolFilter(toolFlags, toolId, mode, (toolId >= 16518 && toolId <= 16528) || toolId == 16562);
}

void CTempoMarkChunk::AddHitRects(CHitPool& pool, int32_t xOffset, int32_t space, std::vector<int32_t>& list,
                                  int32_t) {
  // A mark that is not shown gets no rectangle, so it is neither drawn nor hit through one, yet it
  // still has a tempo.
  if (!m_shown) return;
  const int32_t x = GetX() + xOffset;
  // The search works in coordinates of the mark's bar and so takes GetX() without xOffset, whereas
  // the rectangle needs the shifted x.
  const int32_t placement = PlacementClearOfNotes(*this, static_cast<int32_t>(GetPlacement()), GetX(), space);
  const int32_t index = pool.NewRect();
  pool.Get(index)->Set(this, x - space / 2, placement, x + 8 * space, placement + kMarkHeight, x);
  list.push_back(index);
}

int32_t CTempoMarkChunk::GetTempo() const { return ConvertTempoToQuarters(m_value, m_dots, m_tempo); }

// Keeps the note value and dots and changes only the number: 120 quarters on a dotted quarter mark
// are stored as 80.
void CTempoMarkChunk::SetTempoUndoable(CUndoTransaction* transaction, int32_t quarters) {
  ChangeTempoUndoable(transaction, m_value, m_dots, ConvertTempoFromQuarters(quarters, m_value, m_dots));
}

void CTempoMarkChunk::MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t offset) {
  MoveToMidiTime(*this, transaction, system, offset);
}

void CTempoMarkChunk::GetTempoParts(int32_t* value, int32_t* dots, int32_t* tempo) const {
  *value = m_value;
  *dots = m_dots;
  *tempo = m_tempo;
}

// The direct path, without undo. The refresh must come last because the MIDI event takes its tempo
// from these fields. The number is not limited here, only when written.
void CTempoMarkChunk::SetTempo(int32_t value, int32_t dots, int32_t tempo, bool shown) {
  m_value = std::clamp(value, 0, 9);
  m_dots = std::clamp(dots, 0, 6);
  m_tempo = tempo;
  m_shown = shown;
  RefreshTempoEvent(*this);
}

void CTempoMarkChunk::ChangeTempoUndoable(CUndoTransaction* transaction, int32_t value, int32_t dots, int32_t tempo) {
  if (transaction) transaction->Begin(kStepTempoMarkProperties);
  const bool shown = m_shown;
  // When the operation is not taken, the values are set directly. The shown state is passed
  // through unchanged, as the operation carries all four fields.
  if (!score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) {
        return f.TempoMarkData(*this, value, dots, tempo, shown);
      }))
    SetTempo(value, dots, tempo, shown);
  if (transaction) transaction->End();
}

// ---- CTempoSymbolChunk ----------------------------------------------------------------------------

CTempoSymbolChunk::CTempoSymbolChunk(uint32_t id, int32_t kind) : CSimpleMeasureChunk(id, kTag, kDefaultPlacement) {
  // The kind must be set first, since both the default tempo and the width are looked up by it.
  SetKind(ClampKind(kind));
  m_tempo = g_settings ? g_settings->GetInt(DefaultTempoSetting(GetKind())) : 0;
  RecomputeWidth();
}

// The pointer is kept, so the owner must outlive its use here. A change affects words created
// afterwards, not existing ones.
void CTempoSymbolChunk::SetSettingsOwner(IPropertiesOwner* owner) { g_settings = owner; }

uint32_t CTempoSymbolChunk::DefaultTempoSetting(int32_t kind) { return kWords[ClampKind(kind)].setting; }
const char* CTempoSymbolChunk::Word(int32_t kind) { return kWords[ClampKind(kind)].word; }
int32_t CTempoSymbolChunk::WordWidth(int32_t kind) { return kWords[ClampKind(kind)].width; }

void CTempoSymbolChunk::ReadBody(RuzStreamReader& reader) {
  CSimpleMeasureChunk::ReadBody(reader);
  // A kind from the stream is clamped before it is used for table lookups. The width is not stored
  // and is recomputed at the end, once the text is known.
  SetKind(ClampKind(GetKind()));
  m_tempo = reader.ReadU16();
  m_text = reader.ReadStdString();
  SetHidden(reader.ReadU8() != 0);
  RecomputeWidth();
}

void CTempoSymbolChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CSimpleMeasureChunk::WriteBody(writer, selectionOnly);
  writer.WriteU16(static_cast<uint16_t>(std::clamp(m_tempo, 0, 0xFFFF)));
  writer.WriteStdString(m_text);
  writer.WriteU8(IsHidden() ? 1 : 0);
}

void CTempoSymbolChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  // The x comes from the chunk's first rectangle, not from the one passed in, so both must exist.
  CHitRect* first = GetFirstHitRect();
  if (!rect || !first) return;
  painter.BeginObject(flags, GetVoice(), 0);
  const auto word = static_cast<int32_t>(GetPlacement());
  if (m_text.empty()) painter.DrawTempoSymbol(first->left, word, GetKind());
  else painter.DrawTempoSymbolText(first->left, word, m_text);
  painter.EndObject(1);
}

bool CTempoSymbolChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  return CSimpleMeasureChunk::DeleteUndoable(transaction, extra);
}

bool CTempoSymbolChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  return TempoToolFilter(toolFlags, toolId, mode, (toolId >= 16518 && toolId <= 16525) || toolId == 16562);
}

// Kind 0 answers with the Allegro tool, although its table row names another.
int32_t CTempoSymbolChunk::GetToolId() const {
  const int32_t kind = GetKind();
  return kind >= 1 && kind <= 9 ? kWords[kind].tool : 16522;
}

// An empty text returns to the word of the kind and its table width. Otherwise the width is the
// number of characters, not bytes, so accented letters count once.
void CTempoSymbolChunk::SetUncommonName(const std::string& text) {
  m_text = text;
  RecomputeWidth();
}

CMeasureChunk* CTempoSymbolChunk::CopyTo(IChunkMeasure* target, CUndoTransaction* transaction,
                                         CPasteAssociationsMap* pasteMap, int32_t flags, int32_t positionShift) {
  CMeasureChunk* copy = CSimpleMeasureChunk::CopyTo(target, transaction, pasteMap, flags, positionShift);
  // The base copy does not carry the text or tempo over by itself here; both are set directly on
  // the new chunk, without their own undo operations. A null copy skips this. A tempo of 0 is
  // copied as 0, so the copy follows the default of its own bar.
  if (auto* symbol = dynamic_cast<CTempoSymbolChunk*>(copy)) {
    symbol->SetUncommonName(m_text);
    symbol->SetTempo(m_tempo);
  }
  return copy;
}

void CTempoSymbolChunk::RecomputeWidth() { SetWidth(m_text.empty() ? WordWidth(GetKind()) : Utf8CharCount(m_text)); }

// A tempo of 0 means the word has none of its own. The bar's default mark then decides, converted
// to quarters, and a word outside a bar answers 100.
int32_t CTempoSymbolChunk::GetTempo() const {
  if (m_tempo != 0) return m_tempo;
  int32_t value = 4, dots = 0, tempo = 100;
  if (IChunkMeasure* measure = GetMeasure()) measure->GetDefaultTempoMark(value, dots, tempo);
  return ConvertTempoToQuarters(value, dots, tempo);
}

void CTempoSymbolChunk::SetTempoUndoable(CUndoTransaction* transaction, int32_t quarters) {
  ChangeTempoUndoable(transaction, quarters);
}

void CTempoSymbolChunk::MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t offset) {
  MoveToMidiTime(*this, transaction, system, offset);
}

// Opens no named step, unlike the metronome mark. The direct set must not run once the operation
// has been taken.
void CTempoSymbolChunk::ChangeTempoUndoable(CUndoTransaction* transaction, int32_t tempo) {
  if (score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.ChangeTempo(*this, tempo); }))
    return;
  SetTempo(tempo);
}

void CTempoSymbolChunk::SetTempo(int32_t tempo) {
  m_tempo = tempo;
  RefreshTempoEvent(*this);
}
