// cant-recognize: recognises page files with the program's recognition job and writes the
// score it makes (.ruz, through the program's saver) and, from that score, a JSON summary in
// the corpus-truth/1 form the evaluator reads.
//
//   cant-recognize PAGE... [-o OUT.ruz] [--json OUT.json] [--threads N] [--tracking] [--times]
//                  [--jobs N] [--json-of SAVED.ruz] [--setting ID=VALUE]
//
// `--jobs N` recognises the pages N times over in one process, one job after another (for
// measurement); the score written is the last job's.
// Pages are TIFF or BMP files (every page of a multi-page file) or PDF files (converted as the
// program converts them): what the image library reads. Exit status 0 when every page could be read, 1 when one
// could not, 2 for a wrong command line.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QStringDecoder>

#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "base/AppSettings.h"
#include "base/MemorySettings.h"
#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "files/ScoreFileLoader.h"
#include "files/ScoreFileWriter.h"
#include "image/ImageFile.h"
#include "image/ImageLib.h"
#include "image/ImageProc.h"
#include "image/PdfConvert.h"
#include "recog/driver/PagePreparation.h"
#include "recog/driver/PageRequest.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/RecogMerge.h"
#include "recog/locpage/RecognizePages.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/ClefChunk.h"
#include "score/model/DurationChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/DetachedDocument.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/ScoreRecords.h"
#include "score/tree/TreeOperations.h"
#include "score/tree/PartPageImages.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace fs = std::filesystem;
using namespace cant::recog;

namespace {

// ---- pages ----

using SharedImageSet = std::shared_ptr<cant::ImageSet>;

// One page of a loaded file. The image library holds a 1-bit page with the layout recognition
// reads (rows bottom-up, padded to four bytes) but the opposite polarity: PrepareImages turns
// the library's page into recognition's working image in place (a set bit paper, the padding
// paper), on the recognition thread, once; the page is never read in the library's form again.
// No second page-sized buffer is made, so no thread faults in fresh memory for its page. Pages
// are loaded 1-bit only, as the program loads them for recognition: no stage reads a grey
// image, so the item has none (an empty view).
class FilePageItem : public IRecogPageItem {
 public:
  FilePageItem(SharedImageSet set, cant::ImageBuffer* image, int width, int height, int dpi, unsigned number,
               std::string path)
      : set_(std::move(set)), image_(image), width_(width), height_(height), dpi_(dpi), number_(number),
        path_(std::move(path)) {}
  ~FilePageItem() override { ReleaseImages(); }

