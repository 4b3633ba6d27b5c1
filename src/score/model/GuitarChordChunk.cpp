/*
 * Implements a chord symbol in a measure: a name built from root, quality, extension, added text
 * and bass, and a fret diagram, both kept in m_data. Edits become operations when the transaction
 * has an open step and the factory supplies one; otherwise they change the chunk or measure
 * directly. MeasureExtent sizes the rectangle that AddHitRects registers, and Draw paints nothing
 * until such a rectangle exists. The matching methods compare the diagram with library chords
 * after moving both down the neck, then take over the name and shape of the chosen one.
 */
#include "score/model/GuitarChordChunk.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "render/GuitarChordDrawer.h"
#include "render/ScorePainter.h"
#include "score/model/ChunkOperations.h"
#include "score/model/GuitarChordSeams.h"
#include "score/model/HitPool.h"
#include "score/model/MarkChunks.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/TextChunk.h"

namespace {

constexpr uint32_t kStepDeleteGuitarChord = 44067;

// strnlen stops at the end of the array, so a field filled to its last byte without a terminator
// is still read within bounds.
template <size_t N>
std::string FieldText(const std::array<char, N>& field) {
  return std::string(field.data(), strnlen(field.data(), N));
}

// The whole string is taken from the stream even when the field keeps just its beginning, so the
// values after it stay aligned.
template <size_t N>
void ReadField(RuzStreamReader& reader, std::array<char, N>& field) {
  field.fill(0);
  SetTextField(field, reader.ReadStdString().c_str());
}

// The frets of a diagram moved down so that its lowest fretted string is on fret 1, and the
// position that moves it to.
std::vector<int32_t> Lowered(const CGuitarChunkData& chord, int32_t& position) {
  // Frets 0 3 5 5 4 3 have 3 as their lowest, so they become 0 1 3 3 2 1 and position grows by 2.
  // Zeros neither count as the lowest nor move. The mask removes the mark, finger and barre bits,
  // which play no part in comparing shapes.
  std::vector<int32_t> frets;
  const int32_t strings = std::min(chord.StringCount(), 16);
  for (int32_t s = 0; s < strings; ++s) frets.push_back(chord.strings[size_t(s)] & 0x0F);
  int32_t lowest = 0;
  for (int32_t f : frets)
    if (f > 0 && (lowest == 0 || f < lowest)) lowest = f;
  if (lowest > 0) {
    position += lowest - 1;
    for (int32_t& f : frets)
      if (f > 0) f -= lowest - 1;
  }
  return frets;
}

}  // namespace

// Returns whether the field changed. The new value is built in a zero-filled array, so comparing
// whole arrays never trips over bytes left behind a shorter text. A null text clears the field.
template <size_t N>
bool SetTextField(std::array<char, N>& field, const char* text) {
  if (!text) {
    if (field[0] == 0) return false;
    field.fill(0);
    return true;
  }
  // One byte is reserved for the terminator and no field keeps more than nine: a field of 4 turns
  // "sus4" into "sus".
  const size_t keep = std::min(std::strlen(text), std::min<size_t>(N, 10) - 1);
  std::array<char, N> value{};
  std::memcpy(value.data(), text, keep);
  if (value == field) return false;
  field = value;
  return true;
}
// The template is defined in this source file, so each array size that other sources use needs its
// instantiation here.
template bool SetTextField<4>(std::array<char, 4>&, const char*);
template bool SetTextField<6>(std::array<char, 6>&, const char*);
template bool SetTextField<10>(std::array<char, 10>&, const char*);

// The low six bits are the letter, 1 for C to 7 for B; 0x40 adds a sharp and 0x80 a flat. So 0x41
// reads "C#" and 0x83 reads "Eb". Other letter values add no letter; the blank at index 0 just
// shifts the table.
void AppendNoteName(std::string& text, uint8_t note) {
  static const char kLetters[] = " CDEFGAB";
  const uint8_t letter = note & 0x3F;
  if (letter > 0 && letter < 8) text += kLetters[letter];
  if (note & 0x40) text += '#';
  if (note & 0x80) text += 'b';
}

// Compares the whole text with case, since "M" and "m" are opposites; anything else, "dim" for
// example, comes back unchanged.
std::string NormalizeChordQuality(const std::string& text, bool longNames) {
  if (text == "maj" || text == "ma" || text == "M") return longNames ? "maj" : "M";
  if (text == "min" || text == "mi" || text == "m") return longNames ? "min" : "m";
  return text;
}

