/*
 * Answers questions about one page image by passing a box of it to one of 21 nets, and reads whole
 * text regions by scanning them for objects and handing these to a reader task. A page image must
 * be set and the net loaded before a question, otherwise the answer is an untouched SymbolData.
 * All nets loaded here run in one shared scratch memory. The engine folder and the maker of the
 * reader task belong to the process, not to one engine.
 */
#include "recog/nets/Duzirir.h"

#include <atomic>
#include <cstdlib>
#include <iterator>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace duzirir {

namespace {

std::mutex& ContextMutex() {
  static std::mutex m;
  return m;
}
std::string& ContextFolder() {
  static std::string folder;
  return folder;
}

// Starts out building a TextSymbolRecognizer; an empty maker set later makes
// MakeTextSymbolRecognizer throw.
TextSymbolRecognizerMaker& Maker() {
  static TextSymbolRecognizerMaker maker = [](TextSymbolTaskArgs args) -> std::unique_ptr<RecogTask> {
    return std::make_unique<TextSymbolRecognizer>(std::move(args));
  };
  return maker;
}

}  // namespace

void InitEngine(const std::string& folder) {
  {
    std::lock_guard<std::mutex> lock(ContextMutex());
    ContextFolder() = folder + "/";
  }
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

std::string GetEngineFolder() {
  std::lock_guard<std::mutex> lock(ContextMutex());
  // The returned copy is made before the lock is released, so a concurrent InitEngine cannot
  // change it halfway.
  return ContextFolder();
}

void SetTextSymbolRecognizerMaker(TextSymbolRecognizerMaker maker) { Maker() = std::move(maker); }

std::unique_ptr<RecogTask> MakeTextSymbolRecognizer(TextSymbolTaskArgs args) {
  if (!Maker()) throw std::logic_error("text symbol recogniser is not available in this build");
  return Maker()(std::move(args));
}

Duzirir::~Duzirir() = default;

// Replaces the previous page, so images_ never holds more than one entry.
void Duzirir::SetPageImage(ImagePtr image) {
  images_.clear();
  images_.push_back(std::move(image));
}

LearnedNet& Duzirir::NetAt(int position) {
  // The order here defines the position numbers: position 4 is musical_, for example. Moving an
  // entry changes which nets kOrder and callers' position lists load.
  LearnedNet* nets[] = {&all_, &dot_, &flag_, &musical_, &noteheads_, &digits_, &timeNumbers_,
                        &trill_, &rests_, &semicircle_, &shortTie_, &simile_, &singleDigits_,
                        &solidNoteheads_, &stemMiddles_, &stemNotesLines_, &stemNotesSpaces_,
                        &pedals_, &wholeOnLine_, &wholeOnSpace_, &whole_};
  if (position < 1 || position > 21) throw std::out_of_range("net position");
  return *nets[position - 1];
}

void Duzirir::LoadNets() {
  // Every net, the character and symbol nets first.
  static constexpr int kOrder[] = {1, 4, 5, 2, 6, 7, 3, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 10, 19, 20, 21};
  LoadNets(kOrder);
}

void Duzirir::LoadNets(std::span<const int> positions) {
  // Engines starting on several threads at once begin at different nets, so that a table that
  // has to be parsed (not read in place) is parsed by one of them while the others go on.
  static std::atomic<unsigned> starts{0};
  const size_t count = positions.size();
  // An empty list must leave here, as the count is the divisor below.
  if (count == 0) return;
  // With 21 positions and a counter at 22, first is 1: loading begins at the second entry, wraps
  // round and ends with the first, so every entry is still visited once.
  const size_t first = starts.fetch_add(1, std::memory_order_relaxed) % count;
  for (size_t k = 0; k < count; ++k) {
    LearnedNet& net = NetAt(positions[(first + k) % count]);
    // A net whose table the build does not hold stays unloaded and answers 0.
    if (!net.IsLoaded() && net.GetWeights() && net.GetWeightCount() > 0) {
      // The scratch must be handed over before Load, which would otherwise create one for that net
      // alone. Load then grows it to the net's needs and never shrinks it, so it fits the largest
      // net loaded.
      if (!scratch_) scratch_ = std::make_shared<NetScratch>();
      net.UseScratch(scratch_);
      net.Load();
    }
  }
}

void Duzirir::TouchLoadedWeights() {
  // Nets that are not loaded return at once.
  for (int position = 1; position <= 21; ++position) NetAt(position).TouchWeights();
}

SymbolData Duzirir::Ask(LearnedNet& net, int x, int y, int width, int height) {
  SymbolData result;
  if (net.IsLoaded() && !images_.empty() && images_[0])
    net.ClassifyBest(*images_[0], x, y, width, height, result);
  return result;
}

#define DUZIRIR_ACCESSOR(Name, member) \
  SymbolData Duzirir::Name(int x, int y, int width, int height) { return Ask(member, x, y, width, height); }

DUZIRIR_ACCESSOR(ClassifyTimeSignNumber, timeNumbers_)
DUZIRIR_ACCESSOR(ClassifySemicircleTimeSign, semicircle_)
DUZIRIR_ACCESSOR(ClassifyFlag, flag_)
DUZIRIR_ACCESSOR(ClassifyDot, dot_)
DUZIRIR_ACCESSOR(ClassifyTrill, trill_)
DUZIRIR_ACCESSOR(ClassifySolidNotehead, solidNoteheads_)
DUZIRIR_ACCESSOR(ClassifyStemNoteOnLine, stemNotesLines_)
DUZIRIR_ACCESSOR(ClassifyStemNoteInSpace, stemNotesSpaces_)
DUZIRIR_ACCESSOR(ClassifyStemMiddle, stemMiddles_)
DUZIRIR_ACCESSOR(ClassifyWholeNote, whole_)
DUZIRIR_ACCESSOR(ClassifySingleDigit, singleDigits_)
DUZIRIR_ACCESSOR(ClassifyNotehead, noteheads_)
DUZIRIR_ACCESSOR(ClassifyWholeNoteOnLine, wholeOnLine_)
DUZIRIR_ACCESSOR(ClassifyWholeNoteInSpace, wholeOnSpace_)
DUZIRIR_ACCESSOR(ClassifyRest, rests_)
DUZIRIR_ACCESSOR(ClassifyShortTie, shortTie_)
DUZIRIR_ACCESSOR(ClassifySimileMark, simile_)
DUZIRIR_ACCESSOR(ClassifyPedal, pedals_)

#undef DUZIRIR_ACCESSOR

SymbolDataPtr Duzirir::ClassifyCharacter(int x, int y, int width, int height) {
  // The pointer is never null, even when the net could not be asked.
  return SymbolDataPtr(new SymbolData(Ask(all_, x, y, width, height)));
}

SymbolDataPtr Duzirir::ClassifyMusicalSymbol(int x, int y, int width, int height) {
  return SymbolDataPtr(new SymbolData(Ask(musical_, x, y, width, height)));
}

void Duzirir::RecognizeText(int x, int y, int width, int height, ComplexSymbolList& results, int k,
                            int speckArea) {
  // Without the character net or a page, results stays as it was.
  if (!all_.IsLoaded() || images_.empty()) return;
  VerScanner scanner(images_[0], x, y, width, height);
  scanner.SetBoxesOnly(true);  // the reader looks at the objects' boxes alone
  scanner.Run();
  TextSymbolTaskArgs args;
  args.image = images_[0];
  args.x = x;
  args.y = y;
  args.width = width;
  args.height = height;
  // The task gets plain addresses of the net and of results; both outlive it, since the reader
  // runs and is destroyed within this call.
  args.characterNet = &all_;
  args.objects = scanner.TakeObjects();
  args.results = &results;
  args.candidates = k;
  args.speckArea = speckArea;
  std::unique_ptr<RecogTask> reader = MakeTextSymbolRecognizer(std::move(args));
  reader->Run();
}

}  // namespace duzirir
