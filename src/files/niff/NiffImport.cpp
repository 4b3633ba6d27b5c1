/*
 * Builds one part of a score from a NIFF file that m_reader has loaded. Run checks the file's
 * limits, fixes the scale, and sets up instruments, fonts and page margins, which the later steps
 * look up by index. Each system then starts as one wide bar column; the barlines of its first
 * staff split it, and only then are the staves read, because notes and marks find their bar by
 * their x. Ties wait in m_pendingTies until the systems are read, since their second note may come
 * later. Corrections of rests, line marks, layout, keys and clefs come last.
 */
#include "files/niff/NiffImport.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <set>

#include "base/StringTable.h"
#include "files/musicxml/ImportedPart.h"
#include "files/older/LegacyScoreFile.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/TextChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/ArcChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TieChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/MeasureMidiBuilders.h"
#include "score/tree/Part.h"
#include "score/tree/PartTemplatesRecord.h"
#include "score/tree/RestsOfVoices.h"
#include "score/tree/Score.h"
#include "score/tree/ScoreRecords.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"

using niff::Chunk;
using niff::Id;
using niff::Tag;

namespace {

// Dots are counted one "augd" chunk at a time; a seventh chunk leaves the count at 6.
constexpr int32_t kMaxDots = 6;

// Text of white space alone gives an empty string: the first loop runs to the end and the second
// has nothing left to do. The casts are needed because isspace is undefined for negative char
// values, which UTF-8 bytes can be.
std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

bool StartsNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Takes a note name off the front of the text and returns its code: 1 for C to 7 for B, plus 0x40
// for a sharp or 0x80 for a flat. "F#m7" gives 0x44 and leaves "m7"; "Bb" gives 0x87 and leaves
// nothing. Without a note letter the result is 0 and the text stays whole, so the caller can go on
// parsing it.
uint8_t ParseRoot(std::string& text) {
  if (text.empty()) return 0;
  static const char kLetters[] = "CDEFGAB";
  const char* at = std::strchr(kLetters, std::toupper(static_cast<unsigned char>(text[0])));
  // strchr also finds the terminating zero of kLetters, so a text that begins with a zero byte
  // needs the second test.
  if (!at || !*at) return 0;
  uint8_t code = static_cast<uint8_t>(at - kLetters + 1);
  size_t taken = 1;
  if (text.size() > 1 && text[1] == '#') {
    code |= 0x40;
    ++taken;
  } else if (text.size() > 1 && text[1] == 'b') {
    code |= 0x80;
    ++taken;
  }
  text.erase(0, taken);
  return code;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && StartsNoCase(a, b);
}

// Tempo words and the tempo changes of a tempo chunk's text (0: none).
int32_t TempoWordKind(const std::string& text) {
  // The place in the list is the kind, counted from 1: "Lento" is 1 and "a tempo" 9. Inserting a
  // word in the middle would renumber those after it, and the loop's bound of 9 must follow the
  // length. Words are compared whole, so "Allegretto" is not taken for "Allegro".
  static const char* const kWords[] = {"Lento", "Largo", "Adagio", "Andante", "Allegro",
                                       "Allegretto", "Presto", "Prestissimo", "a tempo"};
  for (int32_t i = 0; i < 9; ++i)
    if (EqualsNoCase(text, kWords[i])) return i + 1;
  return 0;
}

int32_t TempoChangeKind(const std::string& text) {
  // Several spellings share a kind. The full stop belongs to the short forms: "rit." is found in
  // either case, while "rit" gives 0.
  static const std::pair<const char*, int32_t> kChanges[] = {
      {"Rit.", 9}, {"Ritenuto", 9}, {"Accel.", 3}, {"Accelerando", 3}, {"Decel.", 4}};
  for (const auto& [word, kind] : kChanges)
    if (EqualsNoCase(text, word)) return kind;
  return 0;
}

}  // namespace

CNiffImport::CNiffImport(CScore* score) : m_score(score) {}
CNiffImport::~CNiffImport() = default;

// ---- helpers named by the file format ------------------------------------------------------

int32_t CNiffImport::NiffBarlineKind(int32_t strokes) {
  // The argument is the sum ImportBarlines builds. The first line adds 2 if thin or 4 if thick,
  // the second 8 or 16, the third 32 or 64; repeat dots before the lines add 1 and dots after them
  // 128. Thin then thick is 2 + 16 = 18, the final barline; with dots before it the sum is 19, a
  // right repeat. Thick, thin and dots give 4 + 8 + 128 = 140, a left repeat. Sums not listed
  // become a single barline.
  switch (strokes) {
    case 2: case 4: return CBarlineChunk::kSingle;
    case 10: case 12: case 20: case 42: return CBarlineChunk::kDouble;
    case 18: return CBarlineChunk::kFinal;
    case 138: case 140: case 148: return CBarlineChunk::kLeftRepeat;
    case 11: case 19: case 21: case 149: return CBarlineChunk::kRightRepeat;
    case 133: case 139: case 179: return CBarlineChunk::kDoubleRepeat;
    default: return CBarlineChunk::kSingle;
  }
}

// Eats the text from the left, so the order of the steps matters: root, quality, extension, then
// what remains up to a slash, then the bass after it. "Bbmaj7/D" gives root 0x87, quality "maj",
// extension "7", an empty rest and bass 2. A text without a root letter keeps root 0 and is still
// searched for the other pieces.
NiffChordName CNiffImport::ParseChordName(std::string text) {
  NiffChordName name;
  text = Trim(text);
  // '@' stands for a flat in these texts; it must become 'b' before ParseRoot looks for one.
  std::replace(text.begin(), text.end(), '@', 'b');
  name.root = ParseRoot(text);
  // Longer words stand before their own beginnings. With "m" first, "maj7" would lose one letter
  // and leave "aj7", and the 7 would not be found as the extension.
  for (const char* quality : {"maj", "ma", "min", "mi", "m", "dim", "aug"})
    if (StartsNoCase(text, quality)) {
      name.quality = text.substr(0, std::strlen(quality));
      text.erase(0, std::strlen(quality));
      break;
    }
  // "sus" itself is the extension and a number after it goes to the rest: "sus4" gives extension
  // "sus" and rest "4".
  if (StartsNoCase(text, "sus")) {
    name.extension = text.substr(0, 3);
    text.erase(0, 3);
  } else {
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    name.extension = text.substr(0, digits);
    text.erase(0, digits);
  }
  // Without a slash find gives npos, and substr then takes the whole remaining text as the rest.
  // Whatever follows the bass note's own letter and sign is dropped.
  const size_t slash = text.find('/');
  name.rest = text.substr(0, slash);
  if (slash != std::string::npos) {
    std::string bass = text.substr(slash + 1);
    name.bass = ParseRoot(bass);
  }
  return name;
}

void CNiffImport::ApplyGridText(ImportedGuitarChord& chord, int32_t strings, const std::string& text) {
  // One character a string, as chord books write them ("x32010"): "x" a string not played,
  // "0" (and "9") an open string, "1" to "8" the fret pressed. A string entry holds 0x20 for
  // a muted string and 0x10 plus the fret (0 open) for a sounding one; other characters leave
  // the entry as it was.
  const int32_t n = std::clamp(strings, 0, 16);
  // The loop ends at the shorter of the two, the strings or the text; strings beyond the text keep
  // their entries. For six strings "x32010" gives 0x20, 0x13, 0x12, 0x10, 0x11, 0x10.
  for (int32_t i = 0; i < n && size_t(i) < text.size(); ++i) {
    const char c = text[size_t(i)];
    uint16_t& entry = chord.strings[size_t(i)];
    if (c == 'x' || c == 'X')
      entry = 0x20;
    else if (c == '0' || c == '9')
      entry = 0x10;
    else if (c >= '1' && c <= '8')
      entry = static_cast<uint16_t>(0x10 | (c - '0'));
  }
}

// Looks at each column with a count above 1 twice: first whether some staff has an event with a
// voice, then, if so, which visible bars have none and need a rest. It has to run after the last
// system is read, because the staff that sets the count may be read before the staff that plays.
void CNiffImport::KeepNotesBesideMultiBarRests(CSystemManager& grid) {
  // A multi-bar rest counts the bars of its whole bar column: every staff rests there. A
  // file may write one on a staff while another staff plays in that bar; the notes are kept
  // and the bar is one bar, the resting staff's rest a whole-bar rest.
  for (int32_t c = 0; c < grid.GetSystemCount(); ++c) {
    CSystem* column = grid.GetSystem(c);
    if (!column || column->GetMultiRestCount() <= 1) continue;
    bool plays = false;
    for (CMeasure* measure : column->GetMeasures()) {
      if (!measure) continue;
      std::vector<CVerticalEventChunk*> events;
      measure->CollectVerticalEvents(events);
      for (CVerticalEventChunk* event : events) plays = plays || event->HasAnyVoice();
    }
    // When no staff plays, the multi-bar rest is right as it stands and keeps its count.
    if (!plays) continue;
    column->SetMultiRestCount(1);
    for (CMeasure* measure : column->GetMeasures()) {
      // A hidden bar belongs to a staff the system does not show, so it gets no rest.
      if (!measure || !measure->IsVisible()) continue;
      std::vector<CVerticalEventChunk*> events;
      measure->CollectVerticalEvents(events);
      bool own = false;
      for (CVerticalEventChunk* event : events) own = own || event->HasAnyVoice();
      if (!own) score_tree::AddWholeBarRestUndoable(*measure, m_transaction);
    }
  }
}

// ---- the run ------------------------------------------------------------------------------

int32_t CNiffImport::Import(CUndoTransaction* transaction, const std::string& path) {
  // The transaction is kept for the edits made during the run and may be null, as
  // ImportNiffWithMessage passes it. The path is kept for the messages. If loading fails, the
  // reader's message is taken over and the score is not touched.
  m_transaction = transaction;
  m_path = path;
  if (!m_reader.Load(path)) {
    m_message = m_reader.GetMessageId();
    m_error = m_reader.GetMessageText();
    return 0;
  }
  return Run();
}

// The same run for bytes already in memory; here the path is not opened by this method but passed
// to the reader and used in messages.
int32_t CNiffImport::ImportBytes(CUndoTransaction* transaction, std::string bytes, const std::string& path) {
  m_transaction = transaction;
  m_path = path;
  if (!m_reader.LoadBytes(std::move(bytes), path)) {
    m_message = m_reader.GetMessageId();
    m_error = m_reader.GetMessageText();
    return 0;
  }
  return Run();
}

