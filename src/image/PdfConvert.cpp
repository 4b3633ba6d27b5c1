/*
 * Turns a PDF into a multi-page grey TIFF and decides where that file goes. PlanPdfConversion
 * picks the path beside the PDF, an earlier conversion or the cache; ConvertShowingProgress then
 * runs a PdfConversionJob to its end. In the job, render threads take page numbers in order and
 * leave images in a map, and one writer thread takes them out by page number, hands over copies if
 * asked, and writes the TIFF. They share State under one mutex and one condition variable. A job
 * is started once, then waited for or cancelled; its destructor cancels and joins.
 */
#include "image/PdfConvert.h"

#include <tiffio.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <optional>
#include <mutex>
#include <thread>
#include <utility>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/StringTable.h"
#include "image/ImageFile.h"
#include "image/ImageLib.h"

namespace cant {
namespace {

std::atomic<IPdfConvertUi*> g_ui{nullptr};

// Written into the first page's ImageDescription; its presence tells a converted file from a
// TIFF the user keeps beside the PDF.
constexpr const char* kConversionMark = "Cantorelle PDF conversion of ";

// The PDF library's messages never reach the standard error stream. While a thread opens or
// renders a PDF they are collected for the reason of a failure (the library calls back on the
// thread that met the error).
thread_local std::string* t_libraryMessages = nullptr;

// Bytes of the file may reach the library's messages: anything but printable ASCII is escaped.
// Its line ends become spaces.
std::string PrintableText(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  std::string out = cant::EscapeUnprintable(text);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void Collect(const std::string& message, void*) {
  std::string* into = t_libraryMessages;
  // A thread without a LibraryMessages drops the text. The length is tested before the text is
  // added, so the total can pass 300 by one message.
  if (!into || into->size() > 300) return;  // the first messages tell the cause; the rest follow from it
  std::string text = PrintableText(message);
  // The library's plain errors come as "error: <what>"; the kind of the others is kept.
  if (text.rfind("error: ", 0) == 0) text.erase(0, 7);
  if (text.empty() || into->find(text) != std::string::npos) return;
  if (!into->empty()) *into += "; ";
  *into += text;
}

void SilencePoppler() {
  static const bool once = [] {
    poppler::set_debug_error_function(&Collect, nullptr);
    return true;
  }();
  (void)once;
}

// Collects the library's messages on this thread while it lives.
class LibraryMessages {
 public:
  // The earlier target is kept and put back, so collectors may nest; each must end on the thread
  // that made it, in reverse order of creation.
  LibraryMessages() : previous_(t_libraryMessages) { t_libraryMessages = &text_; }
  ~LibraryMessages() { t_libraryMessages = previous_; }
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  std::string* previous_;
};

}  // namespace

void SetPdfConvertUi(IPdfConvertUi* ui) { g_ui.store(ui); }
IPdfConvertUi* GetPdfConvertUi() { return g_ui.load(); }

bool FileCanBeOpened(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly);
}

bool IsPdfConversionOutput(const std::string& path) {
  TiffFile* file = TiffFileOpenRead(path.c_str());
  if (!file) return false;
  const char* description = nullptr;
  // The description belongs to the open TIFF handle, so it is compared before the close. A file
  // that does not open as a TIFF, or has no description, counts as foreign.
  bool ours = TIFFGetField(TiffGetHandle(file), TIFFTAG_IMAGEDESCRIPTION, &description) && description &&
              std::strncmp(description, kConversionMark, std::strlen(kConversionMark)) == 0;
  TiffFileClose(file);
  return ours;
}

bool FitPdfPage(double widthPts, double heightPts, int* xDpi, int* yDpi) {
  if (!(widthPts > 0 && heightPts > 0) || *xDpi < 1 || *yDpi < 1) return false;
  // A page of 612 x 792 points at 350 dpi gives 612 / 72 * 350 = 2975 by 3850 pixels. The side
  // limits are applied to the rounded-up sizes; the area limit needs a square root because the
  // scale acts on both sides.
  const double w = widthPts / 72.0 * *xDpi, h = heightPts / 72.0 * *yDpi;
  double scale = std::min({1.0, kPdfMaxPageSide / std::ceil(w), kPdfMaxPageSide / std::ceil(h)});
  if (w * h * scale * scale > static_cast<double>(kPdfMaxPagePixels))
    scale = std::min(scale, std::sqrt(static_cast<double>(kPdfMaxPagePixels) / (w * h)));
  // Rounded down, never up: a scale of 0.75 takes 350 to 262. Both resolutions shrink by the same
  // factor, so the page keeps its shape to within that rounding.
  if (scale < 1.0) {
    *xDpi = static_cast<int>(std::floor(*xDpi * scale));
    *yDpi = static_cast<int>(std::floor(*yDpi * scale));
  }
  // A resolution that fell to 0 means the page cannot fit. The pixel sizes are then worked out
  // again from the whole-number resolutions, since rounding up a side can still cross a limit. The
  // caller's values are already changed when false is returned here.
  if (*xDpi < 1 || *yDpi < 1) return false;
  const int64_t wPx = static_cast<int64_t>(std::ceil(widthPts / 72.0 * *xDpi));
  const int64_t hPx = static_cast<int64_t>(std::ceil(heightPts / 72.0 * *yDpi));
  return wPx <= kPdfMaxPageSide && hPx <= kPdfMaxPageSide && ImageSizeAcceptable(wPx, hPx, 8);
}

namespace {

// One poppler document per rendering thread: poppler's documents are not shared across threads.
class PageRenderer {
 public:
  // A failed load leaves doc_ null, and a locked PDF still gives a document; Ok and Locked tell
  // the two apart. Measure and Render use doc_ unchecked, so Ok must hold first.
  explicit PageRenderer(const std::string& pdfPath) {
    SilencePoppler();
    doc_.reset(poppler::document::load_from_file(pdfPath));
    renderer_.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer_.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer_.set_image_format(poppler::image::format_gray8);
    renderer_.set_paper_color(0xFFFFFFFF);
  }
  bool Ok() const { return doc_ && !doc_->is_locked(); }
  bool Locked() const { return doc_ && doc_->is_locked(); }
  int Pages() const { return Ok() ? doc_->pages() : 0; }