// ---- CGuitarChordChunk -----------------------------------------------------------------------

void CGuitarChordChunk::SetData(const CGuitarChunkData& data) {
  m_data = data;
  // Drawing and hit-testing divide by the grid: a record without one takes the default.
  if (m_data.grid == 0) m_data.grid = CGuitarChunkData::kDefaultGrid;
}

// Mirrors WriteBody field by field; a change in the order of one needs the same change in the
// other.
void CGuitarChordChunk::ReadBody(RuzStreamReader& reader) {
  CMeasureSimplePosChunk::ReadBody(reader);
  CGuitarChunkData data;
  data.root = reader.ReadU8();
  data.bass = reader.ReadU8();
  ReadField(reader, data.quality);
  ReadField(reader, data.extension);
  ReadField(reader, data.added);
  data.grid = reader.ReadU8();
  data.baseFret = reader.ReadU8();
  // The count comes from the grid as the record holds it. SetData puts in the default grid only
  // afterwards, so that default cannot change how many words are taken from the stream.
  const int32_t strings = data.StringCount();
  for (int32_t s = 0; s < strings && !reader.Failed(); ++s) data.strings[size_t(s)] = reader.ReadU16();
  // Records from before this field get 0, which makes GetAppearance follow the score's setting.
  m_appearance = reader.Version() >= kFirstVersionWithAppearance ? reader.ReadU8() : 0;
  SetData(data);
}

void CGuitarChordChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CMeasureSimplePosChunk::WriteBody(writer, selectionOnly);
  writer.WriteU8(m_data.root);
  writer.WriteU8(m_data.bass);
  writer.WriteStdString(FieldText(m_data.quality));
  writer.WriteStdString(FieldText(m_data.extension));
  writer.WriteStdString(FieldText(m_data.added));
  writer.WriteU8(m_data.grid);
  writer.WriteU8(m_data.baseFret);
  // The number of words is not written: the reader derives it from the grid, which must therefore
  // come first.
  for (int32_t s = 0; s < m_data.StringCount(); ++s) writer.WriteU16(m_data.strings[size_t(s)]);
  writer.WriteU8(static_cast<uint8_t>(m_appearance));
}

bool CGuitarChordChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  using namespace mark_filter;
  return Matches(kM | kA | kB | kC | kD | kE, toolFlags, toolId, mode, toolId == kToolId);
}

// Gives the left and right edges relative to the chunk's x, and the lower and upper edges in steps
// from its placement. At scale 100, six strings and the diagram alone, k is about 28.35: the width
// is 3061, the margin 510 and toLeft -1275, so the edges are -1785 and 1786 and x lies in the
// middle.
CGuitarChordChunk::Extent CGuitarChordChunk::MeasureExtent(int32_t space) const {
  IPropertiesOwner* settings = GetProperties();
  int32_t scale = settings ? settings->GetPrefInt(kSettingScale) : 100;
  if (scale <= 0) scale = 100;
  int32_t fontPercent = settings ? settings->GetPrefInt(kSettingFontSize) : 100;
  if (fontPercent <= 0) fontPercent = 100;
  // Without counts in the data a diagram of six strings and five frets is assumed, so the symbol
  // still has an area that can be hit.
  const int32_t strings = m_data.StringCount() > 0 ? m_data.StringCount() : 6;
  const int32_t frets = m_data.FretCount() > 0 ? m_data.FretCount() : 5;
  const int32_t baseFret = m_data.baseFret & 0x0F;
  const int32_t appearance = GetAppearance();
  const int32_t nameLength = Utf8CharCount(GetChordNameDefault());  // "°", "ø" are one each
  // The layout's units per point of the diagram, and the name font's height in points.
  constexpr double kPointsPerCm = 28.346456692913385;
  const double k = kPointsPerCm * scale / 100.0;
  const double h = std::ceil(std::fabs(-10.0 * fontPercent / 100.0));
  // Heights are divided by half a staff space to become steps; the lower bound of 1 prevents a
  // division by zero for a tiny space.
  const int32_t halfSpace = std::max(space / 2, 1);

  int32_t width = static_cast<int32_t>(strings * 18 * k);
  const auto span = static_cast<int32_t>((strings * 18 - 18) * k);
  const int32_t toLeft = -static_cast<int32_t>((strings * 18 - 18) * k / 2);
  int32_t left = 0, right = 0, height = 0;
  if (appearance != 2) {
    // The frame, with the fret label at its right; the name above it may be wider.
    if (baseFret > 1) width += 40;
    if (baseFret > 9) width += 20;
    const int32_t name = appearance == 0 ? nameLength * static_cast<int32_t>(h * 1.9) : 0;
    left = std::max(static_cast<int32_t>(18 * k), name / 2 - span / 2);
    right = std::max(width, name / 2 + width / 2);
    // The added step makes up for truncation: five frets at scale 100 are about 2834 units, which
    // with a half space of 250 gives 11 and then 12 steps.
    height = static_cast<int32_t>(frets * 20 * k / halfSpace) + 1;
    if (appearance == 0) height += static_cast<int32_t>(h * 3.7 / halfSpace);
  } else {
    // The name alone, at full size.
    const double letter = std::ceil(h) * 1.9 * kPointsPerCm;
    const auto half = static_cast<int32_t>(nameLength * letter / 2);
    // Half the span cancels against toLeft in the returned edge, which leaves half the name plus
    // 20 to the left of x.
    left = half - span / 2 + 20;
    right = half + width / 2;
    height = static_cast<int32_t>(std::ceil(h) * 2.7 / halfSpace);
  }
  return {toLeft - left, toLeft + right, -GetExtentBelow(), GetExtentAbove() + height};
}