// Run calls this before it builds anything, so a refused file adds no part to the score. Later
// code leans on these ranges: EnsureStaffRow holds 100 rows, SetupPageTemplates expects a system
// on each page, and the line spacing is a quarter of the staff's height because there are five
// lines. The loops test `why` so that the first misfit ends all three.
bool CNiffImport::CheckLimits() {
  // The first count out of range, said in words.
  std::string why;
  if (m_reader.GetPageCount() < 1) why = "It has no page.";
  for (int32_t p = 0; why.empty() && p < m_reader.GetPageCount(); ++p) {
    const std::string page = "page " + std::to_string(p + 1);
    const int32_t systems = m_reader.GetSystemCount(p);
    if (systems < 1 || systems > 100) {
      why = "Its " + page + " has " + std::to_string(systems) + " systems; pages of 1 to 100 systems are read.";
      break;
    }
    for (int32_t s = 0; why.empty() && s < systems; ++s) {
      const std::string system = "system " + std::to_string(s + 1) + " of " + page;
      const int32_t staves = m_reader.GetStaffCount(p, s);
      if (staves < 1 || staves > 100) {
        why = "Its " + system + " has " + std::to_string(staves) + " staves; systems of 1 to 100 staves are read.";
        break;
      }
      for (int32_t t = 0; why.empty() && t < staves; ++t)
        if (const int32_t lines = m_reader.GetStaffLineCount(p, s, t); lines != 5)
          why = "Staff " + std::to_string(t + 1) + " of its " + system + " has " + std::to_string(lines) +
                (lines == 1 ? " line" : " lines") + "; staves of 5 lines are read.";
    }
  }
  if (why.empty()) return true;
  m_message = CNiffRead::kBadLimits;
  m_error = "File \"" + m_path + "\" : " + cant::LoadString(CNiffRead::kBadLimits) + "\n" + why;
  return false;
}

// Turns a length or position of the file into page units. ImportStaff and ImportBarlines keep
// their running x in the file's units and scale it when they look for a bar.
int32_t CNiffImport::Scale(int32_t value) const { return value * m_scale; }

void CNiffImport::CreatePart() { m_part = CreateImportedPart(*m_score, 0); }

// The new part already has a column, which the first system takes; later systems append one. The
// column's bars start hidden on all staves, and Run shows those of the staves this system
// contains. Null means no column could be had and ends the import of systems.
CSystem* CNiffImport::BeginSystem(int32_t index) {
  CSystemManager* grid = m_part->GetSystemManager();
  CSystem* column = nullptr;
  if (index == 0) {
    column = grid->GetSystem(0);
  } else {
    column = AppendImportedColumn(*m_score, *m_part);
  }
  if (!column) return nullptr;
  for (CStaff* staff : grid->GetStaves())
    if (CMeasure* m = staff->GetMeasure(column->GetIndex())) m->SetVisibleRaw(false);
  return column;
}

// Adds staves until the row exists: row 3 in a grid of 2 staves adds two. A staff that first
// appears in a later system gets a hidden bar in each existing column, so that the earlier systems
// do not show it. Rows outside 0 to 99 are held to that range.
CStaff* CNiffImport::EnsureStaffRow(int32_t row) {
  CSystemManager* grid = m_part->GetSystemManager();
  row = std::clamp(row, 0, 99);
  while (grid->GetStaffCount() <= row) {
    CStaff* staff = m_part->InsertStaff(INT32_MAX, 0, 0);
    if (!staff) return nullptr;
    staff->CreateMissingMeasuresRaw();
    for (int32_t c = 0; c < grid->GetSystemCount(); ++c)
      if (CMeasure* m = staff->GetMeasure(c)) m->SetVisibleRaw(false);
  }
  return grid->GetStaff(row);
}

int32_t CNiffImport::Run() {
  if (!CheckLimits()) return 0;
  // Units per inch from the file's units, then page units (9144 to the inch) per NIFF unit.
  int32_t perInch = m_reader.AbsoluteUnits();
  // Unit 2 counts to the centimetre and unit 3 to the point, so both are brought to the inch: 1000
  // to the centimetre become 2540 to the inch.
  if (m_reader.StandardUnits() == 2) perInch = int16_t(int32_t(perInch * 2.54));
  if (m_reader.StandardUnits() == 3) perInch = int16_t(perInch * 72);
  // The factor is a whole number: 1200 units to the inch give 9144 / 1200 = 7. Finer units than
  // 9144 to the inch would give 0 and put everything at one spot, so the least factor is 1; it
  // also stands in for a unit count of 0 or less.
  m_scale = std::max(1, perInch > 0 ? 9144 / perInch : 1);

  // Every NIFF part becomes an instrument of the score's table with its names and
  // transposition (the table keeps at most 256).
  for (const Chunk& part : m_reader.Parts()) {
    // Fields after a string offset move with the offset's size. With 4-byte offsets the name is
    // found at 2, the short name at 6 and the transposition at 13; with 2-byte offsets at 2, 4 and
    // 9. The transposition is a signed byte.
    const size_t o = m_reader.StringOffsetSize();
    InstrumentTemplate entry;
    entry.name = m_reader.GetString(m_reader.StringOffsetAt(part, 2)).substr(0, 25);
    entry.shortName = m_reader.GetString(m_reader.StringOffsetAt(part, 2 + o)).substr(0, 11);
    entry.transpose = int8_t(m_reader.DataByte(part, 2 + 2 * o + 3));
    m_score->GetInstrumentTable().AddEntry(entry);
  }
  m_score->SetTitle(m_reader.InfoText(Id("INAM")));
  m_score->SetComposer(m_reader.InfoText(Id("IART")));
  // The part comes first, because the page templates are stored in it and the systems grow its
  // grid. Fonts and templates must also precede the systems: text chunks look up m_fontStyles, and
  // the indents below need m_pageMargins.
  CreatePart();
  ImportFonts();
  SetupPageTemplates();

  const auto& systems = m_reader.Systems();
  for (size_t s = 0; s < systems.size(); ++s) {
    CSystem* column = BeginSystem(int32_t(s));
    if (!column) break;
    const CNiffRead::System& system = systems[s];
    column->SetWidth(std::max(Scale(system.rect.Width() + 1), 1000));
    // The system's indents from its page's margins.
    if (size_t(system.page) < m_pageMargins.size()) {
      // An indent is how far the system stands inside its page's margins. With a page margin of
      // 500, a system that begins at 700 gets a left indent of 200. Neither indent is negative,
      // since SetupPageTemplates takes margins no larger than the smallest found on the page.
      const auto& [left, right] = m_pageMargins[size_t(system.page)];
      const int32_t pageWidth = Scale(m_reader.Pages()[size_t(system.page)].width);
      column->SetParam(1, Scale(system.rect.left) - left);
      column->SetParam(2, pageWidth - right - Scale(system.rect.right));
    }
    // The staff rows of the system: their header's row, else their place in the system.
    for (int32_t t = 0; t < system.staffCount; ++t) {
      const size_t k = size_t(system.firstStaff + t);
      const CNiffRead::Staff& staff = m_reader.Staves()[k];
      // EnsureStaffRow may add staves here, in the middle of the import, with hidden bars; the bar
      // of this column is shown just below.
      CStaff* row = EnsureStaffRow(staff.row >= 0 ? staff.row : t);
      CMeasure* m = row ? row->GetMeasure(column->GetIndex()) : nullptr;
      if (!m) continue;
      m->SetVisibleRaw(true);
      // The staff's line spacing and half the gaps to the staves above and below it on its
      // page (the page's edges for its first and last staff).
      const auto& staves = m_reader.Staves();
      const auto pageOf = [&](size_t index) { return m_reader.Systems()[size_t(staves[index].system)].page; };
      const bool firstOnPage = k == 0 || pageOf(k - 1) != system.page;
      const bool lastOnPage = k + 1 >= staves.size() || pageOf(k + 1) != system.page;
      const int32_t top = Scale(staff.rect.top), bottom = Scale(staff.rect.bottom);
      const int32_t pageHeight = Scale(m_reader.Pages()[size_t(system.page)].height);
      // Five lines have four gaps, so a staff 1000 high has a line spacing of 250. At least 1 is
      // kept for a staff without height.
      m->SetParamRaw(CMeasure::kLineSpacing, std::max((bottom - top) / 4, 1));
      // Two neighbouring staves share the gap between them: if one ends at 3000 and the next
      // begins at 4000, each gets 500. A negative gap, from staves that overlap, becomes 0.
      m->SetParamRaw(CMeasure::kSpaceAbove,
                     std::max(firstOnPage ? top : (top - Scale(staves[k - 1].rect.bottom)) / 2, 0));
      m->SetParamRaw(CMeasure::kSpaceBelow,
                     std::max(lastOnPage ? pageHeight - bottom - 1 : (Scale(staves[k + 1].rect.top) - bottom) / 2, 0));
    }
    // False means a time-slice without a placement. The systems read so far are kept and finished
    // by the steps below, and Run still returns 1; the message set by ImportBarlines tells the
    // caller that the import stopped early.
    if (!ImportSystem(int32_t(s), column, 0)) break;
  }
  // All bars exist by now, so a tie can reach from the last bar of one system into the first bar
  // of the next.
  CreatePendingTies();
  CSystemManager* grid = m_part->GetSystemManager();
  KeepNotesBesideMultiBarRests(*grid);
  // The file gives its rests no height: beside another voice they stand off the middle line.
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c)
    if (CSystem* column = grid->GetSystem(c))
      for (CMeasure* measure : column->GetMeasures())
        if (measure) score_tree::PlaceRestsOfVoicesUndoable(*measure, m_transaction);
  FinishImportedPart(*m_part);
  // The file gives its line marks no height of their own.
  for (CStaff* staff : m_part->GetSystemManager()->GetStaves())
    if (staff) PlaceImportedLineMarks(*staff);
  m_score->Repaginate(nullptr);
  // NIFF writes the clef and key again at the start of every system: where they do not
  // change anything they are not kept as changes.
  for (CStaff* staff : m_part->GetSystemManager()->GetStaves())
    if (staff) staff->RemoveDuplicateKeySignatures(m_transaction);
  m_part->GetSystemManager()->RemoveRedundantClefs(m_transaction);
  return 1;
}