  // The page's pixels at the resolution it will get (lowered to fit the limits).
  int Measure(int index, int* xDpi, int* yDpi, int64_t* pixels) {
    std::unique_ptr<poppler::page> page(doc_->create_page(index));
    if (!page) return kPdfRenderFailed;
    const poppler::rectf box = page->page_rect(poppler::media_box);
    // The media box does not include the page's rotation: a 612 x 792 page turned sideways is
    // measured as 792 x 612.
    const bool sideways =
        page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape;
    const double wPts = sideways ? box.height() : box.width(), hPts = sideways ? box.width() : box.height();
    if (!FitPdfPage(wPts, hPts, xDpi, yDpi)) return kPdfPageTooLarge;
    *pixels = static_cast<int64_t>(std::ceil(wPts / 72.0 * *xDpi) * std::ceil(hPts / 72.0 * *yDpi));
    return kPdfOk;
  }

  // A new grey page, or null.
  ImageBuffer* Render(int index, int xDpi, int yDpi) {
    std::unique_ptr<poppler::page> page(doc_->create_page(index));
    if (!page) return nullptr;
    poppler::image img = renderer_.render_page(page.get(), xDpi, yDpi);
    if (!img.is_valid() || img.format() != poppler::image::format_gray8 || img.width() < 1 || img.height() < 1)
      return nullptr;
    ImageBuffer* grey = ImageNew();
    if (!grey || ImageAllocate(grey, img.height(), img.width(), kImageGrey) != 0) {
      ImageFree(grey);
      return nullptr;
    }
    const char* data = img.const_data();
    for (int y = 0; y < img.height(); ++y) {
      // Rows are copied one at a time because the two images may pad them differently. The bytes
      // past the width are cleared: with 2975 pixels and a stride of 2976, one byte.
      uint8_t* row = ImageGetRow(grey, y);
      std::memcpy(row, data + static_cast<size_t>(y) * static_cast<size_t>(img.bytes_per_row()),
                  static_cast<size_t>(img.width()));
      std::memset(row + img.width(), 0, static_cast<size_t>(grey->stride - img.width()));
    }
    ImageSetXDpi(grey, xDpi);
    ImageSetYDpi(grey, yDpi);
    return grey;
  }

