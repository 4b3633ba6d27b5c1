// recog_stage_dump: runs the page driver on 1-bit page files up to a chosen stage and prints
// the page's tables as JSON (a development and test tool, not a feature of the program).
//
//   recog_stage_dump [--stage runLengths|staves|beginPage|barlines|systems|barlineItems|
//                     refineStaves|symbols] [--threads N] [--tracking] file.tif|synthetic:WxH@DPI ...
//
// Several files run on a pool of threads, each with its own page context; the output lists
// them in the order given, so it does not depend on which thread finishes first.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TiffPage.h"
#include "recog/driver/PageContext.h"
#ifdef CANT_STAGE_DUMP_STAFF
#include "recog/staff/StaffDetection.h"
#endif
#ifdef CANT_STAGE_DUMP_BARLINES
#include "recog/barlines/BarlineStage.h"
#endif

namespace {

using namespace cant::recog;

// Staff detection and the barline stage are wired in when the build has them (both staff
// algorithms; --tracking chooses like setting 531). The interfaces of the stages this program
// does not have stay null in the services: the driver reports those stages as not available.

#ifdef CANT_STAGE_DUMP_BARLINES
// The dump builds no score. The driver begins a score page before the barline stage, so this
// stands in for the score builder and only counts the calls it receives (printed as
// "pageBuilder").
class CallCountingPageBuilder : public IRecogPageBuilder {
 public:
  void BeginPage(const RecogPageRequest&, unsigned, const RecogPageSize&, int) override { ++begun; }
  void EndPage() override { ++ended; }
  void BuildMeasures(const RecogStaveTable&) override { ++measures; }
  int begun = 0, ended = 0, measures = 0;
};
#endif

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void DumpBarlineTable(std::ostringstream& o, const RecogBarlineTable* table, int staves) {
  o << "[";
  for (int j = 0; table && j < staves; ++j) {
    const RecogBarlineRecord& r = (*table)[static_cast<size_t>(j)];
    o << (j ? "," : "") << "{\"stave\":" << j << ",\"count\":" << r.Count() << ",\"entries\":[";
    for (int k = 1; k <= r.EntryCount(); ++k) {
      const RecogBarlineEntry& e = r.Entry(k);
      o << (k > 1 ? "," : "") << "[" << e.left << "," << e.top << "," << e.right << "," << e.bottom << "," << e.kind
        << "]";
    }
    o << "]}";
  }
  o << "]";
}

// Takes the page's state after every stage; stops after the chosen one.
class Dumper : public IRecogPageObserver {
 public:
  explicit Dumper(RecogStage stop) : stop_(stop) {}

  bool AfterStage(RecogStage stage, RecogStageStatus status, const CRecogPageContext& c) override {
    stages_ << (stageCount_++ ? "," : "") << "{\"stage\":" << Quote(RecogStageName(stage))
            << ",\"status\":" << Quote(RecogStageStatusName(status)) << "}";
    Snapshot(c);
    return stage != stop_;
  }

  std::string Stages() const {
    std::string s(1, '[');
    s += stages_.str();
    s += ']';
    return s;
  }
  const std::string& State() const { return state_; }

 private:
  void Snapshot(const CRecogPageContext& c) {
    std::ostringstream o;
    const RecogPageFormat& f = c.pageFormat;
    o << "\"pageFormat\":{\"width\":" << f.width << ",\"height\":" << f.height << ",\"stride\":" << f.stride
      << ",\"byteSize\":" << f.byteSize << ",\"blackIsZero\":" << f.blackIsZero << "},";
    o << "\"resolution\":" << c.resolution << ",\"u\":" << c.sixtyFourthInch << ",\"S\":" << c.sixthInch << ",";
    long long black = 0;
    for (int y = 0; y < c.runLengths.Rows().LineCount(); ++y) {
      const uint16_t* rec = c.runLengths.Rows().Record(y);
      black += CRecogRunLengths::CountBlackOnLine(rec, 0, f.width);
    }
    o << "\"runLengths\":{\"rowWords\":" << c.runLengths.Rows().WordsUsed()
      << ",\"columnWords\":" << c.runLengths.Columns().WordsUsed() << ",\"blackPixels\":" << black << "},";
    const RecogStaveTable* t = c.staveTable;
    const int count = t ? std::clamp<int>(t->staveCount, 0, kMaxStaves) : 0;
    o << "\"staves\":{\"count\":" << count << ",\"skew\":" << (t ? t->skew : 0) << ",\"list\":[";
    for (int i = 0; i < count; ++i) {
      const RecogStaveRecord& s = t->staves[i];
      o << (i ? "," : "") << "{\"joinFlags\":" << s.joinFlags << ",\"rightJoinFlags\":" << s.rightJoinFlags
        << ",\"splitFlags\":" << s.splitFlags << ",\"left\":" << s.left << ",\"right\":" << s.right
        << ",\"lineSpacing\":" << s.lineSpacing << ",\"lineThickness\":" << s.lineThickness << ",\"rise\":" << s.rise
        << ",\"samples\":[";
      const int samples = std::clamp<int>(s.sampleCount, 0, kMaxStaveSamples);
      for (int k = 0; k < samples; ++k) {
        const CStaveLineSet& l = s.samples[k];
        o << (k ? "," : "") << "{\"x\":" << l.x << ",\"lines\":[";
        for (int n = 0; n < std::clamp<int>(l.lineCount, 0, kMaxStaveLines); ++n) o << (n ? "," : "") << l.lineY[n];
        o << "],\"spacingHint\":" << l.spacingHint << "}";
      }
      o << "]}";
    }
    o << "]},\"barlines\":";
    DumpBarlineTable(o, c.barlineTable.get(), count);
    o << ",\"gaps\":";
    DumpBarlineTable(o, c.spaceBarlineTable.get(), count);
    state_ = o.str();
  }