// Gives each font chunk a text style, reusing one that looks the same. An index is pushed for
// reused and new styles alike, so the place in m_fontStyles equals the font's number in the file,
// which text chunks refer to.
void CNiffImport::ImportFonts() {
  CETextStyleMgr& styles = m_score->GetTextStyles();
  const size_t o = m_reader.StringOffsetSize();
  for (const Chunk& font : m_reader.Fonts()) {
    const std::string name = m_reader.GetString(m_reader.StringOffsetAt(font, 0));
    const int32_t size = m_reader.DataI16(font, o);
    // The size stands right after the name's offset and the style byte further on, at 10 with
    // 4-byte offsets and at 8 otherwise.
    const uint8_t style = m_reader.DataByte(font, o == 4 ? 10 : 8);
    CETextStyleMgr::Style wanted;
    CLogFont& f = wanted.font;
    // The height is a twentieth of the file's size, negative and cut to a whole number: 240 gives
    // -12. In the style byte bit 0 is bold, bit 1 italic and bit 2 underline, so 5 is bold and
    // underlined.
    f.lfHeight = int32_t(size * -0.05);
    f.lfWeight = (style & 1) ? 700 : 0;
    f.lfItalic = (style >> 1) & 1;
    f.lfUnderline = (style >> 2) & 1;
    std::strncpy(f.lfFaceName, name.c_str(), sizeof f.lfFaceName - 1);
    int32_t index = -1;
    for (int32_t i = 0; i < styles.GetStyleCount() && index < 0; ++i) {
      const CLogFont& g = styles.GetStyle(i)->font;
      // Weights are compared as bold or not bold, so that a style of weight 400 serves a font that
      // asks for 0. The style's name and character set play no part in the match.
      if (g.lfHeight == f.lfHeight && (g.lfWeight >= 700) == (f.lfWeight >= 700) && g.lfItalic == f.lfItalic &&
          g.lfUnderline == f.lfUnderline && std::strncmp(g.lfFaceName, f.lfFaceName, sizeof f.lfFaceName) == 0)
        index = i;
    }
    if (index < 0) {
      wanted.name = name.substr(0, 63);
      f.lfCharSet = 1;
      index = styles.AddStyle(wanted);
    }
    m_fontStyles.push_back(index);
  }
}

// Adds a recognized sheet for each page and remembers its margins for the indents. The margins are
// the smallest distance any of the page's systems keeps from the edge, so no system sticks out:
// left edges at 700 and 500 give a margin of 500.
void CNiffImport::SetupPageTemplates() {
  PartTemplatesRecord templates = m_part->GetPageTemplates();
  const auto& pages = m_reader.Pages();
  const auto& systems = m_reader.Systems();
  for (const CNiffRead::Page& page : pages) {
    const int32_t width = Scale(page.width);
    int32_t left = 0, right = 0;
    for (int32_t s = 0; s < page.systemCount; ++s) {
      const CNiffRead::System& system = systems[size_t(page.firstSystem + s)];
      const int32_t l = Scale(system.rect.left), r = width - Scale(system.rect.right);
      left = s == 0 ? l : std::min(left, l);
      right = s == 0 ? r : std::min(right, r);
    }
    // The left margin is held to at most the right one. With 900 on the left and 600 on the right
    // it becomes 600, and Run turns the other 300 into the system's indent.
    left = std::min(left, right);
    PageTemplateRecord sheet;
    sheet.width = width;
    sheet.height = Scale(page.height);
    // The top and bottom margins stay 0 because Run measures the space of a page's first and last
    // staff right to the page's edge; a margin here would count that space twice.
    sheet.topMargin = 0;
    sheet.bottomMargin = 0;
    sheet.leftMargin = left;
    sheet.rightMargin = right;
    templates.recognized.push_back(sheet);
    m_pageMargins.emplace_back(left, right);
  }
  m_part->SetPageTemplates(templates);
}

// Finds the bar at a distance x, in page units, from the left end of the system, by adding up
// column widths from its first column. Later systems have no columns yet while a system is read,
// so the end of the grid is the end of the system. An x left of the system counts as its very
// start; one beyond the last column gives null, and callers then drop the mark.
CSystem* CNiffImport::ColumnAt(size_t firstColumn, int32_t x, int32_t& position) const {
  CSystemManager* grid = m_part->GetSystemManager();
  int32_t start = 0;
  for (int32_t c = int32_t(firstColumn); c < grid->GetSystemCount(); ++c) {
    CSystem* column = grid->GetSystem(c);
    const int32_t width = std::max(column->GetWidth(), 1);
    if (x < 0 && c == int32_t(firstColumn)) {
      position = 0;
      return column;
    }
    if (x >= start && x < start + width) {
      // Positions count from the end of the bar's leading space.
      const int32_t lead = std::clamp(column->GetLeadingSpace(), 0, width - 1);
      // In a bar 3000 wide with a lead of 200, x = 1600 gives 1400 * 32768 / 2800 = 16384, the
      // middle. An x inside the lead gives a negative position, which many callers clamp to 0. The
      // product needs 64 bits, as it passes 32 bits once the distance reaches 65536.
      position = int32_t(int64_t(x - start - lead) * 32768 / (width - lead));
      return column;
    }
    start += width;
  }
  return nullptr;
}

// Barlines go first: they split the system's column into bars, and ImportStaff places what it
// reads by looking up those bars. The barlines of the first staff stand for the whole system.
// False is returned when they cannot be placed, before a staff of the system is read.
bool CNiffImport::ImportSystem(int32_t system, CSystem* firstColumn, size_t) {
  const CNiffRead::System& s = m_reader.Systems()[size_t(system)];
  const size_t first = size_t(firstColumn->GetIndex());
  if (s.staffCount > 0 && !ImportBarlines(m_reader.Staves()[size_t(s.firstStaff)], first)) return false;
  for (int32_t t = 0; t < s.staffCount; ++t) {
    const CNiffRead::Staff& staff = m_reader.Staves()[size_t(s.firstStaff + t)];
    const int32_t row = staff.row >= 0 ? std::min(staff.row, 99) : t;
    // Grace stems, met in the first pass, are made in a second one on events of their own.
    if (ImportStaff(staff, row, first, false)) ImportStaff(staff, row, first, true);
  }
  return true;
}

// Works in two steps. It first collects the barline chunks of each time-slice into a group with a
// position and a sum of strokes, then goes through the groups and gives each barline found its
// kind, splitting a column where a group falls inside it. A time-slice without a placement ends
// the method with a message, since no bar could be placed from there on.
bool CNiffImport::ImportBarlines(const CNiffRead::Staff& staff, size_t firstColumn) {
  struct Group {
    int32_t x = 0;
    int32_t strokes = 0;
    int32_t count = 0;
  };
  std::vector<Group> groups;
  int32_t measureStart = 0, x = 0;
  bool dotsBefore = false;
  bool open = false;
  // Barlines written at the measure starts themselves are moved once all are known.
  bool afterMeasureStart = false, correct = false;
  for (const Chunk& c : m_reader.ChunksOf(staff.list)) {
    if (c.id == Id("tmsl")) {
      int32_t px = 0, py = 0;
      if (!m_reader.GetPlacement(c, px, py)) {
        m_message = CNiffRead::kNotEnoughGraphics;
        m_error = "File \"" + m_path + "\" has not enough graphical data .";
        return false;
      }
      // Type 1 is the start of a measure, whose placement counts from the measure start before it;
      // other time-slices count from the current measure start. Starts at 0 and then 2000 with a
      // slice at 300 put that slice at 2300.
      if (m_reader.DataByte(c, 0) == 1) {
        measureStart += px;
        x = measureStart;
        afterMeasureStart = true;
      } else {
        x = measureStart + px;
        // An event right at its measure's start means that barlines written at such starts stand
        // on the notes, so the positions need correcting.
        if (afterMeasureStart && px == 0) correct = true;
        afterMeasureStart = false;
      }
      open = false;
      dotsBefore = false;
    } else if (c.id == Id("barl")) {
      if (!open) {
        // Barline chunks that follow without a new time-slice join one group. Repeat dots met
        // before the first of them add 1 here; dots met after it set 128 below.
        groups.push_back({x, dotsBefore ? 1 : 0, 0});
        open = true;
      }
      Group& g = groups.back();
      const bool thick = m_reader.DataByte(c, 0) == 2;
      static const int32_t kThin[] = {2, 8, 32}, kThick[] = {4, 16, 64};
      // The value depends on the line's place in the group, so that the sum tells thin-thick (2 +
      // 16) from thick-thin (4 + 8). Lines after the third add nothing.
      if (g.count < 3) g.strokes += thick ? kThick[g.count] : kThin[g.count];
      ++g.count;
    } else if (c.id == Id("rept") && m_reader.DataI16(c, 0) == 10) {
      if (open)
        groups.back().strokes |= 128;
      else
        dotsBefore = true;
    }
  }
  if (correct && groups.size() >= 2 && staff.system >= 0 && size_t(staff.system) < m_reader.Systems().size()) {
    std::vector<int32_t> xs;
    for (const Group& g : groups) xs.push_back(g.x);
    CorrectBarPositions(m_reader.Systems()[size_t(staff.system)], xs);
    for (size_t k = 0; k < groups.size(); ++k) groups[k].x = xs[k];
  }
  CSystemManager* grid = m_part->GetSystemManager();
  // A barline this close to a bar's edge is that edge: the leading space of the system's
  // first bar on its first staff, as a position in the bar.
  int32_t tolerance = 1;
  if (CSystem* first = grid->GetSystem(int32_t(firstColumn)))
    if (const CMeasure* m = first->GetMeasure(0)) tolerance = std::max(m->GetLeadSpacePosition(), 1);
  for (const Group& g : groups) {
    const int32_t at = Scale(g.x);
    int32_t start = 0;
    for (int32_t c = int32_t(firstColumn); c < grid->GetSystemCount(); ++c) {
      CSystem* column = grid->GetSystem(c);
      const int32_t width = column->GetWidth();
      CBarlineChunk* barline = nullptr;
      // The search stops at the first column the group fits. Near the column's left or right edge
      // the existing barline takes the kind; strictly inside, the column is split and its new
      // right edge takes it.
      if (std::abs(start - at) <= tolerance) {
        barline = column->GetLeftBarline();
      } else if (std::abs(start + width - at) <= tolerance) {
        barline = column->GetRightBarline();
      } else if (at > start && at < start + width) {
        // New columns, barlines and bars draw their ids from the score's shared counter, so that
        // they differ from those handed out earlier.
        std::atomic<uint32_t>* counter = m_score->GetIdCounter();
        const uint32_t columnId = ++*counter;
        const uint32_t barlineId = ++*counter;
        CSystem* added = grid->CreateSystemAt(columnId, barlineId, c + 1, false);
        if (!added) break;
        for (CStaff* staff : grid->GetStaves()) {
          CMeasure* m = staff->GetMeasure(added->GetIndex());
          // The new column needs a bar on each staff, shown or hidden as in the bar it is split
          // from; otherwise staves this system does not have would appear there.
          if (!m) m = DoCreateMeasure(staff, added, ++*counter);
          CMeasure* from = staff->GetMeasure(c);
          if (m && from) m->SetVisibleRaw(from->IsVisible());
        }
        // The new bar keeps the spacing and indents of the one it was split from.
        column->CopyParamsTo(added, m_transaction, true, false);
        // The two widths add up to the old one, so bars further right keep their place and later
        // lookups by x still hold. A column 10000 wide split at 4000 becomes 4000 and 6000. The
        // widths are set after the copy, so they stand whatever it brings along.
        added->SetWidth(start + width - at);
        column->SetWidth(at - start);
        barline = column->GetRightBarline();
      }
      if (barline) {
        barline->SetParam(CBarlineChunk::kParamKind, NiffBarlineKind(g.strokes));
        break;
      }
      start += width;
    }
  }
  return true;
}