 private:
  std::unique_ptr<poppler::document> doc_;
  poppler::page_renderer renderer_;
};

}  // namespace

// The paths and options are set before the threads start and then only read. `lock` guards the
// counters, both page containers, the report and the result; a thread waiting on `changed` sleeps
// until another notifies it, so a change that can end a wait needs a notify. The job's owner
// touches `writer`, and the writer thread alone touches `renderers`.
struct PdfConversionJob::State {
  std::string pdfPath, tiffPath;
  Options options;

  mutable std::mutex lock;
  std::condition_variable changed;
  int total = 0;          // pages of the PDF
  int nextToRender = 0;   // the next page a renderer takes
  int written = 0;        // pages in the TIFF so far
  int handedOver = 0;     // pages put into `ready` so far
  int64_t pixelsInFlight = 0;
  std::map<int, ImageBuffer*> rendered;  // done, waiting for their turn to be written
  std::vector<ImageBuffer*> ready;       // copies for the owner of the job
  PdfConversionReport report;
  int result = kPdfOk;
  int failedPage = -1;        // the page whose rendering failed first
  std::string libraryReason;  // the PDF library's messages about the failure
  bool finished = false;
  std::atomic<bool> cancel{false};
  std::thread writer;
  std::vector<std::thread> renderers;

