/*
 * Builds the row of navigation buttons and later enables or disables them. The button id, written
 * as the object name, is the link between the two functions.
 */
#include "tools/setup/PrevNextButtons.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "tools/setup/PrevNextLogic.h"

// The row comes back without a parent, so the caller has to add it to a layout.
QHBoxLayout* MakePrevNextButtons(QWidget* dialog, const std::function<void(int)>& onClick,
                                 std::array<QPushButton*, 6>* buttons) {
  static const char* kLabels[6] = {"<< Prev Pa&rt", "<< Prev Pag&e", "<< Prev S&ystem",
                                   "Next &System >>", "Next Pa&ge >>", "Next &Part >>"};
  auto* row = new QHBoxLayout;
  for (int i = 0; i < 6; ++i) {
    const int id = CRuzPrevNextLogic::kFirstButton + i;
    auto* b = new QPushButton(kLabels[i], dialog);
    b->setObjectName(QString::number(id));
    row->addWidget(b);
    // The callback is copied into the connection, which ends with the dialog.
    QObject::connect(b, &QPushButton::clicked, dialog, [onClick, id] { onClick(id); });
    if (buttons) (*buttons)[size_t(i)] = b;
  }
  return row;
}

void EnablePrevNextButtons(QWidget* dialog, const std::array<bool, 6>& enabled) {
  for (int i = 0; i < 6; ++i)
    if (auto* b = dialog->findChild<QPushButton*>(QString::number(CRuzPrevNextLogic::kFirstButton + i)))
      b->setEnabled(enabled[size_t(i)]);
}