// For files that write barlines at the measure starts: a barline is moved halfway between the last
// note or rest before it and the start of the next measure. With the last note at 1800 and the
// next start at 2000 it goes to 1900. Looking at the staves together keeps it clear of the notes
// of each.
void CNiffImport::CorrectBarPositions(const CNiffRead::System& system, std::vector<int32_t>& groupX) const {
  constexpr int32_t kNone = INT32_MIN;
  // Per group k: the last note or rest before the (k + 2)-th measure start of any staff,
  // and the earliest such measure start.
  std::vector<int32_t> lastBefore(groupX.size(), kNone), start(groupX.size(), INT32_MAX);
  for (int32_t t = 0; t < system.staffCount; ++t) {
    const CNiffRead::Staff& staff = m_reader.Staves()[size_t(system.firstStaff + t)];
    int32_t measureStart = 0, x = 0, starts = 0, latest = kNone;
    for (const Chunk& c : m_reader.ChunksOf(staff.list)) {
      int32_t px = 0, py = 0;
      const bool placed = m_reader.GetPlacement(c, px, py);
      if (c.id == Id("tmsl") && placed) {
        if (m_reader.DataByte(c, 0) != 1) {
          x = measureStart + px;
          continue;
        }
        measureStart += px;
        x = measureStart;
        // The first measure start opens the first bar.
        const int32_t k = starts - 1;
        ++starts;
        if (k < 0 || size_t(k) >= groupX.size()) continue;
        // A staff without a note or rest so far has nothing to say about the last note, yet its
        // measure start still counts below.
        if (latest != kNone) lastBefore[size_t(k)] = std::max(lastBefore[size_t(k)], latest);
        start[size_t(k)] = std::min(start[size_t(k)], x);
      } else if (c.id == Id("stem") || c.id == Id("rest")) {
        latest = std::max(latest, x + (placed ? px : 0));
      }
    }
  }
  // The last group stays where the file puts it, as does a group for which a note before it or a
  // following measure start is missing.
  for (size_t k = 0; k + 1 < groupX.size(); ++k)
    if (lastBefore[k] != kNone && start[k] != INT32_MAX) groupX[k] = (lastBefore[k] + start[k]) / 2;
}

struct CNiffImport::StaffContext {
  CStaff* staff = nullptr;
  size_t firstColumn = 0;
};

