#include "midi/model/MidiStylesGroup.h"

#include <algorithm>

CMidiStylesGroup::~CMidiStylesGroup() {
  std::vector<IMidiStyle*> styles;
  styles.swap(m_styles);
  for (IMidiStyle* s : styles) s->Release();
}

void CMidiStylesGroup::AddStyle(IMidiStyle* style) {
  if (!style) return;
  style->AddRef();
  if (style->GetKind() == 21) m_styles.push_back(style);
  else m_styles.insert(m_styles.begin(), style);
}

void CMidiStylesGroup::RemoveStyle(IMidiStyle* style) {
  auto it = std::find(m_styles.begin(), m_styles.end(), style);
  if (it == m_styles.end()) return;
  m_styles.erase(it);
  // The group held one reference; with others left the style stays in their groups.
  style->Release();
}

void CMidiStylesGroup::RemoveStyle(int32_t kind) {
  auto it = std::find_if(m_styles.begin(), m_styles.end(), [kind](IMidiStyle* s) { return s->GetKind() == kind; });
  if (it != m_styles.end()) RemoveStyle(*it);
}

void CMidiStylesGroup::CopyStylesFrom(const CMidiStylesGroup& other) {
  std::vector<IMidiStyle*> styles = other.m_styles;
  for (IMidiStyle* s : styles) AddStyle(s);
}

void CMidiStylesGroup::ApplyStylesToMeasure(CMidiMeasure* measure) {
  std::vector<IMidiStyle*> styles = m_styles;
  for (IMidiStyle* s : styles) s->ApplyToMeasure(measure);
}

void CMidiStylesGroup::FinishMeasure(CMidiMeasure* measure) {
  std::vector<IMidiStyle*> styles = m_styles;
  for (IMidiStyle* s : styles) s->FinishMeasure(measure);
}

void CMidiStylesGroup::QueueMeasureUpdate(CMidiMeasure* measure) {
  std::vector<IMidiStyle*> styles = m_styles;
  for (IMidiStyle* s : styles) s->QueueMeasureUpdate(measure);
}