  RecogStage stop_;
  std::ostringstream stages_;
  int stageCount_ = 0;
  std::string state_;
};

struct Job {
  std::string source;  // a file, or a synthetic page description
  std::string output;
  bool ok = false;
};

bool ParseStage(const char* name, RecogStage& out) {
  for (int s = 0; s <= static_cast<int>(RecogStage::Symbols); ++s) {
    if (std::strcmp(RecogStageName(static_cast<RecogStage>(s)), name) == 0) {
      out = static_cast<RecogStage>(s);
      return true;
    }
  }
  return false;
}

void RunJob(Job& job, RecogStage stop, bool tracking) {
  tools::LoadedPage page;
  std::string error;
  int w = 0, h = 0, dpi = 0;
  if (std::sscanf(job.source.c_str(), "synthetic:%dx%d@%d", &w, &h, &dpi) == 3) {
    if (w <= 0 || h <= 0 || w > kMaxPageSide || h > kMaxPageSide || dpi <= 0) {
      job.output = "{\"file\":" + Quote(job.source) + ",\"error\":\"bad synthetic page\"}";
      return;
    }
    tools::MakeSyntheticPage(w, h, dpi, page);
  } else if (!tools::LoadBilevelPage(job.source, page, error)) {
    job.output = "{\"file\":" + Quote(job.source) + ",\"error\":" + Quote(error) + "}";
    return;
  }
  Dumper dumper(stop);
  RecogPageServices services;
  services.observer = &dumper;
  // The stage objects are made per job so that no two threads share one.
#ifdef CANT_STAGE_DUMP_BARLINES
  IRecogBarStrokeTest* const barStrokes = &BarlineStrokeTest();
  CallCountingPageBuilder builder;
  const std::unique_ptr<IRecogBarlineDetection> barlines = CreateBarlineDetection();
  services.pageBuilder = &builder;
  services.barlines = barlines.get();
#elif defined(CANT_STAGE_DUMP_STAFF)
  IRecogBarStrokeTest* const barStrokes = nullptr;
#endif
#ifdef CANT_STAGE_DUMP_STAFF
  const std::unique_ptr<IRecogStaffDetection> byProjection = MakeProjectionStaffDetection(barStrokes);
  const std::unique_ptr<IRecogStaffDetection> byTracking = MakeTrackingStaffDetection(barStrokes);
  services.staffByProjection = byProjection.get();
  services.staffByTracking = byTracking.get();
#endif
  CRecogPageContext context(services);
  RecogSettings settings;
  settings.trackStaves = tracking;
  context.SetSettings(settings);
  RecogPageRequest request;
  request.path = job.source;
  request.dibHeader = page.view;
  const int result = context.RecognizePage(request, nullptr);
  const RecogPageOutcome& out = context.LastOutcome();
  std::ostringstream o;
  o << "{\"file\":" << Quote(job.source) << ",\"result\":" << result << ",\"stoppedAt\":" << Quote(RecogStageName(out.lastStage))
    << ",\"status\":" << Quote(RecogStageStatusName(out.lastStatus)) << ",\"retryRequested\":" << (out.retryRequested ? "true" : "false")
    << ",\"stages\":" << dumper.Stages();
  if (!dumper.State().empty()) o << "," << dumper.State();
#ifdef CANT_STAGE_DUMP_BARLINES
  o << ",\"pageBuilder\":{\"begun\":" << builder.begun << ",\"measures\":" << builder.measures
    << ",\"ended\":" << builder.ended << "}";
#endif
  o << "}";
  job.output = o.str();
  job.ok = true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: recog_stage_dump [--stage NAME] [--threads N] [--tracking] FILE.tif|synthetic:WxH@DPI ...\n"
               "stages: runLengths staves beginPage barlines systems barlineItems refineStaves symbols\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  RecogStage stop = RecogStage::Symbols;
  unsigned threads = 1;
  bool tracking = false;
  std::vector<Job> jobs;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--stage") && i + 1 < argc) {
      if (!ParseStage(argv[++i], stop)) return Usage();
    } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else if (!std::strcmp(argv[i], "--tracking")) {
      tracking = true;
    } else if (argv[i][0] == '-') {
      return Usage();
    } else {
      jobs.push_back({argv[i], "", false});
    }
  }
  if (jobs.empty()) return Usage();

  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t k; (k = next.fetch_add(1)) < jobs.size();) RunJob(jobs[k], stop, tracking);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::min<size_t>(threads, jobs.size()); ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();

  bool allOk = true;
  if (jobs.size() == 1) {
    std::printf("%s\n", jobs[0].output.c_str());
    allOk = jobs[0].ok;
  } else {
    std::printf("[\n");
    for (size_t k = 0; k < jobs.size(); ++k) {
      std::printf("%s%s\n", jobs[k].output.c_str(), k + 1 < jobs.size() ? "," : "");
      allOk = allOk && jobs[k].ok;
    }
    std::printf("]\n");
  }
  return allOk ? 0 : 1;
}