void CGuitarChordChunk::AddHitRects(CHitPool& pool, int32_t xOffset, int32_t space, std::vector<int32_t>& list,
                                    int32_t) {
  const Extent extent = MeasureExtent(space);
  const int32_t x = GetX() + xOffset;
  const auto placement = static_cast<int32_t>(GetPlacement());
  const int32_t index = pool.NewRect();
  // Placement words have 256 units to a step, so an extent of 12 steps becomes 3072 before it is
  // added.
  pool.Get(index)->Set(this, x + extent.left, placement + extent.low * 256, x + extent.right,
                       placement + extent.high * 256, x);
  list.push_back(index);
}

bool CGuitarChordChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  // The step has to be open before HasOpenStep is asked below, or the deletion would bypass undo.
  if (transaction) transaction->Begin(kStepDeleteGuitarChord);
  bool result = true;
  IGuitarChordOperationFactory* factory = GetGuitarChordOperationFactory();
  std::unique_ptr<COperation> deletion;
  // Created before the chord is emptied, so when the factory supplies nothing the direct removal
  // starts from an unchanged chunk.
  if (score_model::HasOpenStep(transaction) && factory && GetMeasure()) deletion = factory->GuitarChordDel(*this);
  if (deletion) {
    // The deletion records an empty chord at placement 0: undoing it brings back the record,
    // the placement and the visibility.
    ChangeDataUndoable(transaction, CGuitarChunkData{}, 0);
    ChangePlacementUndoable(transaction, 0);
    SetHiddenUndoable(transaction, false);
    result = transaction->Add(std::move(deletion));
  } else if (IChunkMeasure* measure = GetMeasure()) {
    DetachFromMeasure(measure, true, nullptr);  // deletes this chunk
  }
  // The chunk may be gone by now, so from here on only locals and the transaction may be used.
  if (transaction) transaction->End();
  return result;
}

CMeasureChunk* CGuitarChordChunk::CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap*,
                                         int32_t, int32_t positionShift) {
  CGuitarChordChunk* copy = InsertGuitarChordUndoable(transaction, target, GetPosition() + positionShift);
  if (!copy) return nullptr;
  // Passes the stored appearance, not the result of GetAppearance, so a copy of a symbol that
  // follows the score's setting keeps following it.
  copy->ChangeDataUndoable(transaction, m_data, m_appearance);
  if (score_model::HasOpenStep(transaction)) copy->ChangePlacementUndoable(transaction, GetPlacement());
  else copy->SetPlacementRaw(GetPlacement());
  return copy;
}

// Once the factory supplies an operation, the fields are left for it to change; the direct path
// goes through SetData, so an empty record receives the default grid.
void CGuitarChordChunk::ChangeDataUndoable(CUndoTransaction* transaction, const CGuitarChunkData& data,
                                           int32_t appearance) {
  IGuitarChordOperationFactory* factory = GetGuitarChordOperationFactory();
  if (score_model::HasOpenStep(transaction) && factory && GetMeasure())
    if (std::unique_ptr<COperation> op = factory->GuitarChordChange(*this, data, appearance)) {
      transaction->Add(std::move(op));
      return;
    }
  SetData(data);
  m_appearance = appearance;
}