  bool HasImages() const override { return loaded_; }
  bool PrepareImages() override {
    const int stride = PackedStride(width_);
    if (cant::ImageGetStride(image_) != stride || !cant::ImageGetBits(image_)) return false;
    if (!converted_) {
      MakePaperSetBits(cant::ImageGetBits(image_), width_, height_, stride);
      converted_ = true;
      pels_ = dpi_ * kStoredResolutionFactor;
    }
    greyInverted = true;  // nothing to invert
    loaded_ = true;
    return true;
  }
  RecogBitmapView Bilevel() const override {
    return {cant::ImageGetBits(image_), width_, height_, PackedStride(width_), pels_, pels_};
  }
  RecogGreyView Grey() const override { return {}; }
  void SetStoredResolution(int32_t x, int32_t) override { pels_ = x; }
  bool Rotate(double degrees) override {
    cant::PackedBilevelShearRotate(cant::ImageGetBits(image_), width_, height_, pels_, pels_, degrees);
    greyInverted = true;
    return true;
  }
  void ReleaseImages() override { loaded_ = false; }
  unsigned PageNumber() const override { return number_; }
  // The image is at hand from the start (in either polarity, which the count ignores).
  uint64_t WorkEstimate() const override {
    return CountRowTransitions({cant::ImageGetBits(image_), width_, height_, cant::ImageGetStride(image_), 0, 0},
                               kWorkEstimateRowStep);
  }
  void SetPageNumber(unsigned number) { number_ = number; }
  int Dpi() const { return dpi_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::string& Path() const { return path_; }

 private:
  SharedImageSet set_;  // holds image_
  cant::ImageBuffer* image_;
  int width_, height_, dpi_;
  unsigned number_;
  std::string path_;  // the file as given
  int32_t pels_ = 0;
  bool loaded_ = false;
  bool converted_ = false;  // the page is in recognition's form
};

bool EndsWith(std::string s, const char* suffix) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Why the pages of an image file could not be read: the reason the reader gave for the load
// that just failed on this thread (the BMP reader's for a BMP file, libtiff's for a TIFF file).
std::string PageFileFailureText(const std::string& file) {
  std::string reason = cant::ImageLastLoadError();
  if (reason.empty()) reason = "its pages cannot be read";
  switch (cant::ImageFileDiagnose(file.c_str())) {
    case cant::kImageFileCannotOpen: return std::string("it cannot be opened: ") + std::strerror(errno);
    case cant::kImageFileDamaged: return "it is damaged: " + reason;
    default: return reason;
  }
}

// Every page of the file, made 1-bit as the program makes it (grey and colour pages through
// the automatic threshold). False with a message when nothing could be read.
bool LoadPages(const std::string& path, size_t fileIndex, std::vector<std::unique_ptr<FilePageItem>>& out,
               std::string& error) {
  std::string file = path;
  fs::path converted;
  if (EndsWith(path, ".pdf")) {
    converted = fs::temp_directory_path() / ("cant-recognize-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(fileIndex) + ".tif");
    // As the program converts a PDF to open it: 350 dpi grey pages, its first pages only.
    cant::PdfConversionReport report;
    const int code = cant::PdfToImageConverter(path, converted.string(), 350, 350, 8, COMPRESSION_LZW, &report,
                                               cant::kPdfMaxConvertedPages);
    if (code != cant::kPdfOk) {
      error = "cannot convert the PDF file " + path + ": " + report.failure;
      return false;
    }
    file = converted.string();
  }
  uint16_t kind = 0;
  SharedImageSet set(cant::ImageSetLoadConverted(file.c_str(), 0, &kind), cant::ImageSetFree);
  if (!converted.empty()) {
    std::error_code ec;
    fs::remove(converted, ec);
  }
  const int count = set ? cant::ImageSetGetCount(set.get()) : 0;
  if (count <= 0) {
    error = "cannot read " + path + " (pages are read from TIFF, BMP and PDF files): " +
            PageFileFailureText(converted.empty() ? file : path);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    cant::ImageBuffer* image = cant::ImageSetGetPage(set.get(), i);
    if (image && cant::ImageGetType(image) != cant::kImageBilevel) {
      const int threshold = cant::ComputeAutoThreshold(image);
      if (cant::ImageConvertToBilevel(image, threshold) != 0) image = nullptr;
    }
    const int width = image ? cant::ImageGetWidth(image) : 0, height = image ? cant::ImageGetHeight(image) : 0;
    if (!image || cant::ImageGetType(image) != cant::kImageBilevel || width <= 0 || height <= 0 ||
        width > kMaxPageSide || height > kMaxPageSide) {
      error = "page " + std::to_string(i + 1) + " of " + path + " is not a page of at most 32767 pixels a side";
      return false;
    }
    int dpi = (cant::ImageGetXDpi(image) + cant::ImageGetYDpi(image)) / 2;
    if (dpi <= 0) dpi = 300;
    out.push_back(std::make_unique<FilePageItem>(set, image, width, height, dpi, 0, path));
  }
  return true;
}

// ---- settings: the program's internal set, as the program defines it ----

class ToolSettingsSources : public IAppSettingsSources {
 public:
  std::array<uint8_t, 4> PdfPrinterBytes() const override { return {}; }
  std::vector<std::string> InstrumentTemplateNames() const override { return {}; }
  DWORD BuiltInKeyOfNote(int) const override { return 0; }
  std::string VstPluginList() const override { return {}; }
  void DefineSharedDocumentPreferences(IPropertiesOwner&) const override {}
};

// ---- the score's classes, registered as the program registers them at its start ----

// The chunk classes and tree records: the score's clean-up makes chunks by their tags (a
// staff's opening clef when it becomes a percussion or tablature staff), and the loader reads
// them back. The staves' services are the program's too: a staff rebuilds its spanning marks
// when it finishes loading, and its tuplets give their events their times.
void RegisterScoreClasses() {
  RegisterEventChunkClasses();
  RegisterMidiEventChunkClasses();
  RegisterSpanningClasses();
  score_tree::RegisterRecords();
  RegisterPartRecord();
  InstallSpanningStaffServices();
}

// ---- reading the saved file back, as the program opens it ----

// The document a saved score is read back into. Besides what the least document holds, it has
// the document setting the measures time their grace notes by, at the value every document of
// the program starts with (before the beat): the score the job assembles has no document and
// is timed that way, and a document without the setting would time grace notes on the beat,
// so that the score read back would start the note after a grace note later than the score
// saved.
class ToolDocument : public CDetachedScoreDocument {
 public:
  ToolDocument() {
    settings_.CreatePreferenceSet(false);
    settings_.AddInt(CSystemManager::kSettingFirstBarNumber, false, 1);
    settings_.AddInt(CMeasure::kSettingGraceBeforeBeat, false, 1);
    settings_.CreateInternalSet(false);
  }
  IPropertiesOwner* GetProperties() override { return &settings_; }

 private:
  IPropertiesOwner settings_;
};

// Loads a saved score through the program's file loader; false with a message when it
// does not open.
bool ReloadScore(const std::string& path, ToolDocument& document, CScore& score) {
  bool refused = false;
  SetScoreFileMessageHandler([&](uint32_t, const std::string& text) {
    refused = true;
    std::fprintf(stderr, "cant-recognize: %s: %s\n", path.c_str(), text.c_str());
  });
  RuzStreamReader reader(path);
  if (!reader.LoadFile()) {
    std::fprintf(stderr, "cant-recognize: cannot read %s back\n", path.c_str());
    return false;
  }
  return score.LoadRuz(&document, reader) && !refused;
}

// ---- the score as JSON (corpus-truth/1), read from the score model ----

QJsonObject ClefJson(int kind) {
  switch (kind) {
    case CClefChunk::kBass: return {{"sign", "F"}, {"line", 4}};
    case CClefChunk::kAlto: return {{"sign", "C"}, {"line", 3}};
    case CClefChunk::kTenor: return {{"sign", "C"}, {"line", 4}};
    case CClefChunk::kMezzoSoprano: return {{"sign", "C"}, {"line", 2}};
    case CClefChunk::kTrebleOttavaAlta: return {{"sign", "G"}, {"line", 2}, {"octave_change", 1}};
    case CClefChunk::kTrebleOttavaBassa: return {{"sign", "G"}, {"line", 2}, {"octave_change", -1}};
    case CClefChunk::kBassOttavaAlta: return {{"sign", "F"}, {"line", 4}, {"octave_change", 1}};
    case CClefChunk::kBassOttavaBassa: return {{"sign", "F"}, {"line", 4}, {"octave_change", -1}};
    // The percussion and tablature clefs stand on the middle of the stave: line 3, as the
    // engraved pages' truth gives it.
    case CClefChunk::kPercussion: return {{"sign", "percussion"}, {"line", 3}};
    case CClefChunk::kTablature: return {{"sign", "TAB"}, {"line", 3}};
    default: return {{"sign", "G"}, {"line", 2}};
  }
}

// The key in force as the corpus truth writes it: sharps positive, flats negative.
QJsonObject KeyJson(const CKeySignatureChunk* key) {
  int fifths = 0;
  if (key) fifths = key->GetKind() == CKeySignatureChunk::kFlats ? -key->GetCount() : key->GetCount();
  return {{"fifths", fifths}};
}

// The time signature in force: its two numbers, and for the common-time and cut-time
// symbols which one it is.
QJsonObject TimeJson(const CTimeSignatureChunk& time) {
  int32_t numerator = 4, denominator = 4;
  time.GetSignature(&numerator, &denominator);
  QJsonObject t{{"beats", QString::number(numerator)}, {"beat_type", QString::number(denominator)}};
  if (time.GetDenominator() == 0) t["symbol"] = numerator == 2 ? "cut" : "common";
  return t;
}

// A time of the score (a whole note is half a double whole) as an exact fraction of a whole.
QString WholeFraction(int64_t time) {
  int64_t num = time, den = CDurationChunk::kDoubleWhole / 2;
  const int64_t g = std::gcd(num < 0 ? -num : num, den);
  if (g > 1) {
    num /= g;
    den /= g;
  }
  return den == 1 ? QString::number(num) : QString("%1/%2").arg(num).arg(den);
}

// The grid of a bar that holds tuplets of a count the score's units cannot divide (five, nine,
// eleven, ...): a 384th of a whole divided by every tuplet count of the bar (a seven beside a
// five: its notes' times after the five's are off by the five's units too); 0 when it holds
// none. The score keeps the times of such notes truncated to whole units, up to a unit short
// per note.
int64_t TupletGrid(const CMeasure& m) {
  const int64_t whole = CDurationChunk::kDoubleWhole / 2;
  int64_t counts = 1;
  bool undivided = false;
  for (const CMeasureChunk* chunk : m.GetChunks()) {
    const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
    if (!event) continue;
    std::vector<CDurationChunk*> voices;
    event->CollectVoices(voices);
    for (const CDurationChunk* d : voices)
      for (size_t k = 0; const IDurationTuplet* t = d->GetTupletAt(k); ++k) {
        const int64_t actual = t->GetActualCount();
        if (actual <= 1) continue;
        undivided = undivided || whole % actual != 0;
        counts = std::lcm(counts, actual);
      }
  }
  return undivided && counts < 1000 ? 384 * counts : 0;
}

// A time of a bar with such a grid, as an exact fraction: a time the units hold with a
// denominator of at most 3072 stands as it is; another within a few units of the grid is
// written as the grid's.
QString WholeFraction(int64_t time, int64_t grid) {
  const int64_t whole = CDurationChunk::kDoubleWhole / 2;
  if (grid <= 0 || whole / std::gcd(time < 0 ? -time : time, whole) <= 3072) return WholeFraction(time);
  const int64_t p = (time * grid + whole / 2) / whole;
  if (std::llabs(p * whole - time * grid) > 32 * grid) return WholeFraction(time);
  const int64_t g = std::max<int64_t>(std::gcd(p < 0 ? -p : p, grid), 1);
  const int64_t num = p / g, den = grid / g;
  return den == 1 ? QString::number(num) : QString("%1/%2").arg(num).arg(den);
}

const char* TypeName(int code) {
  static const char* names[] = {"breve", "breve", "whole", "half", "quarter", "eighth", "16th", "32nd", "64th", "128th", "256th"};
  return code >= 0 && code <= 10 ? names[code] : "quarter";
}

// A text of the score as JSON text: UTF-8 as it is, anything else read as Windows-1252 (the
// text reader's letters), so that no letter becomes a replacement character.
QString ScoreText(const std::string& text) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8.decode(QByteArrayView(text.data(), qsizetype(text.size())));
  if (!utf8.hasError()) return decoded;
  // Bytes 0x80 to 0x9F of Windows-1252 (0 where unassigned: kept as the byte).
  static const char16_t kHigh[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                     0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                     0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
  QString out;
  out.reserve(qsizetype(text.size()));
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const char16_t high = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : 0;
    out.append(QChar(high ? high : char16_t(b)));
  }
  return out;
}

// The notes and rests of a measure, events in order, voices in slot order, the notes of a
// stem from the top; pitches as the score sounds them from clef, key and accidentals.
// The event's syllables, one per verse that has one, in the truth's form: verse number from 1,
// text and its place in its word. `joined` keeps per verse whether the staff's previous
// syllable went on with a hyphen.
QJsonArray EventLyrics(const CVerticalEventChunk& event, std::vector<bool>& joined) {
  QJsonArray lyrics;
  for (int32_t verse = 0; verse < event.GetVerseCount(); ++verse) {
    const CLyricSyllable s = event.GetLyric(verse);
    if (s.IsEmpty()) continue;
    if (joined.size() <= size_t(verse)) joined.resize(size_t(verse) + 1, false);
    const bool before = joined[size_t(verse)];
    const bool after = s.GetSeparator() == '-';
    joined[size_t(verse)] = after;
    const char* syllabic = before ? (after ? "middle" : "end") : (after ? "begin" : "single");
    lyrics.append(QJsonObject{{"number", QString::number(verse + 1)},
                              {"text", ScoreText(s.GetText())},
                              {"syllabic", syllabic}});
  }
  return lyrics;
}

// A note written on the staff above or below its stem's staff (a beam across a piano's
// staves) is listed with that staff, where the page shows it: `above` and `below` take them
// (null: they stay with their stem's staff).
QJsonArray MeasureNotes(const CMeasure& m, std::vector<bool>& joined, QJsonArray* above = nullptr,
                        QJsonArray* below = nullptr) {
  static const char* letters = "CDEFGAB";
  static const int semitones[] = {0, 2, 4, 5, 7, 9, 11};
  QJsonArray notes;
  const int64_t grid = TupletGrid(m);
  for (const CMeasureChunk* chunk : m.GetChunks()) {
    const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk);
    if (!event) continue;
    std::vector<CDurationChunk*> voices;
    event->CollectVoices(voices);
    // The syllables go with the event's first note or rest.
    QJsonArray lyrics = EventLyrics(*event, joined);
    for (const CDurationChunk* d : voices) {
      QJsonObject base{{"onset", WholeFraction(event->GetTime(), grid)},
                       {"dur", WholeFraction(d->GetDuration(true), grid)},
                       {"type", TypeName(d->GetDurationCode())},
                       {"dots", d->GetDots()},
                       {"voice", QString::number(d->GetVoice() + 1)}};
      if (event->IsGrace()) base["grace"] = true;
      if (!lyrics.isEmpty()) {
        base["lyrics"] = lyrics;
        lyrics = QJsonArray();
      }
      if (dynamic_cast<const CRestChunk*>(d)) {
        QJsonObject rest = base;
        rest["kind"] = "rest";
        notes.append(rest);
        continue;
      }
      // Tablature chords: one entry per fret number, its string counted from the bottom line.
      if (const auto* tab = dynamic_cast<const CTabulatureStemChunk*>(d)) {
        bool firstTab = true;
        for (const CTabulatureNoteChunk* n : tab->GetNotes()) {
          QJsonObject note = base;
          note["kind"] = "tab";
          note["string"] = n->GetString();
          note["fret"] = n->GetFret();
          // The key: the string's pitch and the fret.
          const int midi = n->GetMidiKey(false);
          if (midi >= 0 && midi <= 127) note["midi"] = midi;
          note["chord"] = !firstTab;
          firstTab = false;
          notes.append(note);
        }
        continue;
      }
      const auto* stem = dynamic_cast<const CStemChunk*>(d);
      if (!stem) continue;
      bool first = true;
      for (const CNoteChunk* n : stem->GetNotes()) {
        QJsonObject note = base;
        // A pitch only where a clef that gives one is in force (a tablature clef does not);
        // a note under a percussion clef is unpitched: its onset and duration are all it has.
        const CClefChunk* clef = event->GetClefForStaff(n->GetPitchWord() & 0x2F0000);
        const bool percussion = clef && clef->GetKind() == CClefChunk::kPercussion;
        const bool pitched = clef && clef->GetKind() != CClefChunk::kTablature && !percussion;
        note["kind"] = percussion ? "unpitched" : "note";
        // The staff step (0 the bottom line), which is known without a clef.
        note["staff_step"] = static_cast<int>(n->GetPitchWord() & 0xFFFF) - 0x8000;
        const int midi = pitched ? n->GetMidiKey(false) : -1;
        const int s = pitched ? const_cast<CNoteChunk*>(n)->RefreshDiatonicStep() : -1;
        if (pitched && s >= 0 && s < 7 * 11 && midi >= 0 && midi <= 127) {
          note["midi"] = midi;
          note["step"] = QString(QChar(letters[s % 7]));
          note["octave"] = s / 7 - 1;
          note["alter"] = midi - (semitones[s % 7] + (s / 7) * 12);
        }
        note["chord"] = !first;
        QJsonArray tie;
        if (n->GetTiedPrevNote()) tie.append("stop");
        if (n->GetTiedNextNote()) tie.append("start");
        if (!tie.isEmpty()) note["tie"] = tie;
        first = false;
        const uint32_t staff = n->GetPitchWord() & 0x2F0000;
        QJsonArray* other = staff == 0x200000 ? above : staff == 0x10000 ? below : nullptr;
        (other ? *other : notes).append(note);
      }
    }
  }
  return notes;
}

// The rest of a whole bar of the measure's time (a bar of a multi-bar rest), as the corpus
// truth writes a measure rest.
QJsonObject BarRestJson(const CMeasure& m) {
  return QJsonObject{{"onset", "0"}, {"dur", WholeFraction(m.GetBarDuration())}, {"type", "whole"},
                     {"dots", 0},   {"voice", "1"},                          {"kind", "rest"}};
}

// Measures in written order (bar columns; a multi-bar rest counts its bars, each a bar rest), systems as
// recognition made them (a bar column starts a system where its first recognised measure lies
// on another page, left of the last one's, or on another stave than the measure of that staff
// in the column before: a system of one bar included), and per staff the measures with the
// clef, key and time in force and their notes and rests.
QJsonObject ScoreJson(const CScore& score, const std::vector<std::string>& sources) {
  QJsonArray measures, systems, parts;
  QJsonArray sourceList;
  for (const std::string& s : sources) sourceList.append(QString::fromStdString(s));
  int index = 0;
  for (int p = 0; p < score.GetPartCount(); ++p) {
    const CPart* part = score.GetPart(p);
    const CSystemManager* grid = part->GetSystemManager();
    const int rows = grid->GetStaffCount();
    std::vector<QJsonArray> staffMeasures(static_cast<size_t>(rows));
    std::vector<std::vector<bool>> joined(static_cast<size_t>(rows));
    QJsonArray systemMeasures;
    int lastPage = -1, lastLeft = -1;
    const CSystem* lastColumn = nullptr;
    for (int c = 0; c < grid->GetSystemCount(); ++c) {
      const CSystem* column = grid->GetSystem(c);
      // The column's place on the page: its first recognised measure.
      int page = -1, left = -1, row = -1, top = 0, height = 0;
      for (int r = 0; r < rows && page < 0; ++r) {
        const CMeasure* m = column->GetMeasure(r);
        if (m && m->IsVisible() && m->GetRecogRect().HasPage()) {
          page = m->GetRecogRect().GetPage();
          left = m->GetRecogRect().Left();
          top = m->GetRecogRect().Top();
          height = m->GetRecogRect().Bottom() - top;
          row = r;
        }
      }
      // The same staff's measure in the column before, on the same stave of the page.
      bool sameStave = false;
      if (const CMeasure* before = lastColumn && row >= 0 ? lastColumn->GetMeasure(row) : nullptr;
          before && before->IsVisible() && before->GetRecogRect().HasPage()) {
        const CPageRect& b = before->GetRecogRect();
        sameStave = std::abs(b.Top() - top) <= std::max(1, std::max(height, b.Bottom() - b.Top()) / 2);
      }
      const bool newSystem = c == 0 || page != lastPage || left < lastLeft || (row >= 0 && !sameStave);
      lastColumn = column;
      if (newSystem && !systemMeasures.isEmpty()) {
        systems.append(QJsonObject{{"measures", systemMeasures}});
        systemMeasures = QJsonArray();
      }
      lastPage = page;
      lastLeft = left;
      for (int bar = 0; bar < std::max(1, column->GetBarCount()); ++bar) {
        measures.append(QJsonObject{{"index", index}, {"number", QString::number(index + 1)}});
        systemMeasures.append(index);
        // Each staff's notes, with those its neighbours write on it.
        std::vector<QJsonArray> notes(static_cast<size_t>(rows)), visiting(static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r) {
          const CMeasure* m = column->GetMeasure(r);
          if (!m || bar != 0 || (column->GetBarCount() > 1 && m->IsVisible())) continue;
          notes[static_cast<size_t>(r)] =
              MeasureNotes(*m, joined[static_cast<size_t>(r)], r > 0 ? &visiting[static_cast<size_t>(r - 1)] : nullptr,
                           r + 1 < rows ? &visiting[static_cast<size_t>(r + 1)] : nullptr);
        }
        for (int r = 0; r < rows; ++r)
          for (const auto& note : visiting[static_cast<size_t>(r)]) notes[static_cast<size_t>(r)].append(note);
        for (int r = 0; r < rows; ++r) {
          const CMeasure* m = column->GetMeasure(r);
          // A multi-bar rest (its count read) is a rest of a whole bar in each of its bars.
          const bool multiRest = column->GetBarCount() > 1 && m && m->IsVisible();
          QJsonObject sm{{"index", index},
                         {"number", QString::number(index + 1)},
                         {"notes", multiRest ? QJsonArray{BarRestJson(*m)} : notes[static_cast<size_t>(r)]}};
          if (m && !m->IsVisible()) sm["shown"] = false;
          if (const CClefChunk* clef = m ? m->GetClefAt(0) : nullptr) sm["clef"] = ClefJson(clef->GetKind());
          if (m) sm["key"] = KeyJson(m->GetKeySignature());
          if (const CTimeSignatureChunk* time = m ? m->GetTimeSignature() : nullptr) sm["time"] = TimeJson(*time);
          if (m && bar == 0) {
            // Chord symbols: the name, the grid (strings x 16 + fret lines) and each string's
            // entry (first string first).
            QJsonArray chords;
            for (const CMeasureChunk* chunk : m->GetChunks()) {
              const auto* chord = dynamic_cast<const CGuitarChordChunk*>(chunk);
              if (!chord) continue;
              const CGuitarChunkData& data = chord->GetData();
              QJsonArray strings;
              for (int k = 0; k < data.StringCount() && k < 16; ++k) strings.append(data.strings[static_cast<size_t>(k)]);
              chords.append(QJsonObject{{"name", ScoreText(chord->GetChordNameDefault())},
                                        {"grid", data.grid},
                                        {"strings", strings}});
            }
            if (!chords.isEmpty()) sm["guitar_chords"] = chords;
          }
          staffMeasures[static_cast<size_t>(r)].append(sm);
        }
        ++index;
      }
    }
    if (!systemMeasures.isEmpty()) systems.append(QJsonObject{{"measures", systemMeasures}});
    QJsonArray staves;
    for (int r = 0; r < rows; ++r)
      staves.append(QJsonObject{{"staff", r + 1}, {"measures", staffMeasures[static_cast<size_t>(r)]}});
    parts.append(QJsonObject{{"id", QString("P%1").arg(p + 1)}, {"staff_count", rows}, {"staves", staves}});
  }
  return QJsonObject{{"format", "corpus-truth/1"},
                     {"source", sourceList},
                     {"measure_count", index},
                     {"measures", measures},
                     {"systems", systems},
                     {"parts", parts}};
}

// Where the time went: the job's wall and CPU time, pages per second, and each stage's share
// of the pages' summed CPU time (the symbol stage holds the stem pass and the commit).
void PrintTimes(const std::vector<RecogJobPageResult>& results, double wall, double cpu, long faults,
                double assemble, int threads) {
  double prepare = 0, total = 0;
  std::array<double, kRecogStageCount> stages{};
  for (const RecogJobPageResult& r : results) {
    prepare += r.prepareSeconds;
    total += r.totalSeconds;
    for (int k = 0; k < kRecogStageCount; ++k) stages[size_t(k)] += r.stageSeconds[size_t(k)];
  }
  const double n = double(std::max<size_t>(results.size(), 1));
  std::fprintf(stderr, "%zu pages, %d thread%s: %.3f s wall, %.3f s CPU, %.2f pages/s, %.1f ms CPU a page (mean, on "
               "its thread)\n", results.size(), threads, threads == 1 ? "" : "s", wall, cpu, results.size() / wall,
               1000.0 * total / n);
  // Fresh memory is costly (a fault per 4 KB page on first touch, which in a virtual machine
  // can cost more than the work done on the page): the job's page faults, all threads.
  std::fprintf(stderr, "  %ld page faults in the job (%.0f a page)\n", faults, double(faults) / n);
  const double sum = std::max(total, 1e-9);
  std::fprintf(stderr, "  %-14s %8.1f ms CPU a page  %5.1f %%\n", "prepare", 1000.0 * prepare / n, 100.0 * prepare / sum);
  double staged = prepare;
  for (int k = 0; k < kRecogStageCount; ++k) {
    const double t = stages[size_t(k)];
    staged += t;
    std::fprintf(stderr, "  %-14s %8.1f ms CPU a page  %5.1f %%\n", RecogStageName(static_cast<RecogStage>(k)),
                 1000.0 * t / n, 100.0 * t / sum);
  }
  std::fprintf(stderr, "  %-14s %8.1f ms CPU a page  %5.1f %%\n", "end of page", 1000.0 * (total - staged) / n,
               100.0 * (total - staged) / sum);
  std::fprintf(stderr, "  %-14s %8.1f ms in all (after the job)\n", "into a score", 1000.0 * assemble);
  // Each thread's first page pays for what the thread makes once (its stages, its tables' first
  // touch, the nets); the rest is the steady cost of a page.
  double first = 0, later = 0;
  int firstCount = 0, laterCount = 0;
  // (A thread's first page is the one it took first, which on several threads need not be
  // the first of its pages in page order: the dearest pages are taken first.)
  std::vector<const RecogJobPageResult*> firstOf(size_t(std::max(threads, 1)), nullptr);
  for (const RecogJobPageResult& r : results) {
    const size_t t = size_t(std::clamp(r.thread, 0, std::max(threads, 1) - 1));
    if (!firstOf[t] || r.startWall < firstOf[t]->startWall) firstOf[t] = &r;
  }
  for (const RecogJobPageResult& r : results) {
    const size_t t = size_t(std::clamp(r.thread, 0, std::max(threads, 1) - 1));
    if (firstOf[t] == &r) {
      first += r.totalSeconds;
      ++firstCount;
    } else {
      later += r.totalSeconds;
      ++laterCount;
    }
  }
  std::fprintf(stderr, "  first page of a thread %.1f ms CPU (%d), later pages %.1f ms CPU (%d)\n",
               firstCount ? 1000.0 * first / firstCount : 0.0, firstCount,
               laterCount ? 1000.0 * later / laterCount : 0.0, laterCount);
  // The same by stage: where a thread's first page spends what its later pages do not.
  if (firstCount && laterCount) {
    std::array<double, kRecogStageCount + 2> firstBy{}, laterBy{};  // prepare, stages, end of page
    for (const RecogJobPageResult& r : results) {
      const size_t t = size_t(std::clamp(r.thread, 0, std::max(threads, 1) - 1));
      auto& by = firstOf[t] == &r ? firstBy : laterBy;
      double staged = r.prepareSeconds;
      by[0] += r.prepareSeconds;
      for (int k = 0; k < kRecogStageCount; ++k) {
        by[size_t(k) + 1] += r.stageSeconds[size_t(k)];
        staged += r.stageSeconds[size_t(k)];
      }
      by[kRecogStageCount + 1] += r.totalSeconds - staged;
    }
    std::fprintf(stderr, "  first / later page by stage, ms CPU:");
    for (size_t k = 0; k < firstBy.size(); ++k) {
      const char* name = k == 0 ? "prepare"
                         : k <= size_t(kRecogStageCount) ? RecogStageName(static_cast<RecogStage>(k - 1))
                                                         : "end of page";
      std::fprintf(stderr, " %s %.1f / %.1f", name, 1000.0 * firstBy[k] / firstCount, 1000.0 * laterBy[k] / laterCount);
    }
    std::fprintf(stderr, "\n");
  }
  // Per page: its CPU on its thread (pages differ several times over, and with few pages per
  // thread the dearest page bounds the job's wall time whatever the thread count).
  const RecogJobPageResult* dearest = nullptr;
  for (const RecogJobPageResult& r : results) {
    std::fprintf(stderr, "  page %-3u %7.1f ms CPU  thread %-2d wall %7.1f .. %7.1f ms  estimate %llu  staves lent %d  tables lent %d\n",
                 r.pageNumber, 1000.0 * r.totalSeconds, r.thread, 1000.0 * r.startWall, 1000.0 * r.endWall,
                 static_cast<unsigned long long>(r.workEstimate), r.lentTasks, r.lentPageTasks);
    if (!dearest || r.totalSeconds > dearest->totalSeconds) dearest = &r;
  }
  if (dearest)
    std::fprintf(stderr, "  dearest page %u: %.1f ms CPU, %.1f %% of the pages' CPU\n", dearest->pageNumber,
                 1000.0 * dearest->totalSeconds, 100.0 * dearest->totalSeconds / sum);
  // The job's start and end: when the first page was taken and the last one ended (wall, from
  // the job's start), and how long the job took after that to return.
  {
    double first = -1, last = 0;
    for (const RecogJobPageResult& r : results) {
      if (first < 0 || r.startWall < first) first = r.startWall;
      last = std::max(last, r.endWall);
    }
    std::fprintf(stderr, "  job: first page taken at %.1f ms, last page ended at %.1f ms, returned %.1f ms after that\n",
                 1000.0 * std::max(first, 0.0), 1000.0 * last, 1000.0 * std::max(0.0, wall - last));
  }
  // Per thread: set-up CPU, its pages' CPU, when it took its first page and gave back its last
  // (wall, from the job's start), and how long it then waited for the others.
  for (int t = 0; t < threads; ++t) {
    double setup = 0, pagesCpu = 0, from = -1, to = 0;
    int count = 0;
    for (const RecogJobPageResult& r : results) {
      if (r.thread != t) continue;
      setup += r.setupSeconds;
      pagesCpu += r.totalSeconds;
      if (from < 0 || r.startWall < from) from = r.startWall;
      to = std::max(to, r.endWall);
      ++count;
    }
    if (count == 0) continue;
    std::fprintf(stderr, "  thread %-2d %2d page%s  set-up %6.1f ms CPU  pages %7.1f ms CPU  wall %7.1f .. %7.1f ms  "
                 "idle at the end %6.1f ms\n", t, count, count == 1 ? " " : "s", 1000.0 * setup, 1000.0 * pagesCpu,
                 1000.0 * from, 1000.0 * to, 1000.0 * (wall - to));
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: cant-recognize PAGE... [-o OUT.ruz] [--json OUT.json] [--threads N] [--tracking] [--times]\n"
               "                     [--reload-json OUT.json]  (the saved score read back, as JSON)\n"
               "                     [--json-of SAVED.ruz]  (nothing recognised: the JSON of that saved score)\n"
               "                     [--start-at MS]  (the job starts at this wall-clock time, in ms since the epoch,\n"
               "                                       once the pages are read: jobs of several processes at once)\n"
               "                     [--jobs N]  (the pages recognised N times over, one job after another; the\n"
               "                                  score written is the last job's)\n"
               "                     [--setting ID=VALUE]  (a recognition setting other than its default)\n"
               "PAGE: a TIFF, BMP or PDF file (every page of it)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  cant::ApplyProcessMemorySettings();
  QCoreApplication app(argc, argv);
  RegisterScoreClasses();
  std::vector<std::string> inputs;
  std::string ruzPath, jsonPath, reloadJsonPath, jsonOfPath;
  int threads = 1;
  bool times = false;
  bool tracking = false;
  long long startAt = 0;
  int jobs = 1;
  std::vector<std::pair<uint32_t, int>> settingsGiven;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "-o" || a == "--json" || a == "--threads" || a == "--reload-json" || a == "--json-of" ||
         a == "--start-at" || a == "--jobs" || a == "--setting") &&
        i + 1 >= argc)
      return Usage();
    if (a == "-o") {
      ruzPath = argv[++i];
    } else if (a == "--json") {
      jsonPath = argv[++i];
    } else if (a == "--reload-json") {
      reloadJsonPath = argv[++i];
    } else if (a == "--json-of") {
      jsonOfPath = argv[++i];
    } else if (a == "--threads") {
      threads = std::atoi(argv[++i]);
      if (threads < 1 || threads > 256) return Usage();
    } else if (a == "--start-at") {
      char* end = nullptr;
      startAt = std::strtoll(argv[++i], &end, 10);
      if (!end || *end || startAt <= 0) return Usage();
    } else if (a == "--jobs") {
      jobs = std::atoi(argv[++i]);
      if (jobs < 1 || jobs > 1000) return Usage();
    } else if (a == "--setting") {
      const std::string given = argv[++i];
      const size_t eq = given.find('=');
      char* end = nullptr;
      const long id = eq == std::string::npos ? 0 : std::strtol(given.c_str(), &end, 10);
      if (id <= 0 || end != given.c_str() + eq) return Usage();
      const long value = std::strtol(given.c_str() + eq + 1, &end, 10);
      if (!end || *end || eq + 1 == given.size()) return Usage();
      settingsGiven.push_back({static_cast<uint32_t>(id), static_cast<int>(value)});
    } else if (a == "--tracking") {
      tracking = true;
    } else if (a == "--times") {
      times = true;
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      inputs.push_back(a);
    }
  }
  if (inputs.empty() || (!reloadJsonPath.empty() && ruzPath.empty())) return Usage();
  if (!jsonOfPath.empty()) {
    // A score saved elsewhere (the program's) as the JSON of these pages; nothing is recognised.
    ToolDocument document;
    CScore saved;
    if (jsonPath.empty() || !ReloadScore(jsonOfPath, document, saved)) return jsonPath.empty() ? Usage() : 1;
    const QByteArray json = QJsonDocument(ScoreJson(saved, inputs)).toJson(QJsonDocument::Indented);
    std::ofstream out(jsonPath, std::ios::binary);
    out.write(json.constData(), json.size());
    return out ? 0 : 1;
  }

  std::vector<std::unique_ptr<FilePageItem>> items;
  const auto loadStart = std::chrono::steady_clock::now();
  {
    // The files are read side by side (PDF files, whose conversion runs an outside library,
    // one after another); pages are numbered in the order of the command line, and the first
    // file in that order that cannot be read is the one reported.
    struct LoadedFile {
      std::vector<std::unique_ptr<FilePageItem>> pages;
      std::string error;
      bool ok = false;
    };
    std::vector<LoadedFile> files(inputs.size());
    std::atomic<size_t> next{0};
    auto load = [&] {
      for (size_t i = next++; i < inputs.size(); i = next++) files[i].ok = LoadPages(inputs[i], i, files[i].pages, files[i].error);
    };
    const bool anyPdf = std::any_of(inputs.begin(), inputs.end(), [](const std::string& p) { return EndsWith(p, ".pdf"); });
    // As many loaders as the CPUs the process may run on, then as few as read the files in as
    // many turns (12 files on 8 CPUs take two turns on 8 loaders as on 6).
    const size_t cpus = size_t(std::max(AllowedCpuCount(), 1));
    const size_t most = std::min(cpus, inputs.size());
    const size_t turns = (inputs.size() + most - 1) / most;
    const int loaders = anyPdf ? 1 : int((inputs.size() + turns - 1) / turns);
    if (loaders <= 1) {
      load();
    } else {
      std::vector<std::thread> pool;
      for (int t = 0; t < loaders; ++t) pool.emplace_back(load);
      for (std::thread& t : pool) t.join();
    }
    unsigned number = 0;
    for (LoadedFile& f : files) {
      if (!f.ok) {
        std::fprintf(stderr, "cant-recognize: %s\n", f.error.c_str());
        return 1;
      }
      for (auto& page : f.pages) {
        page->SetPageNumber(++number);
        items.push_back(std::move(page));
      }
    }
  }

  const double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();

  // The program's settings (preferences and internal ones, from the profile as the program
  // reads them), installed as the application's store: the score's clean-up reads its
  // settings there as it does in the program.
  IPropertiesOwner store;
  ToolSettingsSources sources;
  DefineApplicationSettings(store, sources);
  cant::SetAppProperties(&store);
  struct StoreGuard {
    ~StoreGuard() { cant::SetAppProperties(nullptr); }
  } storeGuard;
  for (const auto& [id, value] : settingsGiven) {
    // Whichever type the setting has takes the value.
    store.SetInt(id, value);
    store.SetBool(id, value != 0);
    if (store.GetInt(id) != value && store.GetBool(id) != (value != 0)) {
      std::fprintf(stderr, "cant-recognize: no setting %u\n", id);
      return 2;
    }
  }
  RecogSettings settings = SnapshotRecogSettings(store);
  if (tracking) settings.trackStaves = true;
  double maxW = 0, maxH = 0;
  std::vector<std::string> paths;
  for (const auto& item : items) {
    AddToLargestPage(item->Width(), item->Height(), item->Dpi(), item->Dpi(), maxW, maxH);
    paths.push_back(item->Path());
  }
  RecogJobOptions options = MakeRecognitionOptions(settings, threads, maxW, maxH, std::move(paths));
  const bool verbose = items.size() > 1;
  options.onPage = [&](size_t done, size_t total, const RecogJobPageResult& r) {
    if (verbose) std::fprintf(stderr, "page %u: %zu of %zu done\n", r.pageNumber, done, total);
  };
  std::vector<IRecogPageItem*> queue;
  for (const auto& item : items) queue.push_back(item.get());

  std::atomic<uint32_t> ids{0};
  if (startAt > 0) {
    // (A time already past starts the job at once.)
    std::this_thread::sleep_until(std::chrono::system_clock::time_point(std::chrono::milliseconds(startAt)));
  }
  std::vector<RecogJobPageResult> results;
  double seconds = 0, cpuSeconds = 0;
  long faults = 0;
  std::chrono::steady_clock::time_point start;
  for (int job = 0; job < jobs; ++job) {
    // (Every job draws its ids afresh: the last job's score is the one a single job makes.)
    ids = 0;
    results.clear();
    rusage usageStart{};
    getrusage(RUSAGE_SELF, &usageStart);
    start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    results = RunRecognitionJob(queue, options, ids);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    rusage usageEnd{};
    getrusage(RUSAGE_SELF, &usageEnd);
    faults = usageEnd.ru_minflt - usageStart.ru_minflt + usageEnd.ru_majflt - usageStart.ru_majflt;
    if (times && job + 1 < jobs) {
      std::fprintf(stderr, "job %d of %d:\n", job + 1, jobs);
      PrintTimes(results, seconds, cpuSeconds, faults, 0, threads);
    }
  }

  int failed = 0;
  for (const RecogJobPageResult& r : results) {
    for (const std::string& m : r.messages) std::fprintf(stderr, "page %u: %s\n", r.pageNumber, m.c_str());
    if (!r.loaded) ++failed;
    if (r.staves == 0) std::fprintf(stderr, "page %u: no staves found; the page adds nothing to the score\n", r.pageNumber);
  }
  CScore score;
  const auto assembleStart = std::chrono::steady_clock::now();
  // The program's Recognize command's own merge and clean-up.
  AssembleRecognizedScore(score, results, ids, options.settings);
  const double assemble =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - assembleStart).count();
  if (times) {
    std::fprintf(stderr, "reading the page files (before the job): %.1f ms\n", 1000.0 * loadSeconds);
    if (jobs > 1) std::fprintf(stderr, "job %d of %d:\n", jobs, jobs);
    PrintTimes(results, seconds, cpuSeconds, faults, assemble, threads);
  }
  if (verbose)
    std::fprintf(stderr, "%zu pages in %.3f s on %d thread%s\n", results.size(), seconds, threads,
                 threads == 1 ? "" : "s");

  int status = failed ? 1 : 0;
  const auto saveStart = std::chrono::steady_clock::now();
  if (!ruzPath.empty()) {
    std::string message;
    if (!SaveScoreFile(score, ruzPath, &message)) {
      std::fprintf(stderr, "cant-recognize: cannot save %s: %s\n", ruzPath.c_str(), message.c_str());
      status = 1;
    }
  }
  auto writeJson = [&](const CScore& from, const std::string& path) {
    const QByteArray json = QJsonDocument(ScoreJson(from, inputs)).toJson(QJsonDocument::Indented);
    std::ofstream out(path, std::ios::binary);
    out.write(json.constData(), json.size());
    if (!out) {
      std::fprintf(stderr, "cant-recognize: cannot write %s\n", path.c_str());
      status = 1;
    }
  };
  const auto jsonStart = std::chrono::steady_clock::now();
  if (!jsonPath.empty()) writeJson(score, jsonPath);
  if (times) {
    const auto now = std::chrono::steady_clock::now();
    std::fprintf(stderr, "saving the score %.1f ms, the JSON summary %.1f ms (after the job, on one thread)\n",
                 1000.0 * std::chrono::duration<double>(jsonStart - saveStart).count(),
                 1000.0 * std::chrono::duration<double>(now - jsonStart).count());
  }
  if (!reloadJsonPath.empty() && status == 0) {
    ToolDocument document;
    CScore reloaded;
    if (ReloadScore(ruzPath, document, reloaded))
      writeJson(reloaded, reloadJsonPath);
    else
      status = 1;
  }
  return status;
}
