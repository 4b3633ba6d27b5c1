// The mini console: layout, the tempo slider's speed words, the transport looks and enabling.
#include <gtest/gtest.h>

#include <QWidget>

#include "app/framework/CmdTarget.h"
#include "view/Cantorelle4Doc.h"
#include "view/palettes/MiniConsole.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CKVTempoToolBoxSlider::SetWordSink([this](uint32_t w) { words.push_back(w); });
    CKVToolBox::SetCommandPoster([this](UINT c) { posted.push_back(c); });
    ASSERT_TRUE(console.Create(&frame, 0x2834, 501));
  }
  void TearDown() override {
    CKVTempoToolBoxSlider::SetWordSink(nullptr);
    CKVToolBox::SetCommandPoster(nullptr);
    CKVMiniConsole::SetPlaybackReadyQuery(nullptr);
  }
  QWidget frame;
  CKVMiniConsole console;
  std::vector<uint32_t> words;
  std::vector<UINT> posted;
};

TEST_F(ConsoleTest, ButtonsAndSliderStandInTheirPlaces) {
  EXPECT_EQ(console.size(), QSize(124, 44));
  struct Case {
    UINT command;
    int x, width;
  };
  for (const Case& c : {Case{1171, 2, 31}, Case{1172, 33, 29}, Case{1173, 62, 29}, Case{1174, 91, 31}}) {
    CKVToolBoxBtn* b = console.ButtonOf(c.command);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->geometry(), QRect(c.x, 2, c.width, 24)) << c.command;
  }
  EXPECT_EQ(console.ButtonOf(1173)->toolTip(), "Play/Pause");
  EXPECT_EQ(console.Slider()->geometry(), QRect(2, 26, 120, 16));
  EXPECT_EQ(console.windowTitle(), "Mini Console");
}

TEST_F(ConsoleTest, SliderSendsSpeedWordsAndSpringsBack) {
  CKVTempoToolBoxSlider* s = console.Slider();
  s->SetPos(25);
  s->SetPos(25);  // unchanged: nothing sent
  s->SetPos(75);
  s->SetPos(0);
  s->SetPos(100);
  EXPECT_EQ(words, (std::vector<uint32_t>{0x9D0640C8, 0x9D0C8064, 0x9D06412C, 0x9D12C064}));
  EXPECT_TRUE(posted.empty());  // moving posts no command
  words.clear();
  s->LeftDown();
  s->LeftUp();
  EXPECT_EQ(words, (std::vector<uint32_t>{0x9D064064}));
  EXPECT_EQ(posted, (std::vector<UINT>{1175}));
  EXPECT_EQ(s->GetPos(), 50);
  // Released at the middle already, it sends nothing more.
  words.clear();
  s->LeftDown();
  s->LeftUp();
  EXPECT_TRUE(words.empty());
}

TEST_F(ConsoleTest, EnablingAndTransportLooks) {
  console.EnableButtons(true);
  for (UINT c = 1171; c <= 1174; ++c) EXPECT_TRUE(console.ButtonOf(c)->isEnabled());
  EXPECT_TRUE(console.Slider()->isEnabled());
  console.EnableButtons(false);
  EXPECT_FALSE(console.Slider()->isEnabled());
  console.ShowTransportState(true, false);
  EXPECT_TRUE(console.ButtonOf(1173)->IsChecked());
  EXPECT_FALSE(console.ButtonOf(1174)->IsChecked());
  EXPECT_EQ(console.ButtonOf(1173)->ShownBitmap(), 654u);  // disabled look while off
  console.EnableButtons(true);
  EXPECT_EQ(console.ButtonOf(1173)->ShownBitmap(), 652u);  // the checked look
  // Without a score document all four are off; with one, record waits for the playback.
  for (UINT c = 1171; c <= 1174; ++c) {
    CCmdUI ui(c);
    console.UpdateCommandUI(ui, nullptr);
    EXPECT_FALSE(ui.IsEnabled());
  }
  bool ready = false;
  CKVMiniConsole::SetPlaybackReadyQuery([&ready](CCantorelle4Doc*) { return ready; });
  CCantorelle4Doc doc;
  for (UINT c = 1171; c <= 1174; ++c) {
    CCmdUI ui(c);
    console.UpdateCommandUI(ui, &doc);
    EXPECT_EQ(ui.IsEnabled(), c != 1174) << c;
  }
  ready = true;
  CCmdUI record(1174);
  console.UpdateCommandUI(record, &doc);
  EXPECT_TRUE(record.IsEnabled());
  // A hint other than 13 changes nothing; a document without MIDI form neither.
  console.OnDocumentHint(&doc, 12);
  console.OnDocumentHint(&doc, 13);
  EXPECT_TRUE(console.ButtonOf(1173)->IsChecked());
}

}  // namespace
