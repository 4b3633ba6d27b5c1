/*
 * Keeps a counted, ordered list of styles and runs a measure through it from front to back. Adding
 * or copying a style takes a reference, and removing or releasing one drops it. The calls that run
 * the styles walk a copy of the list, so a style may change the group meanwhile without breaking
 * the loop.
 */
#include "midi/model/MidiStylesGroup.h"

#include <algorithm>

bool CMidiStyle::Release() {
  if (--m_references >= 1) return false;
  delete this;
  return true;
}

CMidiStylesGroup::~CMidiStylesGroup() { ReleaseAll(); }

void CMidiStylesGroup::AddStyle(CMidiStyle* style) {
  if (!style) return;
  style->AddRef();
  if (style->GetKind() == CMidiStyle::kRandom) m_styles.push_back(style);
  else m_styles.insert(m_styles.begin(), style);
}

void CMidiStylesGroup::RemoveStyle(int32_t kind) {
  auto it = std::find_if(m_styles.begin(), m_styles.end(), [kind](CMidiStyle* s) { return s->GetKind() == kind; });
  if (it == m_styles.end()) return;
  CMidiStyle* style = *it;
  m_styles.erase(it);
  style->Release();
}

CMidiStyle* CMidiStylesGroup::FindStyle(int32_t kind) const {
  auto it = std::find_if(m_styles.begin(), m_styles.end(), [kind](CMidiStyle* s) { return s->GetKind() == kind; });
  return it == m_styles.end() ? nullptr : *it;
}

void CMidiStylesGroup::ReleaseAll() {
  // The list is emptied before the first release, so code run by a style's destructor finds no
  // pointer to it here.
  std::vector<CMidiStyle*> styles;
  styles.swap(m_styles);
  for (CMidiStyle* s : styles) s->Release();
}

void CMidiStylesGroup::CopyStylesFrom(const CMidiStylesGroup& other) {
  // Without this check, copying a group onto itself would release its styles and then copy an
  // empty list.
  if (&other == this) return;
  ReleaseAll();
  for (CMidiStyle* s : other.m_styles) {
    s->AddRef();
    m_styles.push_back(s);
  }
}

void CMidiStylesGroup::ApplyStyles(CMidiMeasure* measure) {
  std::vector<CMidiStyle*> styles = m_styles;
  for (CMidiStyle* s : styles) s->ApplyStyle(measure);
}

void CMidiStylesGroup::AfterGroups(CMidiMeasure* measure) {
  std::vector<CMidiStyle*> styles = m_styles;
  for (CMidiStyle* s : styles) s->AfterGroups(measure);
}

void CMidiStylesGroup::QueueMeasureUpdate(CMidiMeasure* measure) {
  std::vector<CMidiStyle*> styles = m_styles;
  for (CMidiStyle* s : styles) s->QueueMeasureUpdate(measure);
}
