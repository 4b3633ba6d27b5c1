// Every weight table built into the program is checked against the figures stored with it: a
// small held-out set is made again by the training generators and classified through the
// runtime's normaliser and forward pass. A change to either shows up as a drop in accuracy.
#include "Evaluate.h"
#include "BuildPaths.h"
#include "Samplers.h"

#include "recog/nets/Duzirir.h"
#include "recog/nets/NetCatalog.h"
#include "recog/nets/NetTables.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace cant::nets_training;

namespace {

QJsonObject Manifest() {
  QFile f(QString(CANTORELLE_SOURCE_DIR) + "/data/nets/manifest.json");
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

const FontSet& Fonts() {
  static const FontSet fonts = FindFonts(cant::test::BuildShareDir().string());
  return fonts;
}

class TableCheck : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(TableCheck, HeldOutFiguresHold) {
  const duzirir::NetInfo& info = duzirir::GetNetInfo(GetParam());
  const auto table = duzirir::tables::Find(info.name);
  if (!table.data) GTEST_SKIP() << info.name << " has no table in this build";
  const QJsonObject root = Manifest();
  const QJsonObject entry = root["nets"].toObject()[info.name].toObject();
  ASSERT_FALSE(entry.isEmpty()) << info.name << ": table without manifest figures";
  ASSERT_EQ(root["check_seed"].toString().toULongLong(), kCheckSeed);
  ASSERT_EQ(root["check_samples"].toInteger(), kCheckSamples);
  ASSERT_EQ(entry["floats"].toInteger(), duzirir::WeightCountFor(info.outputs));

  duzirir::Duzirir engine;
  engine.LoadNets();
  duzirir::LearnedNet& net = engine.NetAt(info.position);
  ASSERT_TRUE(net.IsLoaded());
  auto sampler = MakeSampler(info.name, Fonts());
  const EvalResult r = Evaluate(net, *sampler, kCheckSamples, kCheckSeed);
  const QJsonObject stored = entry["check"].toObject();
  // The set is the one the figures were taken on; only a different FreeType or libm may move
  // a few samples.
  EXPECT_GE(r.accuracy, stored["accuracy"].toDouble() - 0.015) << info.name << ": " << Report(net, r, false);
  if (r.rejects) {
    EXPECT_LE(r.falseAcceptRate, stored["false_accept_rate"].toDouble() + 0.015) << info.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Nets, TableCheck, ::testing::Range(1, duzirir::kNetCount + 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(duzirir::GetNetInfo(i.param).name);
                         });