CGuitarChordChunk* InsertGuitarChordUndoable(CUndoTransaction* transaction, IChunkMeasure* measure, int32_t position) {
  if (!measure) return nullptr;
  // The id is fixed before the insertion because the operation returns no chunk: the new one is
  // found afterwards by searching the measure's guitar chords for this id.
  const uint32_t id = score_model::NewChunkId(transaction, measure);
  IGuitarChordOperationFactory* factory = GetGuitarChordOperationFactory();
  if (score_model::HasOpenStep(transaction) && factory) {
    std::unique_ptr<COperation> op = factory->GuitarChordIns(*measure, id, position);
    if (op) {
      if (!transaction->Add(std::move(op))) return nullptr;
      for (CMeasureChunk* c = measure->FindNextChunk(nullptr, CGuitarChordChunk::kTag); c; c = measure->FindNextChunk(c, CGuitarChordChunk::kTag))
        if (c->GetObjectId() == id) return dynamic_cast<CGuitarChordChunk*>(c);
      return nullptr;
    }
  }
  return dynamic_cast<CGuitarChordChunk*>(DoCreateMeasureChunk(measure, CGuitarChordChunk::kTag, position, id, 0));
}

void CGuitarChordChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  // The rectangle passed in is just checked for null; the horizontal place comes from the chunk's
  // first hit rectangle, so AddHitRects has to run first.
  if (!rect || !GetFirstHitRect()) return;
  IPropertiesOwner* settings = GetProperties();
  int32_t size = settings ? settings->GetPrefInt(kSettingScale) : 100;
  if (size <= 0) size = 100;
  cant::render::GuitarChordShape shape;
  shape.grid = m_data.grid;
  shape.baseFret = m_data.baseFret;
  shape.strings = m_data.strings;
  cant::render::TextFontSpec font;
  font.family = "Liberation Sans";
  cant::render::CGuitarChordChunkDrawer drawer(shape, GetChordNameDefault(), font, 0);
  painter.BeginObject(flags | (IsSelected() ? 1 : 0), GetVoice(), 0);
  painter.DrawGuitarChord(GetFirstHitRect()->value, static_cast<int32_t>(GetPlacement()), size, drawer, flags,
                          GetAppearance());
  painter.EndObject(1);
}

// Outside a measure the settings come from m_properties. Callers test the result for null and then
// use their defaults.
IPropertiesOwner* CGuitarChordChunk::GetProperties() const {
  if (GetMeasure()) return CMeasureSimplePosChunk::GetProperties();
  return m_properties;
}

int32_t CGuitarChordChunk::SetScale(int32_t percent) {
  m_scale = std::clamp(percent, 1, 100);
  const IPropertiesOwner* settings = GetProperties();
  return settings ? settings->GetPrefInt(kSettingScale) : 0;
}

int32_t CGuitarChordChunk::GetAppearance() const {
  // The chunk's own choice is stored one higher, since 0 means to follow the score: 1 shows name
  // and diagram, 2 the diagram alone, 3 the name alone.
  if (m_appearance != 0) {
    // A value the file holds beyond the three appearances shows both.
    const int32_t own = m_appearance - 1;
    return own >= 0 && own <= 2 ? own : 0;
  }
  IPropertiesOwner* settings = GetProperties();
  const int32_t appearance = settings ? settings->GetPrefInt(kSettingAppearance) : 0;
  // The score's choice may also be none at all (3): the symbols keep their place unseen.
  return appearance >= 0 && appearance <= 3 ? appearance : 0;
}

// Root 0x06, quality "min", extension "7" and bass 0x05 give "Am7/G", or "Amin7/G" with long
// names. A bass of 0 leaves out the slash.
std::string CGuitarChordChunk::GetChordName(bool longNames) const {
  std::string text;
  AppendNoteName(text, m_data.root);
  text += NormalizeChordQuality(FieldText(m_data.quality), longNames);
  text += FieldText(m_data.extension);
  text += FieldText(m_data.added);
  if (m_data.bass != 0) {
    text += '/';
    AppendNoteName(text, m_data.bass);
  }
  return text;
}

std::string CGuitarChordChunk::GetChordNameDefault() const {
  IPropertiesOwner* settings = GetProperties();
  return GetChordName(settings && settings->GetPrefBool(kSettingLongNames));
}

