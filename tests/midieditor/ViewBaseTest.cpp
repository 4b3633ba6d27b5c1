// The base of the graphic MIDI views: zoom limits, margins, play-time hints and a view
// without a part.
#include <QImage>

#include "midieditor/views/MidiViewBase.h"
#include "midieditor/MidiViewFixture.h"
#include "playback/PlayHints.h"

using namespace cant::midieditor;

namespace {

class ViewBaseTest : public midieditor_test::MidiViewFixture {
 protected:
  void SetUp() override {
    MidiViewFixture::SetUp();
    view_.resize(600, 400);
    doc_->AddView(&view_);
  }
  void TearDown() override {
    doc_->RemoveView(&view_);
    MidiViewFixture::TearDown();
  }
  CMidiViewBase view_;
};

TEST_F(ViewBaseTest, ZoomsStayInTheirLimits) {
  view_.SetHorizontalZoom(400.0);
  view_.ZoomIn();
  EXPECT_DOUBLE_EQ(view_.GetHorizontalZoom(), 400.0);
  view_.SetHorizontalZoom(0.0001);
  EXPECT_DOUBLE_EQ(view_.GetHorizontalZoom(), 0.01);
  view_.SetVerticalZoom(1000.0);
  EXPECT_DOUBLE_EQ(view_.GetVerticalZoom(), 100.0);
  view_.SetVerticalZoom(0.0);
  EXPECT_DOUBLE_EQ(view_.GetVerticalZoom(), 0.1);
  // A band under one model unit and a row without height keep the zooms in their limits.
  view_.SetZoom(1.0, 1.0);
  view_.ZoomToRect(CRect(100, 100, 100, 100));
  EXPECT_LE(view_.GetHorizontalZoom(), 400.0);
  EXPECT_LE(view_.GetVerticalZoom(), 100.0);
  double zoom = -1;
  EXPECT_EQ(view_.ResizeRow(0, 50, &zoom), 0);
  EXPECT_DOUBLE_EQ(zoom, view_.GetVerticalZoom());
}

TEST_F(ViewBaseTest, MarginsNeverGoBelowFivePixels) {
  view_.SetTopMargin(2);
  view_.SetLeftMargin(-10);
  EXPECT_EQ(view_.GetTopMargin(), 5);
  EXPECT_EQ(view_.GetLeftMargin(), 5);
  view_.SetTopMargin(30);
  EXPECT_EQ(view_.GetTopMargin(), 30);
}

TEST_F(ViewBaseTest, PlayTimeHints) {
  view_.SetPart(part_);
  view_.RenderImage();
  // Playing: the cursor follows the part's tick without composing the image again.
  CPlayTimeHint playing(song_, {240}, 240, true);
  view_.OnUpdate(nullptr, kHintPlayTime, &playing);
  EXPECT_EQ(view_.GetPlayCursor(), 240);
  EXPECT_FALSE(view_.IsImageStale());
  // The playing flag clear: nothing changes.
  CPlayTimeHint stopped(song_, {480}, 480, false);
  view_.OnUpdate(nullptr, kHintPlayTime, &stopped);
  EXPECT_EQ(view_.GetPlayCursor(), 240);
  EXPECT_FALSE(view_.IsImageStale());
  // A negative tick for the part (unset or ended) erases the cursor and repaints.
  CPlayTimeHint ended(song_, {-1}, -1, true);
  view_.OnUpdate(nullptr, kHintPlayTime, &ended);
  EXPECT_EQ(view_.GetPlayCursor(), -1);
}

TEST_F(ViewBaseTest, AViewWithoutAPartDrawsItsMarginsOnly) {
  const QImage& image = view_.RenderImage();
  ASSERT_FALSE(image.isNull());
  // The header column and the ruler are white, the data area holds nothing but background.
  EXPECT_EQ(image.pixel(25, 200), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(300, 10), qRgb(255, 255, 255));
  // Hints do nothing without a part.
  CPlayTimeHint playing(song_, {240}, 240, true);
  view_.OnUpdate(nullptr, kHintPlayTime, &playing);
  EXPECT_EQ(view_.GetPlayCursor(), -1);
}

}  // namespace

#include "midieditor/views/MidiControllersView.h"
#include "midieditor/views/MidiPianoRoll.h"

namespace {

TEST_F(ViewBaseTest, ASongWithoutPartsOpensEveryViewWithMarginsOnly) {
  while (song_->GetPartCount() > 0) song_->RemovePart(song_->GetPart(0), true);
  CMidiPianoRoll roll;
  CMidiControllersView controllers;
  for (CMidiViewBase* v : {static_cast<CMidiViewBase*>(&roll), static_cast<CMidiViewBase*>(&controllers)}) {
    v->resize(500, 300);
    doc_->AddView(v);
    v->OnInitialUpdate();
    EXPECT_EQ(v->GetPart(), nullptr);
    EXPECT_TRUE(v->GetRowGroups().empty());
    const QImage& image = v->RenderImage();
    EXPECT_EQ(image.pixel(10, 150), qRgb(255, 255, 255));  // the header column
    v->OnLButtonDown({300, 150});
    v->OnLButtonUp({300, 150});
    doc_->RemoveView(v);
  }
}

}  // namespace
