// Trains, evaluates and inspects the engine's nets.
//   nets_tool train NAME [--samples N] [--seed S] [--threads T] [--heldout N] [--lr X]
//   nets_tool eval NAME [--heldout N] [--table FILE]
//   nets_tool show NAME [--count N] [--out DIR]   (writes sample inputs as PGM files)
// Tables go to data/nets/NAME.f32, figures to data/nets/manifest.json.
#include "Evaluate.h"
#include "BuildPaths.h"
#include "Samplers.h"
#include "Trainer.h"

#include "recog/nets/NetCatalog.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

using namespace cant::nets_training;
namespace fs = std::filesystem;

namespace {

// Looks through argv from the front and returns the word after the first match, so the first of
// two equal options wins. A name that stands last has no value and gives def.
std::string Arg(int argc, char** argv, const char* name, const std::string& def) {
  for (int i = 0; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return def;
}

std::string DataDir() { return std::string(CANTORELLE_SOURCE_DIR) + "/data/nets"; }
// The environment variable replaces the share folder fixed at build time. Tables and the manifest
// don't follow it; they go through DataDir into the source tree.
std::string ShareDir() {
  const char* e = std::getenv("CANTORELLE_DATA_DIR");
  return e ? e : CANTORELLE_BUILD_SHARE_DIR;
}

std::vector<float> ReadF32(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  // The division rounds down, so 4098 bytes give 1024 floats and the last two bytes are dropped. A
  // file that can't be opened gives an empty vector, not an error.
  std::vector<float> t(bytes.size() / 4);
  std::memcpy(t.data(), bytes.data(), t.size() * 4);
  return t;
}

// Raw floats in the byte order of the machine, without header or count; ReadF32 gets the length
// back from the file size.
void WriteF32(const std::string& path, const std::vector<float>& t) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(t.data()), static_cast<std::streamsize>(t.size() * 4));
}

// Reads the version from the standard output of dpkg-query; its error text is thrown away. The
// single quotes keep the shell from expanding ${Version} itself. pkg becomes part of the command
// line, so pass fixed names only.
std::string PackageVersion(const char* pkg) {
  std::string cmd = std::string("dpkg-query -W -f='${Version}' ") + pkg + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[128] = {};
  const size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  return std::string(buf, n);
}

QJsonObject Figures(const EvalResult& r) {
  QJsonObject o;
  o["samples"] = static_cast<qint64>(r.samples);
  o["accuracy"] = r.accuracy;
  // Ratios are written only when their sample count is not zero, which avoids a division by zero;
  // a reader of the manifest must expect these keys to be absent.
  if (r.rejects) {
    o["false_accept_rate"] = r.falseAcceptRate;
    o["reject_samples"] = static_cast<qint64>(r.rejects);
  }
  if (r.confusableSamples) {
    o["accuracy_without_lI1|oO0"] = r.otherSamples ? double(r.otherCorrect) / r.otherSamples : 0.0;
    o["accuracy_of_lI1|oO0"] = double(r.confusableCorrect) / r.confusableSamples;
  }
  if (r.none) o["none_answered_with_margin_0.5"] = static_cast<double>(r.noneConfident) / r.none;
  return o;
}