bool CGuitarChordChunk::SetNameParts(uint8_t root, uint8_t bass, const char* quality, const char* extension,
                                     const char* added) {
  bool changed = m_data.root != root || m_data.bass != bass;
  m_data.root = root;
  m_data.bass = bass;
  // The long form is stored, so "M" and "maj" leave the same data and count as no change;
  // GetChordName shortens it again where needed.
  const std::string normal = quality ? NormalizeChordQuality(quality, true) : std::string();
  // The operator |= runs each call; a short-circuiting || would leave the later fields unset after
  // the first change.
  changed |= SetTextField(m_data.quality, quality ? normal.c_str() : nullptr);
  changed |= SetTextField(m_data.extension, extension);
  changed |= SetTextField(m_data.added, added);
  return changed;
}

// Goes back to a plain C without a bass; quality, extension and added text stay, and the result
// covers root and bass only.
bool CGuitarChordChunk::ResetName() {
  const bool changed = m_data.root != 1 || m_data.bass != 0;
  m_data.root = 1;
  m_data.bass = 0;
  return changed;
}

void CGuitarChordChunk::ResetGrid() {
  m_data.strings.fill(0);
  m_data.grid = CGuitarChunkData::kDefaultGrid;
  m_data.baseFret = 1;
}

// Unlike ResetGrid this leaves grid 0, the mark of a record without a diagram; handing such data
// to SetData brings the default grid back.
void CGuitarChordChunk::ClearGrid() {
  m_data.strings.fill(0);
  m_data.grid = 0;
  m_data.baseFret = 0;
}

namespace {
// A negative last index counts as 0, so std::clamp never gets an upper bound below its lower one:
// with last 5, 7 becomes 5; with last -1, 3 becomes 0.
int32_t ClampIndex(int32_t value, int32_t last) { return value < 0 || value > last ? std::clamp(value, 0, std::max(last, 0)) : value; }
}  // namespace

void CGuitarChordChunk::ClearString(int32_t string) {
  m_data.strings[size_t(ClampIndex(string, m_data.StringCount() - 2))] = 0;
}

// A string's word has the fret in its low four bits, marks in 0x30, the finger flag in 0x80, the
// finger in bits 8 to 11 and a barre's end string in the top four. Fret 3 with mark 0x10 turns
// 0x5281 into 0x5293: finger and barre survive.
void CGuitarChordChunk::SetStringFret(int32_t string, int32_t fret, int32_t marks) {
  uint16_t& entry = m_data.strings[size_t(ClampIndex(string, m_data.StringCount() - 1))];
  entry = static_cast<uint16_t>((marks & 0x30) | (entry & 0xFF80) | ClampIndex(fret, m_data.FretCount() - 1));
}

void CGuitarChordChunk::SetFingerNumber(int32_t string, int32_t finger) {
  uint16_t& entry = m_data.strings[size_t(ClampIndex(string, m_data.StringCount() - 2))];
  // Only the low seven bits are kept, so finger 2 turns 0x0003 into 0x0283 and a barre on this
  // string is dropped; call SetBarre after this, not before.
  entry = static_cast<uint16_t>((ClampIndex(finger, m_data.FretCount() - 1) << 8) | (entry & 0x7F) | 0x80);
}

// The barre is stored on its first string alone: from 0 to 5 turns 0x0001 into 0x5001. The start
// stops one string short of the last because the end must lie higher; otherwise an existing barre
// is just removed.
void CGuitarChordChunk::SetBarre(int32_t from, int32_t to) {
  from = ClampIndex(from, m_data.StringCount() - 2);
  to = ClampIndex(to, m_data.StringCount() - 1);
  uint16_t& entry = m_data.strings[size_t(from)];
  entry = static_cast<uint16_t>(entry & 0x0FFF);
  if (from < to) entry = static_cast<uint16_t>(entry | (to << 12));
}

void CGuitarChordChunk::ClearFingerMarks() {
  // Below 0x1000 there is no barre. Such a word loses flag and finger, 0x0283 becoming 0x0003,
  // while 0x5283 stays as it is.
  for (uint16_t& entry : m_data.strings)
    if ((entry & 0x80) && entry < 0x1000) entry &= 0x7F;
}

// Returns the mark bits and hands the fret back through the reference; a string outside the grid
// or the 16 entries gives 0 for both.
int32_t CGuitarChordChunk::GetStringFret(int32_t string, int32_t& fret) const {
  if (string < 0 || string >= m_data.StringCount() || string >= 16) {
    fret = 0;
    return 0;
  }
  const uint16_t entry = m_data.strings[size_t(string)];
  fret = entry & 0x0F;
  return entry & 0x30;
}

