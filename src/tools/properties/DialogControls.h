#pragma once
// What the Qt dialogs of this folder share: texts as QStrings, controls named by their ids,
// and the OK and Cancel buttons named 1 and 2.
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QString>
#include <Qt>

#include <cstdint>
#include <string>

namespace properties::ui {

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

template <class W>
W* Named(W* widget, int32_t id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

inline QDialogButtonBox* OkCancel(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, orientation, parent);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  return buttons;
}

}  // namespace properties::ui
