/*
 * Keeps a base note, a rate, a slider position and an edit text in step. Slider moves and base
 * note changes both go through EditChanged as text, which works out the rate and the slider from
 * it. Open has to run first, because until then EditChanged stores the text and nothing else.
 * Accept reads the selection and the edit text once more, so the caller gets what those two hold.
 */
#include "ui/newdoc/TempoDlgModel.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "score/model/TempoChunks.h"

namespace {

constexpr const char* kTexts[CTempoDlgModel::kEntries] = {"eighth", "quarter", "dotted quarter", "half"};
constexpr int kData[CTempoDlgModel::kEntries] = {5, 4, 1 * 256 + 4, 3};

}  // namespace

const char* CTempoDlgModel::EntryText(int index) { return index >= 0 && index < kEntries ? kTexts[index] : ""; }
int CTempoDlgModel::EntryData(int index) { return index >= 0 && index < kEntries ? kData[index] : 0; }

int CTempoDlgModel::Clamp(int rate) { return std::clamp(rate, kMinRate, kMaxRate); }

int CTempoDlgModel::ParseRate(const std::string& text) {
  // The edit takes digits only; anything else reads as no number.
  long value = 0;
  bool any = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (c < '0' || c > '9') return 0;
    any = true;
    // Digits are dropped once the value reaches 100000, so a long input ends at 999999 at most and
    // cannot overflow.
    if (value < 100000) value = value * 10 + (c - '0');
  }
  return any ? static_cast<int>(value) : 0;
}

void CTempoDlgModel::SelectPreset() {
  m_selection = 1;
  for (int i = 0; i < kEntries; ++i)
    if (kData[i] == dots * 256 + unit) m_selection = i;
}

void CTempoDlgModel::Open() {
  m_ready = true;
  SelectPreset();
  unit = kData[m_selection] & 0xFF;
  dots = kData[m_selection] >> 8;
  EditChanged(std::to_string(rate));
}

void CTempoDlgModel::SliderMoved(int position) {
  m_slider = std::clamp(position, kSliderMin, kSliderMax);
  EditChanged(std::to_string(m_slider * 10));
}

void CTempoDlgModel::EditChanged(const std::string& text) {
  m_edit = text;
  if (!m_ready) return;
  rate = ParseRate(text);
  if (rate < kMinRate) rate = kMinRate;
  if (rate > kMaxRate - 1) rate = kMaxRate;
  // Rounds to the nearest ten: 124 gives position 12 and 125 gives 13.
  if ((rate + 5) / 10 != m_slider) m_slider = std::clamp((rate + 5) / 10, kSliderMin, kSliderMax);
}

void CTempoDlgModel::BaseNoteChanged(int index) {
  if (index < 0 || index >= kEntries) return;
  const int64_t oldLength = TempoNoteUnits(unit, dots);
  m_selection = index;
  unit = kData[index] & 0xFF;
  dots = kData[index] >> 8;
  const int64_t newLength = TempoNoteUnits(unit, dots);
  if (newLength > 0) {
    // Adding half the new length rounds to the nearest: a quarter at 120 becomes a dotted quarter
    // at 80.
    const int64_t converted = (int64_t(rate) * oldLength + newLength / 2) / newLength;
    EditChanged(std::to_string(Clamp(static_cast<int>(std::min<int64_t>(converted, 100000)))));
  }
}

void CTempoDlgModel::Accept() {
  unit = kData[m_selection] & 0xFF;
  dots = kData[m_selection] >> 8;
  rate = Clamp(ParseRate(m_edit));
}
