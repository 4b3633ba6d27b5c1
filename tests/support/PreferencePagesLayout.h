#pragma once
// The pages of a preferences dialog as the user sees them: no frame runs through another frame
// or through a control, no two controls cover each other, and captions and drop-downs show
// their whole texts.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <string>
#include <vector>

namespace cant::test {

inline void ExpectPreferencePagesLaidOutWhole(QWidget* dialog) {
  auto* stack = dialog->findChild<QStackedWidget*>();
  ASSERT_NE(stack, nullptr);
  int pagesLooked = 0;
  for (int p = 0; p < stack->count(); ++p) {
    auto* scroll = qobject_cast<QScrollArea*>(stack->widget(p));
    QWidget* page = scroll ? scroll->widget() : nullptr;
    if (!page) continue;
    ++pagesLooked;
    SCOPED_TRACE("page " + std::to_string(p));
    std::vector<QGroupBox*> frames;
    std::vector<QWidget*> controls;
    for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (w->isHidden()) continue;
      if (auto* frame = qobject_cast<QGroupBox*>(w))
        frames.push_back(frame);
      else
        controls.push_back(w);
    }
    const auto name = [](const QWidget* w) {
      const QRect r = w->geometry();
      return w->metaObject()->className() + std::string(" ") + w->objectName().toStdString() + " at " +
             std::to_string(r.left()) + "," + std::to_string(r.top()) + " " + std::to_string(r.width()) + "x" +
             std::to_string(r.height());
    };
    for (size_t i = 0; i < frames.size(); ++i)
      for (size_t j = i + 1; j < frames.size(); ++j)
        EXPECT_FALSE(frames[i]->geometry().intersects(frames[j]->geometry()))
            << "frames " << i << " and " << j << " overlap";
    for (QWidget* c : controls) {
      const QRect r = c->geometry();
      for (QGroupBox* frame : frames) {
        const QRect f = frame->geometry();
        EXPECT_TRUE(f.contains(r) || !f.intersects(r)) << name(c) << " runs through a frame's border";
      }
      for (QWidget* other : controls)
        if (other != c && other->geometry().intersects(r) && c < other)
          ADD_FAILURE() << name(c) << " and " << name(other) << " cover each other";
      if (auto* caption = qobject_cast<QLabel*>(c); caption && !caption->text().isEmpty()) {
        if (caption->wordWrap()) {
          EXPECT_GE(caption->height(), caption->heightForWidth(caption->width())) << caption->text().toStdString();
        } else {
          EXPECT_GE(caption->width(), caption->sizeHint().width()) << caption->text().toStdString();
        }
      }
      // A drop-down of a few fixed entries shows the longest whole (a list of fonts may cut one).
      if (auto* combo = qobject_cast<QComboBox*>(c); combo && combo->count() <= 12) {
        EXPECT_GE(combo->width(), combo->sizeHint().width()) << name(c);
      }
    }
  }
  EXPECT_GT(pagesLooked, 0);
}

}  // namespace cant::test