// Reads the manifest, changes it and writes it back, so the entries of other nets survive and the
// one for name is replaced. A missing or unparsable file counts as an empty object. The shared
// seeds and package versions are set anew on each call.
void UpdateManifest(const std::string& name, const QJsonObject& entry) {
  const QString path = QString::fromStdString(DataDir() + "/manifest.json");
  QJsonObject root;
  QFile f(path);
  if (f.open(QIODevice::ReadOnly)) root = QJsonDocument::fromJson(f.readAll()).object();
  f.close();
  root["format"] = "Cantorelle net manifest 1";
  root["check_seed"] = QString::number(kCheckSeed);
  root["check_samples"] = static_cast<qint64>(kCheckSamples);
  root["heldout_seed"] = QString::number(kHeldOutSeed);
  // toObject returns a copy, so the changed object has to be put back into root below.
  QJsonObject nets = root["nets"].toObject();
  nets[QString::fromStdString(name)] = entry;
  root["nets"] = nets;
  QJsonObject pk;
  for (const char* p : {"fonts-liberation2", "fonts-urw-base35", "fonts-dejavu-core", "fonts-dejavu-extra", "fonts-texgyre",
                        "fonts-freefont-ttf", "libfreetype6", "cimg-dev"})
    pk[p] = QString::fromStdString(PackageVersion(p));
  pk["@vexflow-fonts/bravura"] = "1.0.2";
  root["packages"] = pk;
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

int Train(const std::string& name, int argc, char** argv) {
  const FontSet fonts = FindFonts(ShareDir());
  auto sampler = MakeSampler(name, fonts);
  TrainConfig cfg;
  cfg.samples = std::stol(Arg(argc, argv, "--samples", "200000"));
  cfg.seed = std::stoull(Arg(argc, argv, "--seed", "1"));
  cfg.threads = std::stoi(Arg(argc, argv, "--threads", "3"));
  cfg.lr = std::stod(Arg(argc, argv, "--lr", "0.02"));
  // The final rate follows --lr at a tenth of it: 0.02 ends at 0.002, the same pair as the
  // defaults of TrainConfig.
  cfg.lrEnd = cfg.lr / 10;
  cfg.flatSpot = std::stod(Arg(argc, argv, "--flat-spot", "0.1"));
  const long heldout = std::stol(Arg(argc, argv, "--heldout", "4000"));
  Params<float> p;
  p.Resize(sampler->Outputs());
  p.InitRandom(Mix(cfg.seed, 0xABCDEF));
  const auto t0 = std::chrono::steady_clock::now();
  // The qualified name is needed because the local Train hides the library's. The first lambda may
  // run on several threads at once, all sharing the one sampler.
  cant::nets_training::Train(
      cfg, [&](std::uint64_t seed, Sample& s) { sampler->Make(seed, Split::Train, s); }, p,
      [&](long step, long steps, double loss) {
        const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "\r%s step %ld/%ld loss %.4f  %.0f s   ", name.c_str(), step, steps, loss, sec);
      });
  std::fprintf(stderr, "\n");
  const std::vector<float> table = WriteTable(p);
  // The figures come from a net loaded from the finished table, not from p, so they describe
  // exactly the floats that are saved.
  MemoryNet net(name, table);
  net.Load();
  const EvalResult held = Evaluate(net, *sampler, heldout, kHeldOutSeed, cfg.threads);
  // The check set has a fixed size and seed, so its figures can be compared between runs even when
  // --heldout differs.
  const EvalResult check = Evaluate(net, *sampler, kCheckSamples, kCheckSeed, cfg.threads);
  std::cout << name << " held-out: " << Report(net, held, true);
  std::cout << name << " check set: " << Report(net, check, false);
  WriteF32(DataDir() + "/" + name + ".f32", table);
  QJsonObject e;
  // Kept as text because a JSON number is read as a double, which can't hold every 64-bit seed
  // exactly.
  e["seed"] = QString::number(cfg.seed);
  e["training_samples"] = static_cast<qint64>(cfg.samples);
  e["batch"] = cfg.batch;
  e["learning_rate"] = cfg.lr;
  e["momentum"] = cfg.momentum;
  e["flat_spot"] = cfg.flatSpot;
  e["activation"] = "NetTanh";
  e["generator_version"] = GeneratorVersion(name);
  e["outputs"] = sampler->Outputs();
  e["floats"] = static_cast<qint64>(table.size());
  e["heldout"] = Figures(held);
  e["check"] = Figures(check);
  // The clock started before training and is read here, so the time includes both evaluations.
  e["train_seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  UpdateManifest(name, e);
  return 0;
}

// Uses the held-out seed and default count of Train, so the same table is measured on the same
// samples. Writes neither table nor manifest.
int Eval(const std::string& name, int argc, char** argv) {
  const FontSet fonts = FindFonts(ShareDir());
  auto sampler = MakeSampler(name, fonts);
  MemoryNet net(name, ReadF32(Arg(argc, argv, "--table", DataDir() + "/" + name + ".f32")));
  net.Load();
  const long heldout = std::stol(Arg(argc, argv, "--heldout", "4000"));
  const EvalResult r = Evaluate(net, *sampler, heldout, kHeldOutSeed, std::stoi(Arg(argc, argv, "--threads", "3")));
  std::cout << name << ": " << Report(net, r, true);
  return 0;
}

int Show(const std::string& name, int argc, char** argv) {
  const FontSet fonts = FindFonts(ShareDir());
  auto sampler = MakeSampler(name, fonts);
  const int count = std::stoi(Arg(argc, argv, "--count", "64"));
  const std::string out = Arg(argc, argv, "--out", "/tmp/nets_show");
  fs::create_directories(out);
  // One contact sheet: 16 samples a row, 31 pixels a cell.
  const int cols = 16, rows = (count + cols - 1) / cols;
  // Mid-grey fill stays visible as the border of each cell: 29 pixels of sample in a cell of 31
  // leave one on every side. The row count is rounded up, so 65 samples take 5 rows.
  std::vector<unsigned char> sheet(static_cast<std::size_t>(cols * 31) * rows * 31, 128);
  // The fixed seed makes repeated calls show the same samples, drawn from the training split.
  auto samples = MakeSamples(*sampler, count, 77, Split::Train);
  for (int i = 0; i < count; ++i) {
    // Top left pixel of the sample inside its cell: sample 17 is in column 1, row 1, so both
    // offsets are 32.
    const int ox = (i % cols) * 31 + 1, oy = (i / cols) * 31 + 1;
    for (int y = 0; y < 29; ++y)
      for (int x = 0; x < 29; ++x) sheet[static_cast<std::size_t>(oy + y) * cols * 31 + ox + x] = samples[i].canvas[y * 29 + x];
    // A negative class has no label and must not index the table, so -1 is printed for it.
    std::cout << i << ":" << (samples[i].cls < 0 ? -1 : duzirir::FindNetInfo(name)->labels[samples[i].cls]) << " ";
  }
  std::cout << "\n";
  std::ofstream f(out + "/" + name + ".pgm", std::ios::binary);
  f << "P5\n" << cols * 31 << " " << rows * 31 << "\n255\n";
  f.write(reinterpret_cast<const char*>(sheet.data()), static_cast<std::streamsize>(sheet.size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: nets_tool train|eval|show NAME [options]\n");
    return 2;
  }
  const std::string cmd = argv[1], name = argv[2];
  // Checked before any command runs; Show relies on it when it dereferences the result of
  // FindNetInfo.
  if (!duzirir::FindNetInfo(name)) {
    std::fprintf(stderr, "unknown net %s\n", name.c_str());
    return 2;
  }
  // Also catches what std::stol and its relatives throw for an option value that is not a number;
  // that ends with exit code 1, while wrong usage gives 2.
  try {
    if (cmd == "train") return Train(name, argc, argv);
    if (cmd == "eval") return Eval(name, argc, argv);
    if (cmd == "show") return Show(name, argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nets_tool: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
  return 2;
}