// Reads a staff's chunks in file order. A time-slice sets x, a stem, note or rest sets the current
// stem, and the marks that follow attach to it. Positions stay in the file's units until measureAt
// scales them. The first pass leaves grace stems out and returns true if it met some; the second
// makes those alone and returns false. Ties go to m_pendingTies, while slurs and trills are
// collected and made at the end, when both ends are known.
bool CNiffImport::ImportStaff(const CNiffRead::Staff& staff, int32_t row, size_t firstColumn, bool gracePass) {
  CStaff* target = EnsureStaffRow(row);
  if (!target) return false;
  bool graceStems = false;
  // Half the staff's height equals two line spacings. It serves as the offset of clefs, keys and
  // time signatures that have no placement, and three of it as the length of tempo changes.
  const int32_t halfHeight = (staff.rect.Height() + 1) / 2;
  int32_t measureStart = 0, x = 0, y = 0, stemX = 0;
  // Set by each time-slice and cleared by its first note or rest, so that further stems of the
  // slice join the same event. It also marks a lyric read too early and a stem without a
  // direction.
  bool newEvent = true;
  // A stem chunk announces a stem, but its duration needs the shape of its first note, so the stem
  // is made there and stemPending holds until then. While skipping is set, the chunks that belong
  // to a stem or rest not made in this pass are passed over, instead of landing on the stem before
  // it.
  bool stemPending = false, skipping = false;
  bool stemUp = true;
  int32_t flags = 0, voice = -1;
  Chunk beam;
  CVerticalEventChunk* event = nullptr;
  CDurationChunk* current = nullptr;
  CNoteChunk* note = nullptr;
  std::atomic<uint32_t>* counter = m_score->GetIdCounter();
  // Gives null when x lies beyond the system. The position is not clamped here; the clef test
  // below works on the raw value.
  const auto measureAt = [&](int32_t at, int32_t& position) -> CMeasure* {
    CSystem* column = ColumnAt(firstColumn, Scale(at), position);
    return column ? target->GetMeasure(column->GetIndex()) : nullptr;
  };
  const auto makeEvent = [&](int32_t at) -> CVerticalEventChunk* {
    int32_t position = 0;
    CMeasure* m = measureAt(at, position);
    if (!m) return nullptr;
    position = std::clamp(position, 0, 32768);
    // An event already at that position is used again, so voices written in separate time-slices
    // at one place share it.
    if (CVerticalEventChunk* found = m->FindVerticalEventAtPosition(position, true, false)) return found;
    return dynamic_cast<CVerticalEventChunk*>(DoCreateMeasureChunk(m, CVerticalEventChunk::kTag, position, ++*counter, 0));
  };
  // Marks met while their stem is still to be made wait for it.
  std::vector<Chunk> queued;
  // Both ends of a slur carry its id and may come in either order; the slur is made after the
  // loop, when both are filled.
  struct SlurEnds {
    CStemChunk* start = nullptr;
    CStemChunk* end = nullptr;
    int32_t direction = 1;
  };
  std::map<int32_t, SlurEnds> slurs;
  // The mark's side is a byte, 255 or 1. Tag 22 decides it with a second byte of 1 or 2; without
  // that the stem does, a downward one (negative length) giving 255 and an upward one 1. A
  // fermata, code 8, does not look at the stem, falls back to 255 and can stand on a rest as well,
  // while the other marks need a stem.
  const auto applyArticulation = [&](const Chunk& c) {
    if (!current) return;
    auto* stem = dynamic_cast<CStemChunk*>(current);
    const int32_t code = m_reader.DataI16(c, 0);
    const Tag where = m_reader.FindTag(c, 22);
    int32_t v = 255;
    if (where && where.length >= 2 && m_reader.U8(where.data + 1) == 2) v = 1;
    else if (!(where && where.length >= 2 && m_reader.U8(where.data + 1) == 1) && stem && code != 8)
      v = stem->GetStemLength() < 0 ? 255 : 1;
    if (code == 8) {
      current->SetFermata(v == 1 ? 1 : -1);
      return;
    }
    // Gives the place in the stem's articulation bytes for codes 1 to 4. The record is read,
    // changed and written back so that marks set earlier remain.
    static const int32_t kByte[] = {-1, 2, 1, 4, 0};
    if (!stem || code < 1 || code > 4) return;
    CStemArticulations record = stem->GetArticulations();
    record.bytes[size_t(kByte[code])] = uint8_t(v);
    stem->SetArticulations(record);
  };
  const auto applySlur = [&](const Chunk& c) {
    auto* stem = dynamic_cast<CStemChunk*>(current);
    const Tag id = m_reader.FindTag(c, 18);
    if (!stem || !id || id.length < 2) return;
    SlurEnds& ends = slurs[m_reader.I16(id.data)];
    const Tag up = m_reader.FindTag(c, 44);
    // Tag 28 marks the chunk that begins the slur; one without it ends the slur. The beginning
    // alone decides the direction, from tag 44 or else from its stem.
    if (m_reader.FindTag(c, 28)) {
      ends.start = stem;
      ends.direction = up && up.length >= 1 ? (m_reader.U8(up.data) == 1 ? -1 : 1) : (stem->GetStemLength() < 0 ? -1 : 1);
    } else {
      ends.end = stem;
    }
  };
  // The current tremolo (its stroke count goes to the next stem) and trills waiting for
  // their ends: start and end x (-1 while open), accidental byte, id.
  Chunk tremolo;
  struct Trill {
    int32_t from = 0, to = -1, accidental = 0, id = -1;
    bool hidden = false;
  };
  std::vector<Trill> trills;
  // The accidental of an ornament: the accidental chunk after it that names the ornament.
  const auto ornamentAccidental = [&](size_t k, const std::vector<Chunk>& list) -> int32_t {
    // Looks just one chunk ahead. The main loop passes over accidentals that carry tag 3, so this
    // one does not end up on the note as well.
    if (k + 1 >= list.size() || list[k + 1].id != Id("acdl")) return 0;
    const Tag anchor = m_reader.FindTag(list[k + 1], 3);
    if (!anchor || anchor.length < 4 || m_reader.U32(anchor.data) != Id("ornm")) return 0;
    const uint8_t shape = m_reader.DataByte(list[k + 1], 0);
    return shape == 2 ? 0x20 : shape == 3 ? 0x08 : shape == 4 ? 0x80 : 0;
  };
  const auto applyOrnament = [&](const Chunk& c, int32_t accidental, int32_t stemX) {
    auto* stem = dynamic_cast<CStemChunk*>(current);
    if (!stem || !event) return;
    const bool hiddenMark = bool(m_reader.FindTag(c, 19));
    const int32_t code = m_reader.DataI16(c, 0);
    // Trills come in four forms. A beginning with a length is complete at once; a beginning with
    // an id stays open until a chunk of that id without tag 28 ends it; a chunk with neither
    // beginning nor id covers its own stem. Lengths are in the file's units and are added to stemX
    // before scaling.
    if (code == 7 || code == 10) {
      const Tag begins = m_reader.FindTag(c, 28), length = m_reader.FindTag(c, 48), id = m_reader.FindTag(c, 18);
      const int32_t key = id && id.length >= 2 ? m_reader.I16(id.data) : -1;
      if (begins && length && length.length >= 2) {
        trills.push_back({stemX, stemX + m_reader.I16(length.data), accidental, -1, hiddenMark});
      } else if (begins && key >= 0) {
        trills.push_back({stemX, -1, accidental, key, hiddenMark});
      } else if (!begins && key >= 0) {
        for (const Trill& open : trills)
          if (open.id == key && open.to < 0) {
            // The break has to follow at once, since push_back may move the list this loop is
            // walking through.
            trills.push_back({open.from, stemX, accidental, -1, hiddenMark});
            break;
          }
      } else if (!begins) {
        trills.push_back({stemX, stemX, accidental, -1, hiddenMark});
      }
      return;
    }
    // A hidden trill is made and hidden later, but the other ornaments are bytes of the stem's
    // record and have no hidden form here, so they are left out.
    if (hiddenMark) return;
    const Tag where = m_reader.FindTag(c, 22);
    uint8_t v = stem->GetStemLength() < 0 ? 255 : 1;
    if (where && where.length >= 2 && m_reader.U8(where.data + 1) == 1) v = 255;
    if (where && where.length >= 2 && m_reader.U8(where.data + 1) == 2) v = 1;
    const bool shown = accidental == 0x08 || accidental == 0x20 || accidental == 0x80;
    CStemArticulations record = stem->GetArticulations();
    if (code == 1) {
      record.bytes[CStemArticulations::kMordent] = v;
      if (shown) record.bytes[CStemArticulations::kUpperAccidental] = uint8_t(accidental);
    } else if (code == 2) {
      record.bytes[CStemArticulations::kInvertedMordent] = v;
      if (shown) record.bytes[CStemArticulations::kLowerAccidental] = uint8_t(accidental);
    } else if (code == 5) {
      record.bytes[CStemArticulations::kTurn] = v;
    } else {
      return;
    }
    stem->SetArticulations(record);
  };
  // The accidental is looked up when the ornament is read, because it depends on the chunk's
  // neighbour in the list, which is no longer known when the queue is worked off.
  std::vector<std::pair<Chunk, int32_t>> queuedOrnaments;
  std::vector<Chunk> queuedLyrics;
  const auto applyLyric = [&](const Chunk& c) {
    if (!event) return;
    const std::string text = m_reader.GetString(m_reader.StringOffsetAt(c, 0));
    const uint8_t verse = m_reader.DataByte(c, m_reader.StringOffsetSize());
    const Tag idTag = m_reader.FindTag(c, 18);
    std::string syllable = text;
    char separator = ' ';
    if (idTag && idTag.length >= 2) {
      const int32_t id = m_reader.I16(idTag.data);
      // A chunk with text starts or replaces the word kept under its id, and each chunk of the id
      // takes the next syllable. "Glo\-ri\-a" gives "Glo" and then "ri", each with a hyphen, and
      // lastly "a" with a space, when the entry is erased. m_lyrics belongs to the importer, so a
      // word can go on in the next system.
      if (!text.empty()) m_lyrics[id] = text;
      std::string& stored = m_lyrics[id];
      const size_t pair = stored.find("\\-");
      if (pair == std::string::npos) {
        syllable = stored;
        m_lyrics.erase(id);
      } else {
        syllable = stored.substr(0, pair);
        stored.erase(0, pair + 2);
        separator = '-';
      }
    }
    if (!syllable.empty() && verse < 254) event->SetLyric(verse, CLyricSyllable(syllable, separator, verse));
  };
  const auto applyQueuedLyrics = [&] {
    for (const Chunk& q : queuedLyrics) applyLyric(q);
    queuedLyrics.clear();
  };
  // Runs once the awaited stem exists. Articulations, ornaments and the tremolo each add to the
  // stem's record; slurs come last and take their default direction from the finished stem.
  const auto applyQueued = [&](int32_t stemX) {
    for (const Chunk& q : queued)
      if (q.id == Id("artc")) applyArticulation(q);
    for (const auto& [ornament, accidental] : queuedOrnaments) applyOrnament(ornament, accidental, stemX);
    queuedOrnaments.clear();
    if (auto* stem = dynamic_cast<CStemChunk*>(current); stem && tremolo) {
      CStemArticulations record = stem->GetArticulations();
      // A tremolo has to stand between the stem chunk and its first note: the stem chunk clears it
      // and the first note uses it here.
      record.bytes[CStemArticulations::kTremolo] = m_reader.DataByte(tremolo, 0);
      stem->SetArticulations(record);
    }
    applyQueuedLyrics();
    for (const Chunk& q : queued)
      if (q.id == Id("slur")) applySlur(q);
    queued.clear();
  };
  // Tuplets by id: their node count, the nodes seen, their numbers and the bracket made.
  struct TupletEntry {
    int32_t nodes = 1, counter = 0, a = 0, b = 0;
    CTupletChunkData* made = nullptr;
  };
  std::map<int32_t, TupletEntry> tuplets;
  std::vector<int32_t> tupletQueue;
  const auto applyTuplets = [&](CStemChunk* stem) {
    auto* m = dynamic_cast<CMeasure*>(stem->GetMeasure());
    // The first stem makes the bracket with anchors one position either side of it, held within 0
    // to 32768; later stems move the end anchor to the right. Members are collected again each
    // time, so that the bracket covers the stem just made. Key -1 is a tuplet without an id: it
    // covers one stem and is erased so that the next such tuplet starts afresh.
    for (auto it = tupletQueue.rbegin(); it != tupletQueue.rend() && m; ++it) {
      auto found = tuplets.find(*it);
      if (found == tuplets.end()) continue;
      TupletEntry& t = found->second;
      const int32_t at = stem->GetEventPosition();
      if (t.counter == 0 || !t.made) {
        t.made = dynamic_cast<CTupletChunkData*>(
            spanning::CreateMark(m_transaction, *target, CTupletChunkData::kTag, ++*counter, 0));
        if (!t.made) continue;
        spanning::CreateAnchor(m_transaction, *t.made, *m, t.made->GetStartAnchorTag(), ++*counter, std::max(at - 1, 0));
        spanning::CreateAnchor(m_transaction, *t.made, *m, t.made->GetEndAnchorTag(), ++*counter, std::min(at + 1, 32768));
        t.made->SetData(t.a, t.b, LegacyTupletText(t.a, t.b));
        t.made->SetVoice(stem->GetVoice());
      } else if (auto* end = dynamic_cast<CMeasureChunk*>(t.made->GetEnd())) {
        end->SetPositionRaw(std::max(end->GetPosition(), std::min(at + 1, 32768)));
      }
      t.made->CollectMembers();
      if (found->first == -1) tuplets.erase(found);
    }
    tupletQueue.clear();
  };
  const std::vector<Chunk> chunks = m_reader.ChunksOf(staff.list);
  // A chord symbol written at the time-slice of a grid that no name of its own names is that
  // grid's name (one chord, its name over its frame), not a chord of its own drawn into it.
  std::map<size_t, size_t> gridNames;  // grid chunk -> chord symbol chunk
  std::set<size_t> namesOfGrids;
  {
    const auto anchoredTo = [&](const Chunk& chunk, uint32_t id) {
      const Tag anchor = m_reader.FindTag(chunk, 3);
      return anchor && anchor.length >= 4 && m_reader.U32(anchor.data) == id;
    };
    // Done before the main loop because a symbol may stand before its grid in the slice, and the
    // loop must know on meeting it that it is already spoken for. Within a slice the first unnamed
    // grid takes the first symbol, the second grid the second; symbols left over stay chords of
    // their own.
    for (size_t first = 0; first < chunks.size();) {
      size_t end = first + 1;
      while (end < chunks.size() && chunks[end].id != Id("tmsl")) ++end;
      std::vector<size_t> grids, symbols;
      for (size_t k = first; k < end; ++k) {
        if (chunks[k].id == Id("chrd") && anchoredTo(chunks[k], Id("tmsl"))) symbols.push_back(k);
        if (chunks[k].id != Id("gtgr")) continue;
        bool named = false;
        for (size_t j = k + 1; j < chunks.size() && chunks[j].id != Id("gtgr"); ++j)
          named = named || (chunks[j].id == Id("chrd") && anchoredTo(chunks[j], Id("gtgr")));
        if (!named) grids.push_back(k);
      }
      for (size_t i = 0; i < grids.size() && i < symbols.size(); ++i) {
        gridNames[grids[i]] = symbols[i];
        namesOfGrids.insert(symbols[i]);
      }
      first = end;
    }
  }
  for (size_t k = 0; k < chunks.size(); ++k) {
    const Chunk& c = chunks[k];
    const bool hidden = bool(m_reader.FindTag(c, 19));
    int32_t px = 0, py = 0;
    const bool placed = m_reader.GetPlacement(c, px, py);
    // The grace pass reads only time-slices, stems, their notes and what marks the notes.
    if (gracePass && c.id != Id("tmsl") && c.id != Id("stem") && c.id != Id("note") && c.id != Id("acdl") &&
        c.id != Id("augd") && c.id != Id("beam") && c.id != Id("tie ") && c.id != Id("rest"))
      continue;
    if (c.id == Id("tmsl")) {
      if (!placed) continue;
      if (m_reader.DataByte(c, 0) == 1) {
        measureStart += px;
        x = measureStart;
      } else {
        x = measureStart + px;
      }
      y = py;
      newEvent = true;
    } else if (c.id == Id("clef")) {
      const uint8_t shape = m_reader.DataByte(c, 0), step = m_reader.DataByte(c, 1), octave = m_reader.DataByte(c, 2);
      // Shape picks the clef and the third byte its octave form; for shape 3 the step picks among
      // three kinds. Kind 0 means no clef.
      int32_t kind = 0;
      if (shape == 1) kind = octave == 1 ? 6 : octave == 2 ? 7 : 1;
      else if (shape == 2) kind = octave == 1 ? 8 : octave == 2 ? 9 : 2;
      else if (shape == 3) kind = step == 2 ? 3 : step == 4 ? 4 : 5;
      else if (shape == 4) kind = 10;
      if (!kind) continue;  // an unknown shape makes no clef
      // A clef without a placement stands half a staff height before its time-slice, but after it
      // at the system's very start, where there is no room to the left.
      int32_t cx = x + (placed ? px : (x != 0 ? -halfHeight : halfHeight));
      int32_t position = 0;
      CMeasure* m = measureAt(cx, position);
      if (!m) continue;
      // A clef near the bar's start stands at it, in a leading space of at least three line
      // spacings; the bar's events are placed after it.
      if (position < 6553) {
        position = 0;
        // The space is only ever widened, since clefs of several staves share the column. ColumnAt
        // counts positions from its end, so events read from here on are placed by the new value.
        if (CSystem* column = m->GetSystem())
          column->SetLeadingSpace(std::max(column->GetLeadingSpace(), 3 * m->GetParam(CMeasure::kLineSpacing)));
      }
      if (CClefChunk* clef = score_tree::InsertClefUndoable(m_transaction, m, position, ++*counter)) {
        clef->SetKind(kind);
        if (hidden) clef->SetHidden(true);
      }
    } else if (c.id == Id("keys")) {
      const uint8_t key = m_reader.DataByte(c, 0);
      if (key >= 128) continue;
      int32_t position = 0;
      CMeasure* m = measureAt(x + (placed ? px : halfHeight), position);
      if (!m) continue;
      if (CKeySignatureChunk* signature = score_tree::InsertKeySignatureUndoable(m_transaction, m, ++*counter)) {
        // Values up to 7 are the number of signs of one kind, 8 to 14 of the other: 9 becomes 2
        // signs with the value 32. Values of 128 and more are passed over.
        score_tree::ChangeKeySignatureUndoable(m_transaction, signature, key <= 7 ? key : key - 7, key <= 7 ? 128 : 32,
                                               true);
        if (hidden) signature->SetHidden(true);
      }
    } else if (c.id == Id("time")) {
      int32_t top = m_reader.DataByte(c, 0), bottom = m_reader.DataByte(c, 1);
      if (top == 255) top = 4, bottom = 0;
      if (top == 254) top = 2, bottom = 0;
      int32_t position = 0;
      CSystem* column = ColumnAt(firstColumn, Scale(x + (placed ? px : halfHeight)), position);
      if (!column || top <= 0) continue;
      const CTimeSignatureChunk* existing = column->GetTimeSignature();
      // A time signature belongs to the whole column, while the file repeats it on each staff: the
      // first staff inserts it and the others find it there.
      if (!existing || !existing->IsFirstOwner(column))
        score_tree::InsertTimeSignatureUndoable(m_transaction, column, ++*counter, top, bottom > 0 ? bottom : 4, !hidden);
    } else if (c.id == Id("stem")) {
      const bool graceStem = bool(m_reader.FindTag(c, 14));
      graceStems = graceStems || graceStem;
      // Grace stems are left to the second pass and other stems to the first. Skipping lasts until
      // the next stem or rest that this pass takes.
      if (graceStem != gracePass) {
        skipping = true;
        continue;
      }
      skipping = false;
      beam = {};
      tremolo = {};
      stemPending = true;
      const Tag direction = m_reader.FindTag(c, 22);
      // Without a direction the first stem of a time-slice points up and later ones down, as two
      // voices on a staff do.
      stemUp = direction && direction.length >= 2 ? m_reader.U8(direction.data + 1) == 1 : newEvent;
      const Tag flagTag = m_reader.FindTag(c, 27);
      flags = flagTag && flagTag.length >= 1 ? m_reader.U8(flagTag.data) : 0;
      const Tag voiceTag = m_reader.FindTag(c, 47);
      voice = voiceTag && voiceTag.length >= 2 ? int8_t(m_reader.U8(voiceTag.data + 1)) : -1;
      // The stem's own offset from its time-slice (a grace note stands before its main note).
      stemX = x + (placed ? px : 0);
    } else if (c.id == Id("note")) {
      if (skipping) continue;
      // The file's staff step is a signed byte, stored around 32768 under a flag bit: step -3
      // gives 0x87FFD and step 4 gives 0x88004.
      const uint32_t word = 0x80000u | uint32_t(32768 + int8_t(m_reader.DataByte(c, 1)));
      if (stemPending) {
        int32_t shape = m_reader.DataByte(c, 0);
        if (shape == 0 || shape > 4) shape = 4;
        int32_t parts = flags;
        if (beam && (m_reader.DataByte(beam, 1) != 0 || (m_reader.DataByte(beam, 0) & 0x0F) != 0))
          parts = std::max(m_reader.DataByte(beam, 0), m_reader.DataByte(beam, 1));
        // Duration codes run from 1, a breve, to 9, a 128th. The note's shape gives up to 4, a
        // quarter, and each flag or beam part adds one: a filled note with two flags is 6, a 16th.
        // Other shapes count as 4.
        const int32_t code = std::min(shape + parts, 9);
        if (gracePass) {
          int32_t position = 0;
          CMeasure* m = measureAt(stemX, position);
          // A grace note gets a new event even where one exists at that position, because the
          // grace mark applies to the event and would turn the main notes there into grace notes.
          event = m ? dynamic_cast<CVerticalEventChunk*>(DoCreateMeasureChunk(
                          m, CVerticalEventChunk::kTag, std::clamp(position, 0, 32768), ++*counter, 0))
                    : nullptr;
          if (event) event->SetGrace(true);
        } else if (newEvent || !event) {
          event = makeEvent(stemX);
        }
        newEvent = false;
        stemPending = false;
        if (!event) {
          // Without an event the marks that follow must not attach to the stem made before, so the
          // current stem and note are forgotten.
          current = nullptr;
          note = nullptr;
          continue;
        }
        // The voice the file names is used if it is 0 to 3 and free in this event, else a free
        // one. When no slot is left the stem is not made.
        int32_t slot = voice >= 0 && voice < 4 && event->IsVoiceSlotFree(voice) ? voice : event->GetFreeVoiceSlot();
        auto* stem = slot >= 0 ? dynamic_cast<CStemChunk*>(DoInsertDurationChunk(event, slot, CStemChunk::kTag, code, ++*counter))
                               : nullptr;
        current = stem;
        note = nullptr;
        if (!stem) continue;
        // Grace stems are half as long.
        if (event->IsGrace()) stem->SetStoredLength(stem->GetStoredStemLength() / 2);
        if (!stemUp) stem->SetStoredLength(-std::abs(stem->GetStemLength()));
        if (hidden) stem->SetHidden(true);
        // A beamed stem joins the beam of the stem before it in its voice when that one
        // is an eighth or shorter.
        if (beam && m_reader.DataByte(beam, 0) != 0 && code >= 5) {
          auto* m = dynamic_cast<CMeasure*>(stem->GetMeasure());
          CStemChunk* before = nullptr;
          // Looks from the end of this bar backwards and then, if the voice has no stem here,
          // through the bar before it, but no further. Rests of the voice are passed over.
          for (CMeasure* walk = m; walk && !before; walk = walk->GetSystem() && walk->GetSystem()->GetIndex() > 0
                                                                ? target->GetMeasure(walk->GetSystem()->GetIndex() - 1)
                                                                : nullptr) {
            const auto& list = walk->GetChunks();
            for (auto it = list.rbegin(); it != list.rend() && !before; ++it) {
              auto* e = dynamic_cast<CVerticalEventChunk*>(*it);
              if (!e || e == event) continue;
              auto* candidate = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(stem->GetVoice()));
              if (candidate) before = candidate;
              else if (e->GetVoiceChunk(stem->GetVoice())) continue;
            }
            if (walk != m) break;
          }
          if (before && before->GetDurationCode() >= 5) {
            auto* b = dynamic_cast<CBeamChunkData*>(before->GetBeam());
            // The stem before may not have a beam yet: the beam is made when its second stem
            // arrives, and the first one joins it now.
            if (!b) {
              b = CBeamChunkData::Create(m_transaction, target, counter);
              if (b) b->AssociateChunk(m_transaction, before);
            }
            if (b) {
              b->AssociateChunk(m_transaction, stem);
              b->UpdateStemDirections(m_transaction);
            }
          }
        }
        note = DoInsertNote(stem, ++*counter);
        if (note) note->SetPitchWordRaw(word, false);
        applyTuplets(stem);
        applyQueued(stemX);
      } else if (auto* stem = dynamic_cast<CStemChunk*>(current)) {
        // A further note of the same stem makes a chord. Duration, voice and direction were
        // settled by the first note.
        note = DoInsertNote(stem, ++*counter);
        if (note) note->SetPitchWordRaw(word, false);
      }
    } else if (c.id == Id("rest")) {
      if (gracePass) {
        // Rests belong to the first pass. Skipping is still set, so that a dot after the rest does
        // not lengthen the grace stem read before it.
        skipping = true;
        continue;
      }
      const uint8_t shape = m_reader.DataByte(c, 0);
      int32_t code = shape;
      // Shape 14 makes its mark here and then goes on to the test below, which makes no rest of
      // it.
      if (shape == 14 && placed) {
        // A breath mark.
        int32_t position = 0;
        if (CMeasure* m = measureAt(x + px, position))
          AddImportedChunk(*m, new CBreathChunk(++*counter), std::clamp(position, 0, 32768), hidden);
      }
      if (shape == 12) {
        const Tag count = m_reader.FindTag(c, 35);
        // Bit 0x80 marks a multi-bar rest and the low seven bits hold its bars: 8 bars are 0x88. A
        // missing count means 1. No rest chunk is made; the column carries the number, and
        // KeepNotesBesideMultiBarRests settles later whether it can stay.
        code = (count && count.length >= 2 ? m_reader.U8(count.data + 1) : 1) | 0x80;
      } else if (shape == 0 || shape > 9) {
        skipping = true;
        continue;
      }
      skipping = false;
      const Tag voiceTag = m_reader.FindTag(c, 47);
      const int32_t restVoice = voiceTag && voiceTag.length >= 2 ? int8_t(m_reader.U8(voiceTag.data + 1)) : -1;
      if (newEvent || !event) event = makeEvent(x + (placed ? px : 0));
      newEvent = false;
      note = nullptr;
      current = nullptr;
      if (!event) continue;
      if (code & 0x80) {
        // A multi-bar rest: its bar column counts the bars.
        if (auto* m = dynamic_cast<CMeasure*>(event->GetMeasure()); m && m->GetSystem())
          m->GetSystem()->SetMultiRestCount(std::max(code & 0x7F, 1));
        continue;
      }
      int32_t slot =
          restVoice >= 0 && restVoice < 4 && event->IsVoiceSlotFree(restVoice) ? restVoice : event->GetFreeVoiceSlot();
      if (slot >= 0) current = DoInsertDurationChunk(event, slot, CRestChunk::kTag, code, ++*counter);
      if (current && hidden) current->SetHidden(true);
      applyQueuedLyrics();
    } else if (c.id == Id("artc")) {
      if (skipping || hidden) continue;
      if (stemPending)
        queued.push_back(c);
      else
        applyArticulation(c);
    } else if (c.id == Id("slur")) {
      if (skipping) continue;
      if (stemPending)
        queued.push_back(c);
      else
        applySlur(c);
    } else if (c.id == Id("tupl")) {
      if (skipping) continue;
      const Tag id = m_reader.FindTag(c, 18), begins = m_reader.FindTag(c, 28), numbers = m_reader.FindTag(c, 45);
      const bool hasNumbers = numbers && numbers.length >= 6;
      if (id && id.length >= 2) {
        const int32_t key = m_reader.I16(id.data);
        // Tag 28 opens a tuplet and gives its node count, and tag 45 gives its two numbers. With a
        // count of 3 the opening chunk and the next two are queued, each for the stem that
        // follows; one more chunk of that id erases the entry.
        if (begins && begins.length >= 2 && hasNumbers) {
          tuplets[key] = {std::max<int32_t>(m_reader.U8(begins.data + 1), 1), 0, m_reader.U8(numbers.data + 1),
                          m_reader.U8(numbers.data + 5), nullptr};
          tupletQueue.push_back(key);
        } else if (!begins) {
          auto found = tuplets.find(key);
          if (found == tuplets.end()) continue;
          if (++found->second.counter >= found->second.nodes)
            tuplets.erase(found);
          else
            tupletQueue.push_back(key);
        }
      } else if (hasNumbers) {
        tuplets[-1] = {1, 0, m_reader.U8(numbers.data + 1), m_reader.U8(numbers.data + 5), nullptr};
        tupletQueue.push_back(-1);
      }
      if (tupletQueue.size() > 64) tupletQueue.erase(tupletQueue.begin());
    } else if (c.id == Id("rept")) {
      const int32_t code = m_reader.DataI16(c, 0);
      // Indexed by the file's code: 0 makes nothing, -1 marks the bar as a repeat of the last one,
      // and other values are kinds of jump. Code 10, the repeat dots, is 0 because ImportBarlines
      // has already read it.
      static const int32_t kJumps[22] = {0, 6, 8, 0, 0, 0, 0, -1, 0, 0, 0, 11, 3, 4, 0, 12, 7, 5, 8, 9, 1, 2};
      if (code < 0 || code >= 22 || !kJumps[code] || gracePass) continue;
      int32_t position = 0;
      CMeasure* m = measureAt(x + (placed ? px : 0), position);
      if (!m) continue;
      if (kJumps[code] == -1) {
        m->SetRepeatLast(true);
      } else if (CSystem* column = m->GetSystem()) {
        // The nearer barline takes the jump: the left one below the middle of the bar, else the
        // right one. Barlines are shared by the staves, so HasJump keeps a sign written on several
        // staves from being added again.
        CBarlineChunk* barline = position < 0x4000 ? column->GetLeftBarline() : column->GetRightBarline();
        if (barline && !barline->HasJump(kJumps[code]))
          if (CJumpChunk* jump = DoInsertJump(barline, ++*counter, kJumps[code]); jump && hidden) jump->SetHidden(true);
      }
    } else if (c.id == Id("dynm") || c.id == Id("hrpn") || c.id == Id("pdlp")) {
      int32_t position = 0;
      CMeasure* m = measureAt(x + (placed ? px : 0), position);
      if (!m) continue;
      const uint8_t code = m_reader.DataByte(c, 0);
      if (c.id == Id("dynm")) {
        const int32_t kind = code == 1 ? 13 : code >= 2 && code <= 9 ? code + 1 : code == 10 ? 14 : 0;
        // HideLastMark acts on the mark made just before it, so it is called only after the mark
        // was really made.
        if (kind && GetMusicXmlMarks().Dynamics(m_transaction, *m, kind, position) && hidden)
          GetMusicXmlMarks().HideLastMark();
        // "cresc." and "decresc." run to the end of their bar.
        if (code >= 16 && code <= 19)
          if (CLongChunkData* line = AddImportedMark(*m_score, CCrescendoChunkData::kTag, code <= 17 ? 1 : 2, *m,
                                                     std::clamp(position, 0, 32768), *m, 32768);
              line && hidden)
            line->SetHidden(true);
      } else if (c.id == Id("pdlp")) {
        if ((code == 1 || code == 2) && GetMusicXmlMarks().Pedal(m_transaction, *m, code == 1, position) && hidden)
          GetMusicXmlMarks().HideLastMark();
      } else {
        const Tag width = m_reader.FindTag(c, 48), height = m_reader.FindTag(c, 17);
        // A hairpin needs its own placement and a width, since its end is found by adding the two.
        // If that end lies beyond the system, no hairpin is made.
        if (!placed || !width || !height || width.length < 2) continue;
        int32_t endPosition = 0;
        CMeasure* end = measureAt(x + px + m_reader.I16(width.data), endPosition);
        if (end && GetMusicXmlMarks().Hairpin(m_transaction, *m, position, *end, endPosition, code == 1 ? 2 : 1, -1, false) &&
            hidden)
          GetMusicXmlMarks().HideLastMark();
      }
    } else if (c.id == Id("beam")) {
      if (!hidden) beam = c;
    } else if (c.id == Id("tie ")) {
      if (skipping || !note || !m_reader.FindTag(c, 28)) continue;
      const Tag side = m_reader.FindTag(c, 44);
      const int32_t direction = !side ? 0 : (side.length >= 1 && m_reader.U8(side.data) == 1 ? -1 : 1);
      // The second note may not be read yet, so the tie waits for CreatePendingTies. Direction 0
      // means that the file gives none.
      m_pendingTies.push_back({note, direction, hidden});
    } else if (c.id == Id("acdl")) {
      if (skipping || hidden || !note || m_reader.FindTag(c, 3)) continue;
      static const int32_t kAccidentals[] = {0, 0x30, 0x20, 0x08, 0x80, 0xC0};
      const uint8_t shape = m_reader.DataByte(c, 0);
      note->SetAccidentalRaw(shape >= 1 && shape <= 5 ? kAccidentals[shape] : 0);
    } else if (c.id == Id("pren")) {
      // Parentheses around the accidental just read.
      if (skipping || hidden || !note || k == 0 || chunks[k - 1].id != Id("acdl") || m_reader.DataByte(c, 0) != 7)
        continue;
      note->SetAccidentalRaw(note->GetAccidental() | 0x04);
    } else if (c.id == Id("augd")) {
      if (skipping || hidden || !current) continue;
      auto* stem = dynamic_cast<CStemChunk*>(current);
      // The notes of a chord can each carry a dot, but the dots belong to the stem. Counting them
      // while the stem has one note keeps a dotted chord of three notes from getting three dots.
      if (stem && stem->GetNotes().size() > 1) continue;
      current->SetDots(std::min(current->GetDots() + 1, kMaxDots));
    } else if (c.id == Id("lyrc")) {
      // A syllable read before its note waits for the note's event.
      if (hidden) continue;
      if (newEvent)
        queuedLyrics.push_back(c);
      else
        applyLyric(c);
    } else if (c.id == Id("tmlo")) {
      if (!hidden) tremolo = c;
    } else if (c.id == Id("ornm")) {
      if (skipping) continue;
      const int32_t accidental = ornamentAccidental(k, chunks);
      if (stemPending)
        queuedOrnaments.emplace_back(c, accidental);
      else
        applyOrnament(c, accidental, stemX);
    } else if (c.id == Id("fing")) {
      const Tag anchor = m_reader.FindTag(c, 3);
      const int32_t finger = m_reader.DataByte(c, 0);
      if (!placed || !anchor || anchor.length < 4 || m_reader.U32(anchor.data) != Id("tmsl") || finger < 1 ||
          finger > 10)
        continue;
      int32_t position = 0;
      if (CMeasure* m = measureAt(x + px, position))
        AddImportedChunk(*m, new CRehearsalChunk(++*counter, finger - 1), std::clamp(position, 0, 32768), hidden);
    } else if (c.id == Id("text")) {
      const std::string text = m_reader.GetString(m_reader.StringOffsetAt(c, 0));
      if (m_reader.FindTag(c, 41)) {
        // The staff's name: an instrument of the score's table of that name, else the text.
        int32_t instrument = -1;
        const CInstrumentTemplateTable& table = m_score->GetInstrumentTable();
        for (int32_t i = 0; i < table.GetCount() && instrument < 0; ++i)
          if (table.GetName(i) == text) instrument = i;
        if (instrument >= 0)
          target->SetInstrumentIndex(instrument);
        else
          target->SetNamesUndoable(m_transaction, text, text);
        continue;
      }
      if ((hidden && !placed) || text.empty()) continue;
      const Tag font = m_reader.FindTag(c, 13);
      const int32_t fontId = font && font.length >= 2 ? m_reader.I16(font.data) : -1;
      // A font number outside the file's own fonts falls back to style 0.
      const int32_t style = fontId >= 0 && size_t(fontId) < m_fontStyles.size() ? m_fontStyles[size_t(fontId)] : 0;
      int32_t position = 0;
      if (CMeasure* m = measureAt(x + (placed ? px : 0), position)) {
        auto* block = new CTextChunk(++*counter);
        block->SetLines(CTextLines(text, style));
        AddImportedChunk(*m, block, std::clamp(position, 0, 32768), hidden);
      }
    } else if (c.id == Id("tmpo")) {
      const size_t o = m_reader.StringOffsetSize();
      const int32_t textAt = m_reader.StringOffsetAt(c, 0);
      const int32_t numerator = m_reader.DataI16(c, o), denominator = m_reader.DataI16(c, o + 2);
      int32_t tempo = m_reader.DataI16(c, o + 4);
      int32_t position = 0;
      const int32_t at = x + (placed ? px : 0);
      CMeasure* m = measureAt(at, position);
      if (!m) continue;
      position = std::clamp(position, 0, 32768);
      // Without a text this is a metronome mark, and it is made for 30 to 200 beats and four beat
      // units: 1/8 is duration code 5, 1/4 is 4, 1/2 is 3, and 3/8 is a dotted quarter, code 4
      // with one dot. With a text the numbers are not used; the words decide.
      if (textAt < 0) {
        if (!numerator || !denominator || !tempo) continue;
        if (tempo < 30 || tempo > 200) continue;
        int32_t value = 0, dots = 0;
        if (numerator == 1 && denominator == 8) value = 5;
        if (numerator == 1 && denominator == 4) value = 4;
        if (numerator == 1 && denominator == 2) value = 3;
        if (numerator == 3 && denominator == 8) value = 4, dots = 1;
        if (!value) continue;
        auto* mark = new CTempoMarkChunk(++*counter);
        mark->SetTempo(value, dots, tempo, !hidden);
        AddImportedChunk(*m, mark, position, hidden);
        continue;
      }
      const std::string word = Trim(m_reader.GetString(textAt));
      if (const int32_t kind = TempoWordKind(word)) {
        AddImportedChunk(*m, new CTempoSymbolChunk(++*counter, kind), position, hidden);
      } else if (const int32_t change = TempoChangeKind(word)) {
        // Six line spacings long.
        int32_t endPosition = 0;
        CMeasure* end = measureAt(at + 3 * halfHeight, endPosition);
        // A line that would run past the system ends with the bar it begins in.
        if (!end) end = m, endPosition = 32768;
        if (CLongChunkData* line = AddImportedMark(*m_score, CAccelerandoChunkData::kTag, change, *m, position, *end,
                                                   std::clamp(endPosition, 0, 32768));
            line && hidden)
          line->SetHidden(true);
      }
    } else if (c.id == Id("octv")) {
      const Tag width = m_reader.FindTag(c, 48);
      if (!placed || !width || width.length < 2 || m_reader.DataByte(c, 0) == 0) continue;
      int32_t position = 0, endPosition = 0;
      CMeasure* from = measureAt(x + px, position);
      CMeasure* to = measureAt(x + px + m_reader.I16(width.data), endPosition);
      if (!from) continue;
      if (!to) to = from, endPosition = 32768;
      if (CLongChunkData* line =
              AddImportedMark(*m_score, CAll8ChunkData::kTag, m_reader.DataByte(c, 1) == 1 ? 5 : 6, *from,
                              std::clamp(position, 0, 32768), *to, std::clamp(endPosition, 0, 32768));
          line && hidden)
        line->SetHidden(true);
    } else if (c.id == Id("chrd") || c.id == Id("gtgr")) {
      const auto anchoredTo = [&](const Chunk& chunk, uint32_t id) {
        const Tag anchor = m_reader.FindTag(chunk, 3);
        return anchor && anchor.length >= 4 && m_reader.U32(anchor.data) == id;
      };
      ImportedGuitarChord chord;
      const auto name = [&](const Chunk& chunk) {
        const NiffChordName parts = ParseChordName(m_reader.GetString(m_reader.StringOffsetAt(chunk, 0)));
        chord.root = parts.root;
        chord.bass = parts.bass;
        chord.SetQuality(parts.quality);
        chord.SetExtension(parts.extension);
        chord.SetSuffix(parts.rest);
      };
      if (c.id == Id("chrd")) {
        // A name anchored to a grid, or standing at a grid's time-slice, was given to that
        // grid when it was made.
        if (!anchoredTo(c, Id("tmsl")) || namesOfGrids.count(k)) continue;
        name(c);
        // A chord symbol of its own has no fingering: its name stands alone, without the
        // empty frame of a grid.
        chord.display = 3;
      } else {
        const int32_t strings = std::min<int32_t>(m_reader.DataByte(c, 1), 16);
        // Strings in the high half of the size byte, fret lines in the low half: a fret count
        // past 15 (a whole neck) is drawn with the 15 lines the byte holds, and leaves the
        // string count alone.
        const int32_t frets = std::min<int32_t>(m_reader.DataByte(c, 0), 15);
        // Six strings and five fret lines give 0x65.
        chord.gridSize = static_cast<uint8_t>(((strings * 16) & 0xF0) | frets);
        chord.firstFret = 0;
        ApplyGridText(chord, strings, m_reader.GetString(m_reader.StringOffsetAt(c, 2)));
        // The chord names anchored to grids that follow, up to the next grid, name this one;
        // without one, the chord symbol at its time-slice.
        for (size_t j = k + 1; j < chunks.size() && chunks[j].id != Id("gtgr"); ++j)
          if (chunks[j].id == Id("chrd") && anchoredTo(chunks[j], Id("gtgr"))) name(chunks[j]);
        // gridNames holds an entry only for a grid without a name anchored to it, so this does not
        // overwrite a name set by the loop above.
        if (const auto found = gridNames.find(k); found != gridNames.end()) name(chunks[found->second]);
      }
      chord.hidden = hidden;
      int32_t position = 0;
      if (CMeasure* m = measureAt(x + (placed ? px : 0), position))
        GetMusicXmlMarks().GuitarChord(m_transaction, *m, chord, position);
    }
    (void)y;
  }
  // Trills whose two ends are known.
  for (const Trill& t : trills) {
    // An entry still without an end is a trill that was left open, or one whose closing chunk has
    // added a complete entry of its own. These are passed over, so a closed trill is made once.
    if (t.to < 0) continue;
    int32_t from = 0, to = 0;
    CMeasure* start = measureAt(t.from, from);
    CMeasure* end = measureAt(t.to, to);
    if (!start || !end) continue;
    auto* trill = dynamic_cast<CTrillChunkData*>(AddImportedMark(
        *m_score, CTrillChunkData::kTag, 0, *start, std::clamp(from, 0, 32768), *end, std::clamp(to, 0, 32768)));
    if (!trill) continue;
    trill->SetAccidental(t.accidental);
    if (t.hidden) trill->SetHidden(true);
    // This is why trills wait for the end of the loop: the stems they cover have to exist.
    trill->CollectCoveredStems();
  }
  // Slurs whose two ends were met on this staff.
  for (const auto& [id, ends] : slurs) {
    if (!ends.start || !ends.end) continue;
    auto* from = dynamic_cast<CMeasure*>(ends.start->GetMeasure());
    auto* to = dynamic_cast<CMeasure*>(ends.end->GetMeasure());
    if (!from || !to || !from->GetStaff()) continue;
    auto* slur = dynamic_cast<CSlurChunkData*>(
        spanning::CreateMark(m_transaction, *from->GetStaff(), CSlurChunkData::kTag, ++*counter, 0));
    if (!slur) continue;
    // The anchors stand one position outside the two stems' events, so that both events lie within
    // the slur.
    spanning::CreateAnchor(m_transaction, *slur, *from, slur->GetStartAnchorTag(), ++*counter,
                           std::max(ends.start->GetEventPosition() - 1, 0));
    spanning::CreateAnchor(m_transaction, *slur, *to, slur->GetEndAnchorTag(), ++*counter,
                           std::min(ends.end->GetEventPosition() + 1, 32768));
    PlaceImportedSlur(m_transaction, *slur, ends.direction != 1);
  }
  // True asks ImportSystem for the grace pass, which itself returns false.
  return graceStems && !gracePass;
}

