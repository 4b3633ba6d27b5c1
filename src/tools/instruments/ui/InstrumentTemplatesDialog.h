#pragma once
// "Instrument Templates": the template table edited in place in a list of four columns with
// the voice colours in a strip beside it, over CInstrumentTemplatesModel. Every control's
// object name is its id. Also the program's colour dialog with the shared custom colours.
#include <QDialog>

#include "tools/instruments/InstrumentTemplatesModel.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QTableWidget;

// A colour dialog whose custom colours are the program's shared table; the chosen colour
// joins the table on OK. Colours are 0x00BBGGRR.
bool ChooseVoiceColor(uint32_t& color, QWidget* parent);

class CInstrumentTemplatesDialog : public QDialog {
 public:
  explicit CInstrumentTemplatesDialog(const CInstrumentTemplateTable& table, QWidget* parent = nullptr);
  instruments::CInstrumentTemplatesModel& Model() { return m_model; }
  QWidget* Control(int id) const;
  // A click on a cell of the list (column 0 is the colour strip).
  void ClickCell(int row, int column);
  void CommitEditor();

  void accept() override;
  void reject() override;

 private:
  void FillList();
  void FillLine(int row);
  void UpdateButtons();
  void EndEditor();

  instruments::CInstrumentTemplatesModel m_model;
  QTableWidget* m_list = nullptr;
  QComboBox* m_nameSet = nullptr;
  QComboBox* m_drumSet = nullptr;
  QPushButton* m_add = nullptr;
  QCheckBox* m_forFuture = nullptr;
  QWidget* m_editor = nullptr;
};
