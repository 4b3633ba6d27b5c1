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
#include <vector>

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

// The names of a store of templates (a map keyed by name), for the load and save dialogs.
template <class Store>
std::vector<std::string> TemplateNames(const Store& store) {
  std::vector<std::string> names;
  names.reserve(store.size());
  for (const auto& entry : store) names.push_back(entry.first);
  return names;
}

}  // namespace properties::ui