  // A cancel counts as a failure while `result` is still kPdfOk. Callers hold `lock`, or have
  // already joined the renderers, because `result` is a plain int.
  bool Failed() const { return result != kPdfOk || cancel.load(); }
  // Takes the lock itself; code that holds it must call FailLocked, since std::mutex is not
  // recursive.
  void Fail(int code, int page = -1, const std::string& why = {}) {
    std::lock_guard<std::mutex> l(lock);
    FailLocked(code, page, why);
  }
  void FailLocked(int code, int page, const std::string& why) {
    if (result == kPdfOk) {
      result = code;
      failedPage = page;
      libraryReason = why;
    }
    changed.notify_all();
  }
  void RenderLoop(PageRenderer* renderer);
  void WriteLoop();
};

void PdfConversionJob::State::RenderLoop(PageRenderer* renderer) {
  for (;;) {
    int index = 0;
    {
      std::lock_guard<std::mutex> l(lock);
      if (Failed() || nextToRender >= total) return;
      index = nextToRender++;
    }
    int xDpi = options.xDpi, yDpi = options.yDpi;
    int64_t pixels = 0;
    LibraryMessages messages;
    if (const int rc = renderer->Measure(index, &xDpi, &yDpi, &pixels); rc != kPdfOk) {
      Fail(rc, index, messages.Text());
      return;
    }
    {
      // Pages render side by side only while their pixels together stay within the budget of
      // one large page; the page the writer waits for always goes ahead.
      std::unique_lock<std::mutex> l(lock);
      // Without the last condition the job could stall: if pages 1 and 2 used up the budget and
      // waited in `rendered`, page 0 could not start, the writer would wait for it and no pixels
      // would be given back.
      changed.wait(l, [&] {
        return Failed() || pixelsInFlight == 0 || pixelsInFlight + pixels <= kPdfMaxPagePixels || index == written;
      });
      if (Failed()) return;
      pixelsInFlight += pixels;
      // A lowestDpi of 0 means no reduced page so far, so the first one sets it outright; after
      // 200, a page at 150 lowers it to 150.
      if (xDpi != options.xDpi || yDpi != options.yDpi) {
        ++report.reducedPages;
        report.lowestDpi = report.lowestDpi ? std::min(report.lowestDpi, xDpi) : xDpi;
      }
    }
    ImageBuffer* page = renderer->Render(index, xDpi, yDpi);
    std::lock_guard<std::mutex> l(lock);
    if (!page) {
      pixelsInFlight -= pixels;
      FailLocked(kPdfRenderFailed, index, messages.Text());
      return;
    }
    // Stored by number, since page 3 may be ready before page 2; the map owns the image until the
    // writer takes it.
    rendered[index] = page;
    changed.notify_all();
  }
}

// Runs on the writer thread: opens the PDF, creates the TIFF, starts the renderers, writes pages
// in order, then joins and cleans up. The early returns happen before any renderer starts; after
// that the loop leaves by break, so the joins are reached.
void PdfConversionJob::State::WriteLoop() {
  std::optional<LibraryMessages> messages;
  messages.emplace();
  PageRenderer first(pdfPath);
  const std::string opening = messages->Text();
  messages.reset();
  // Tested before Ok, which is false for a locked PDF as well.
  if (first.Locked()) return Fail(kPdfEncrypted);
  if (!first.Ok()) return Fail(kPdfCannotOpen, -1, opening);
  const int pdfPages = first.Pages();
  if (pdfPages < 1) return Fail(kPdfNoPages);
  // A PDF longer than the job takes converts its first pages only: every page costs a full
  // rendering, however empty it is.
  const int pages = options.maxPages > 0 ? std::min(pdfPages, options.maxPages) : pdfPages;
  {
    std::lock_guard<std::mutex> l(lock);
    report.pdfPages = pdfPages;
    report.leftOut = pdfPages - pages;
  }
  // The TIFF is created once the PDF is known to open and have pages, so those failures leave an
  // existing file at that path alone.
  TiffFile* out = TiffFileCreate(tiffPath.c_str());
  if (!out) return Fail(kPdfWriteFailed);
  {
    std::lock_guard<std::mutex> l(lock);
    // Has to be set before the renderers start: with a total of 0 they would return at once.
    total = pages;
  }
  // The first renderer works on the writer's document; the others open their own.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // By default half the cores, at least 1 and at most 4: 2 cores give 1 thread, 6 give 3, 16 give
  // 4. hardware_concurrency may return 0, which counts as one core.
  int threads = options.renderThreads > 0 ? options.renderThreads : static_cast<int>(std::min(4u, std::max(1u, cores / 2)));
  threads = std::min(threads, pages);
  std::vector<std::unique_ptr<PageRenderer>> extra;
  for (int i = 1; i < threads; ++i) {
    extra.push_back(std::make_unique<PageRenderer>(pdfPath));
    if (!extra.back()->Ok()) {
      extra.pop_back();
      break;
    }
  }
  // These threads point at `first` and `extra`, locals of this function, so they must be joined
  // before it returns.
  renderers.emplace_back([this, &first] { RenderLoop(&first); });
  for (auto& r : extra) renderers.emplace_back([this, renderer = r.get()] { RenderLoop(renderer); });

  const std::string mark = kConversionMark + QFileInfo(QString::fromStdString(pdfPath)).fileName().toStdString();
  for (int i = 0; i < pages; ++i) {
    ImageBuffer* page = nullptr;
    {
      std::unique_lock<std::mutex> l(lock);
      changed.wait(l, [&] { return Failed() || rendered.count(i); });
      if (Failed()) break;
      page = rendered[i];
      rendered.erase(i);
    }
    // The copy goes to the owner before the page is compressed, so page 1 shows at once.
    ImageBuffer* copy = nullptr;
    if (options.handOver) {
      copy = ImageNew();
      if (!copy || ImageCopy(copy, page) != 0) {
        ImageFree(copy);
        ImageFree(page);
        Fail(kPdfRenderFailed);
        break;
      }
      std::lock_guard<std::mutex> l(lock);
      ready.push_back(copy);
      ++handedOver;
      changed.notify_all();
    }
    // Set before page 1 is written, because libtiff stores the tags with the page's directory.
    if (i == 0) TIFFSetField(TiffGetHandle(out), TIFFTAG_IMAGEDESCRIPTION, mark.c_str());
    const int64_t pixels = static_cast<int64_t>(ImageGetWidth(page)) * ImageGetHeight(page);
    const bool ok = TiffWritePage(out, page, options.compression) == 0;
    ImageFree(page);
    std::lock_guard<std::mutex> l(lock);
    pixelsInFlight -= pixels;
    if (!ok) {
      if (result == kPdfOk) result = kPdfWriteFailed;
    } else {
      ++written;
    }
    changed.notify_all();
    if (!ok) break;
  }
  // After a failure or cancel the renderers stop at their next check. A page still being rendered
  // can enter `rendered` until the join, so leftovers are freed after it.
  for (std::thread& t : renderers) t.join();
  renderers.clear();
  for (auto& [index, page] : rendered) ImageFree(page);
  rendered.clear();
  const bool complete = !Failed();
  // An incomplete TIFF is abandoned and not closed as a finished one. Closing can itself fail, and
  // that makes the conversion fail.
  if (!complete) {
    TiffFileAbandon(out);
  } else if (TiffFileClose(out) != 0) {
    Fail(kPdfWriteFailed);
  }
  std::lock_guard<std::mutex> l(lock);
  if (cancel.load() && result == kPdfOk) result = kPdfCancelled;
}

PdfConversionJob::PdfConversionJob(std::string pdfPath, std::string tiffPath, Options options)
    : state_(std::make_unique<State>()) {
  state_->pdfPath = std::move(pdfPath);
  state_->tiffPath = std::move(tiffPath);
  state_->options = options;
}

// The threads hold a plain pointer to State, so they have to end before it is destroyed. Pages the
// owner has not taken are freed last, when no thread can add more.
PdfConversionJob::~PdfConversionJob() {
  Cancel();
  if (state_->writer.joinable()) state_->writer.join();
  for (ImageBuffer* page : state_->ready) ImageFree(page);
}

void PdfConversionJob::Start() {
  State* s = state_.get();
  if (s->writer.joinable() || s->finished) return;
  const Options& o = s->options;
  if (o.xDpi < 1 || o.yDpi < 1 || o.xDpi > 2400 || o.yDpi > 2400) {
    std::lock_guard<std::mutex> l(s->lock);
    s->result = kPdfBadArguments;
    s->report.failure = PdfFailureReason(s->pdfPath, s->tiffPath, kPdfBadArguments);
    s->finished = true;
    return;
  }
  s->writer = std::thread([s] {
    s->WriteLoop();
    std::lock_guard<std::mutex> l(s->lock);
    if (s->result != kPdfOk) {
      const std::string page = s->failedPage >= 0 ? "page " + std::to_string(s->failedPage + 1) : std::string();
      // The last argument has two uses: for a PDF that cannot be opened it is the library's text,
      // otherwise the page label. A failedPage of 2 gives "page 3 could not be rendered", then the
      // library's messages if there are some.
      std::string reason = PdfFailureReason(s->pdfPath, s->tiffPath, s->result,
                                            s->result == kPdfCannotOpen ? s->libraryReason : page);
      if (s->result == kPdfRenderFailed && !s->libraryReason.empty()) reason += ": " + s->libraryReason;
      s->report.failure = reason;
    }
    // Set after the report is filled, under the same lock, so whoever sees it true also sees the
    // reason.
    s->finished = true;
    s->changed.notify_all();
  });
}

void PdfConversionJob::Cancel() {
  // The flag is atomic, yet the lock is held so that a waiter cannot miss the notify between
  // testing its condition and going to sleep. The call does not wait for the threads; a page being
  // rendered is completed first.
  std::lock_guard<std::mutex> l(state_->lock);
  state_->cancel = true;
  state_->changed.notify_all();
}

// Counts pages handed over when copies are asked for, else pages written. False means the job
// ended with fewer than `count`.
bool PdfConversionJob::WaitForPages(int count) {
  State* s = state_.get();
  std::unique_lock<std::mutex> l(s->lock);
  auto done = [&] { return s->options.handOver ? s->handedOver : s->written; };
  s->changed.wait(l, [&] { return s->finished || done() >= count; });
  return done() >= count;
}

// Start must have been called, otherwise `finished` never becomes true and this blocks. A repeated
// call finds the writer joined and returns the result.
int PdfConversionJob::Wait() {
  State* s = state_.get();
  {
    std::unique_lock<std::mutex> l(s->lock);
    s->changed.wait(l, [&] { return s->finished; });
  }
  if (s->writer.joinable()) s->writer.join();
  return Result();
}

std::vector<ImageBuffer*> PdfConversionJob::TakePages() {
  std::lock_guard<std::mutex> l(state_->lock);
  // The caller owns the pages returned, which are in page order. The list is left empty, so the
  // next call gives only newer pages.
  return std::exchange(state_->ready, {});
}

bool PdfConversionJob::Finished() const {
  std::lock_guard<std::mutex> l(state_->lock);
  return state_->finished;
}

int PdfConversionJob::Result() const {
  std::lock_guard<std::mutex> l(state_->lock);
  return state_->result;
}

int PdfConversionJob::PagesDone() const {
  std::lock_guard<std::mutex> l(state_->lock);
  return state_->written;
}

int PdfConversionJob::PageTotal() const {
  std::lock_guard<std::mutex> l(state_->lock);
  return state_->total;
}

PdfConversionReport PdfConversionJob::Report() const {
  std::lock_guard<std::mutex> l(state_->lock);
  return state_->report;
}

const std::string& PdfConversionJob::TiffPath() const { return state_->tiffPath; }

int PdfToImageConverter(const std::string& pdfPath, const std::string& tiffPath, int xDpi, int yDpi, int bits,
                        int compression, PdfConversionReport* report, int maxPages) {
  // Other depths are refused here, before a job exists, so `report` is left untouched.
  if (bits != 8) return kPdfBadArguments;
  PdfConversionJob::Options options;
  options.xDpi = xDpi;
  options.yDpi = yDpi;
  options.compression = compression;
  options.maxPages = maxPages;
  PdfConversionJob job(pdfPath, tiffPath, options);
  job.Start();
  const int rc = job.Wait();
  if (report) *report = job.Report();
  return rc;
}

std::string PdfFailureReason(const std::string& pdfPath, const std::string& tiffPath, int code,
                             const std::string& libraryReason) {
  switch (code) {
    case kPdfCannotOpen: {
      // The cause is looked for in the file itself: access first, then an empty file, then the
      // header. What passes all three is called damaged.
      QFile file(QString::fromStdString(pdfPath));
      if (!file.open(QIODevice::ReadOnly)) return "it cannot be opened: " + file.errorString().toStdString();
      // A PDF file has its header in its first kilobyte.
      const QByteArray head = file.read(1024);
      if (head.isEmpty()) return "the file is empty";
      if (!head.contains("%PDF-")) return "it is not a PDF file";
      return libraryReason.empty() ? "it is damaged" : "it is damaged: " + PrintableText(libraryReason);
    }
    case kPdfEncrypted: return "it is encrypted (locked with a password)";
    case kPdfNoPages: return "it has no pages";
    case kPdfPageTooLarge:
      return (libraryReason.empty() ? std::string("a page") : libraryReason) +
             " is too large to render at any resolution";
    case kPdfRenderFailed:
      return (libraryReason.empty() ? std::string("a page") : libraryReason) + " could not be rendered";
    case kPdfWriteFailed: return "the converted pages could not be written to " + tiffPath;
    case kPdfCancelled: return "the conversion was cancelled";
    case kPdfBadArguments: return "the conversion was asked for at a resolution or depth it does not make";
    default: return "the conversion failed (code " + std::to_string(code) + ")";
  }
}

std::string PdfFailureDetail(const std::string& pdfPath, const std::string& reason) {
  return reason.empty() ? pdfPath : pdfPath + ": " + reason;
}

std::string PdfCacheFolder() {
  QString base = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + "/.cache";
  return (base + "/Cantorelle").toStdString();
}

namespace {

// The cache file's name: the PDF's name, a key of its absolute path, and a key of its size
// and modification time, so that an edited PDF converts again and its older copy can be found.
struct CacheName {
  QString pathKey, stateKey;
};

QString Key(const QByteArray& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex().left(12));
}

bool CacheNameOf(const std::string& pdfPath, CacheName& name, QString& baseName) {
  const QFileInfo info(QString::fromStdString(pdfPath));
  if (!info.isFile() || !info.isReadable()) return false;
  name.pathKey = Key(info.absoluteFilePath().toUtf8());
  // The space separates the two numbers: size 12 with time 3 and size 1 with time 23 would
  // otherwise give the same text.
  name.stateKey = Key(QByteArray::number(info.size()) + ' ' +
                      QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
  baseName = info.completeBaseName();
  return true;
}

// Converted copies of the same PDF made before it changed.
void RemoveStaleCopies(const QString& folder, const CacheName& name, const QString& keep) {
  const QDir dir(folder);
  for (const QString& file : dir.entryList({"*-" + name.pathKey + "-*.tif"}, QDir::Files)) {
    const QString path = dir.filePath(file);
    if (path != keep && IsPdfConversionOutput(path.toStdString())) QFile::remove(path);
  }
}

// Tried rather than read from the permission bits, which do not tell about read-only mounts
// or a privileged user.
bool FolderWritable(const std::string& filePath) {
  QTemporaryFile probe(QFileInfo(QString::fromStdString(filePath)).absolutePath() + "/.cantorelle-probe-XXXXXX");
  return probe.open();
}

constexpr const char* kNoteForeignFile =
    "A file of that name beside the PDF was not made by a conversion; it is left as it is.";
constexpr const char* kNoteReadOnlyFolder = "The folder of the PDF cannot be written.";

// Converts into `target` with the notice shown; the converter's code, and what went wrong in
// *failure.
int ConvertShowingProgress(const std::string& pdfPath, const std::string& target, const std::string& note,
                           IPdfConvertUi* ui, std::string* failure) {
  CPDFtoTIFFDlg progress;
  progress.pdfPath = pdfPath;
  progress.tiffPath = target;
  progress.note = note;
  if (ui) ui->BeginProgress(progress);
  // The arguments of the conversion: 350 x 350 dpi, 8-bit grey, LZW.
  PdfConversionReport report;
  const int rc =
      PdfToImageConverter(pdfPath, target, 350, 350, 8, COMPRESSION_LZW, &report, kPdfMaxConvertedPages);
  if (ui) ui->EndProgress();
  if (failure) *failure = report.failure;
  if (rc == kPdfOk && ui) {
    if (const std::string text = PdfReducedPagesNote(pdfPath, report); !text.empty()) ui->ShowNote(text);
    if (const std::string text = PdfLeftOutPagesNote(pdfPath, report); !text.empty()) ui->ShowNote(text);
  }
  return rc;
}

// The plan of a conversion into the cache, or of the use of the copy found there.
PdfConversionPlan PlanCache(const std::string& pdfPath, const std::string& note, IPdfConvertUi* ui) {
  PdfConversionPlan plan;
  const std::string cached = PdfCacheTiffPath(pdfPath);
  // An empty path means the PDF is not a readable file. The error is shown here, so callers that
  // get a kFailed plan need show none.
  if (cached.empty() || !QDir().mkpath(QString::fromStdString(PdfCacheFolder()))) {
    if (ui)
      ui->ShowError(kStrPdfConversionFailed,
                    PdfFailureDetail(pdfPath, cached.empty() ? "it cannot be read"
                                                             : "the folder " + PdfCacheFolder() +
                                                                   " for its converted pages cannot be made"));
    plan.action = PdfConversionPlan::kFailed;
    return plan;
  }
  plan.tiffPath = cached;
  plan.note = note;
  plan.inCache = true;
  // Used without asking, because a PDF with another size or time gets another name.
  if (IsPdfConversionOutput(cached)) {
    plan.action = PdfConversionPlan::kUseExisting;
    return plan;
  }
  // The cache folder is ours: whatever else sits at that name is replaced, and the copies of
  // the PDF made before it changed go.
  QFile::remove(QString::fromStdString(cached));
  CacheName name;
  QString baseName;
  if (CacheNameOf(pdfPath, name, baseName))
    RemoveStaleCopies(QString::fromStdString(PdfCacheFolder()), name, QString::fromStdString(cached));
  plan.action = PdfConversionPlan::kConvert;
  return plan;
}

}  // namespace

std::string PdfCacheTiffPath(const std::string& pdfPath) {
  CacheName name;
  QString baseName;
  if (!CacheNameOf(pdfPath, name, baseName)) return {};
  return PdfCacheFolder() + "/" + (baseName + "-" + name.pathKey + "-" + name.stateKey + ".tif").toStdString();
}

std::string PdfReducedPagesNote(const std::string& pdfPath, const PdfConversionReport& report) {
  if (report.reducedPages < 1) return {};
  const std::string name = QFileInfo(QString::fromStdString(pdfPath)).fileName().toStdString();
  const bool one = report.reducedPages == 1;
  // For 3 reduced pages of a.pdf, the lowest at 200 dpi: "3 pages of a.pdf are too large to
  // convert at 350 dpi; converted at 200 dpi." The 350 in the text has to match the resolution
  // passed in ConvertShowingProgress.
  return (one ? "A page of " : std::to_string(report.reducedPages) + " pages of ") + name + (one ? " is" : " are") +
         " too large to convert at 350 dpi; converted at " + std::to_string(report.lowestDpi) + " dpi.";
}

std::string PdfLeftOutPagesNote(const std::string& pdfPath, const PdfConversionReport& report) {
  if (report.leftOut < 1) return {};
  const std::string name = QFileInfo(QString::fromStdString(pdfPath)).fileName().toStdString();
  const int kept = report.pdfPages - report.leftOut;
  return name + " has " + std::to_string(report.pdfPages) + " pages; an image window holds at most " +
         std::to_string(kept) + ", so only the first " + std::to_string(kept) + " were converted.";
}

// Decides without converting, though it may delete an earlier conversion. An existing file is
// checked first, then the folder; with mayUseCache set, a foreign file, a failed delete or an
// unwritable folder leads to the cache, otherwise the first two fail the plan. A folder that
// cannot be written then shows up during the conversion.
PdfConversionPlan PlanPdfConversion(const std::string& pdfPath, const std::string& tiffPath, IPdfConvertUi* ui,
                                    bool mayUseCache) {
  PdfConversionPlan plan;
  plan.tiffPath = tiffPath;
  if (QFileInfo::exists(QString::fromStdString(tiffPath))) {
    // Only a file this conversion wrote is offered for reuse or deleted; anything else at that
    // path is the user's and is not touched.
    if (!IsPdfConversionOutput(tiffPath)) {
      if (mayUseCache) return PlanCache(pdfPath, kNoteForeignFile, ui);
      if (ui)
        ui->ShowError(kStrPdfConversionFailed,
                      PdfFailureDetail(pdfPath, "the file " + tiffPath +
                                                    " is in the way of its converted pages and was not made by a "
                                                    "conversion; it is left as it is"));
      plan.action = PdfConversionPlan::kFailed;
      return plan;
    }
    CPdfToTiffFileExistDlg ask;
    ask.existingPath = tiffPath;
    if (!ui || !ui->AskExistingTiff(ask)) {
      plan.action = PdfConversionPlan::kCancelled;
      return plan;
    }
    if (ask.reuseChoice == CPdfToTiffFileExistDlg::kUseExisting) {
      plan.action = PdfConversionPlan::kUseExisting;
      return plan;
    }
    if (!QFile::remove(QString::fromStdString(tiffPath))) {
      if (mayUseCache) return PlanCache(pdfPath, kNoteReadOnlyFolder, ui);
      ui->ShowError(kStrPdfConversionFailed,
                    PdfFailureDetail(pdfPath, "its earlier conversion " + tiffPath + " cannot be deleted"));
      plan.action = PdfConversionPlan::kFailed;
      return plan;
    }
  }
  if (mayUseCache && !FolderWritable(tiffPath)) return PlanCache(pdfPath, kNoteReadOnlyFolder, ui);
  plan.action = PdfConversionPlan::kConvert;
  return plan;
}

bool ConvertPdfToTiff(const std::string& pdfPath, const std::string& tiffPath) {
  return ConvertPdfToTiff(pdfPath, tiffPath, GetPdfConvertUi());
}

bool ConvertPdfToTiff(const std::string& pdfPath, const std::string& tiffPath, IPdfConvertUi* ui) {
  return ConvertPdfToTiff(pdfPath, tiffPath, ui, nullptr);
}

bool ConvertPdfToTiff(const std::string& pdfPath, const std::string& tiffPath, IPdfConvertUi* ui,
                      std::string* placedAt) {
  // A non-null placedAt does two jobs: it permits the cache and receives the path in use. Without
  // it the TIFF must be at tiffPath.
  PdfConversionPlan plan = PlanPdfConversion(pdfPath, tiffPath, ui, placedAt != nullptr);
  if (plan.action == PdfConversionPlan::kConvert) {
    std::string failure;
    int rc = ConvertShowingProgress(pdfPath, plan.tiffPath, plan.note, ui, &failure);
    // A folder that looked writable but refused the file (a full disk, say): the cache.
    if (rc == kPdfWriteFailed && placedAt && !plan.inCache) {
      // The new plan may find a finished copy in the cache; rc then still holds the old failure,
      // which is why the test below looks at the action as well.
      plan = PlanCache(pdfPath, kNoteReadOnlyFolder, ui);
      if (plan.action == PdfConversionPlan::kConvert)
        rc = ConvertShowingProgress(pdfPath, plan.tiffPath, plan.note, ui, &failure);
    }
    if (plan.action == PdfConversionPlan::kConvert && rc != kPdfOk) {
      if (ui) ui->ShowError(kStrPdfConversionFailed, PdfFailureDetail(pdfPath, failure));
      return false;
    }
  }
  // Planning has already shown its error where there is one to show, and a cancel shows none.
  if (plan.action != PdfConversionPlan::kConvert && plan.action != PdfConversionPlan::kUseExisting) return false;
  if (placedAt) *placedAt = plan.tiffPath;
  return true;
}

}  // namespace cant