// Searches the first note's bar after its own event, then the whole next bar, over the four
// voices. The next bar may belong to the next system, as the systems share one grid. A tie whose
// second note is not found is not made.
void CNiffImport::CreatePendingTies() {
  for (const PendingTie& pending : m_pendingTies) {
    CNoteChunk* from = pending.note;
    CStemChunk* stem = from->GetStem();
    auto* m = stem ? dynamic_cast<CMeasure*>(stem->GetMeasure()) : nullptr;
    if (!m) continue;
    // The next note of the same pitch on the staff, in this bar or the next.
    CNoteChunk* to = nullptr;
    const CVerticalEventChunk* fromEvent = stem->GetVerticalEvent();
    for (int32_t pass = 0; pass < 2 && !to && m; ++pass) {
      bool after = pass > 0;
      for (CMeasureChunk* chunk : m->GetChunks()) {
        auto* e = dynamic_cast<CVerticalEventChunk*>(chunk);
        if (!e) continue;
        if (e == fromEvent) {
          after = true;
          continue;
        }
        if (!after) continue;
        for (int32_t s = 0; s < 4 && !to; ++s)
          if (auto* other = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(s)))
            for (auto* n : other->GetNotes())
              if (auto* candidate = dynamic_cast<CNoteChunk*>(n); candidate && candidate->GetPitchWord() == from->GetPitchWord()) {
                to = candidate;
                break;
              }
        if (to) break;
      }
      // Without a next bar this gives null, which ends the search.
      m = m->GetStaff() && m->GetSystem() ? m->GetStaff()->GetMeasure(m->GetSystem()->GetIndex() + 1) : nullptr;
    }
    if (!to) continue;
    auto* tie = dynamic_cast<CTieChunkData*>(from->CreateLinkDefault(m_transaction, to, pending.hidden));
    if (!tie) continue;
    // Recorded when the import keeps history, else set at once.
    if (pending.direction != 0) {
      const int32_t below = pending.direction == -1 ? 1 : 0;
      if (!tie->ChangeProperty(m_transaction, CTieChunkData::kPropertyBelow, below))
        tie->SetProperty(CTieChunkData::kPropertyBelow, below);
    }
  }
  m_pendingTies.clear();
}