// Compares the shapes after both are lowered to fret 1. The library position starts at its base
// fret, the own one at 0: a library chord at base fret 1 with lowest fret 1 has position 1 and is
// refused for a diagram whose lowest fret is 3, which has 2.
bool CGuitarChordChunk::ShapeMatches(const CGuitarChunkData& library) const {
  if (library.StringCount() != m_data.StringCount()) return false;
  int32_t libraryPosition = library.baseFret & 0x0F;
  int32_t ownPosition = 0;
  const std::vector<int32_t> theirs = Lowered(library, libraryPosition);
  const std::vector<int32_t> mine = Lowered(m_data, ownPosition);
  if (libraryPosition < ownPosition) return false;
  return theirs == mine;
}

// The grid is not copied; both callers pass only chords that ShapeMatches accepted, so the string
// counts agree already.
void CGuitarChordChunk::CopyNameAndShape(const CGuitarChunkData& from) {
  m_data.root = from.root;
  m_data.bass = from.bass;
  m_data.quality = from.quality;
  m_data.extension = from.extension;
  m_data.added = from.added;
  m_data.baseFret = from.baseFret;
  m_data.strings = from.strings;
}

bool CGuitarChordChunk::NameFromLibrary(const IGuitarChordLibrary& library, bool preferSharps, bool preferFlats) {
  bool plainCopied = false;
  CGuitarChunkData chord;
  for (int32_t i = 0; i < library.GetChordCount(); ++i) {
    if (!library.GetChord(i, chord) || !ShapeMatches(chord)) continue;
    const bool flat = (chord.root & 0x80) != 0;
    const bool sharp = (chord.root & 0x40) != 0;
    // Matches replace each other until one without a flat is found; after that only a preferred
    // spelling does. With flats preferred, A# (0x46) is copied first and a later Bb (0x87)
    // replaces it and ends the search.
    if (!plainCopied || (preferFlats && flat) || (preferSharps && sharp)) CopyNameAndShape(chord);
    if (!flat) plainCopied = true;
    if ((!preferSharps && !preferFlats) || (preferFlats && flat) || (preferSharps && sharp)) return true;
  }
  // False means that no match met the preference or none was found; in the first case a copied
  // chord stays in place.
  return false;
}

// Picks, among the chords of the same shape, the one whose short or long name shares the longest
// beginning with the text. For "Am7" the name "A" scores 1, "Am" 2 and "Am7" 3.
bool CGuitarChordChunk::NameFromText(const IGuitarChordLibrary& library, const std::string& text) {
  size_t best = 0;
  CGuitarChunkData winner, chord;
  for (int32_t i = 0; i < library.GetChordCount(); ++i) {
    if (!library.GetChord(i, chord) || !ShapeMatches(chord)) continue;
    CGuitarChordChunk scratch;
    scratch.SetData(chord);
    for (bool longNames : {false, true}) {
      const std::string name = scratch.GetChordName(longNames);
      // A name no longer than the best score cannot beat it, so the comparison is skipped.
      if (name.size() <= best) continue;
      size_t shared = 0;
      while (shared < name.size() && shared < text.size() && name[shared] == text[shared]) ++shared;
      // Strictly greater, so on equal scores the earlier library chord is kept.
      if (shared > best) {
        best = shared;
        winner = chord;
      }
    }
  }
  // Not even the first character agreed, so the chord keeps its name and shape.
  if (best == 0) return false;
  CopyNameAndShape(winner);
  return true;
}

// ---- Library lookups ------------------------------------------------------------------------

namespace {
// Both stay null until SetLibraryLookups installs them, and the methods that use them then return
// -1.
std::atomic<CGuitarChordChunk::LibraryLookup> g_matchLookup{nullptr};
std::atomic<CGuitarChordChunk::LibraryLookup> g_editLookup{nullptr};
}  // namespace

void CGuitarChordChunk::SetLibraryLookups(LibraryLookup match, LibraryLookup edit) {
  g_matchLookup.store(match);
  g_editLookup.store(edit);
}

int32_t CGuitarChordChunk::MatchLibraryChord(CUndoTransaction* transaction, int32_t mode) {
  // Loaded once into a local, so the null test and the call see the same function even if another
  // thread replaces it in between.
  LibraryLookup lookup = g_matchLookup.load();
  return lookup ? lookup(transaction, *this, mode) : -1;
}

int32_t CGuitarChordChunk::EditInDialog(CUndoTransaction* transaction, int32_t mode) {
  LibraryLookup lookup = g_editLookup.load();
  return lookup ? lookup(transaction, *this, mode) : -1;
}
