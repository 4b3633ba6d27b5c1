#pragma once
// The edit engine's property dialog interfaces (view/commands/PropertyDialogs.h) served by
// the Qt dialogs of this folder: the range dialog by the start and end value dialog, the key
// signature dialog by its own.
#include <QWidget>

#include "tools/properties/DynaChunkPropDlg.h"
#include "view/commands/PropertyDialogs.h"

class CQtRangePropertiesDialog : public cant::view::IRangePropertiesDialog {
 public:
  explicit CQtRangePropertiesDialog(QWidget* parent) : m_parent(parent) {}
  bool Run(cant::view::RangeDialogValues& values) override;

 private:
  QWidget* m_parent;
};

class CQtKeySignatureDialog : public cant::view::IKeySignatureDialog {
 public:
  explicit CQtKeySignatureDialog(QWidget* parent) : m_parent(parent) {}
  bool Run(int32_t& index, bool& hideEndOfStaff) override;

 private:
  QWidget* m_parent;
};

namespace properties {
// The range dialog's values as the start and end value dialog holds them, and back after OK.
void ToStartEndDialog(const cant::view::RangeDialogValues& values, CDynaChunkPropDlg& dialog);
void FromStartEndDialog(const CDynaChunkPropDlg& dialog, cant::view::RangeDialogValues& values);
}  // namespace properties
