/*
 * Replaces a combo box's items with the lines computed for the given ports, mask and kind; a null
 * combo is ignored.
 */
#include "tools/instruments/ui/MidiPortComboBox.h"

#include <QComboBox>

void FillMidiPortCombo(const std::vector<instruments::MidiPortEntry>& ports, uint64_t mask, QComboBox* combo, int kind,
                       bool addAll) {
  if (!combo) return;
  combo->clear();
  for (const instruments::MidiPortLine& line : instruments::MidiPortComboLines(ports, mask, kind, addAll))
    combo->addItem(QString::fromStdString(line.text), line.data);
}
