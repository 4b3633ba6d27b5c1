/*
 * Stores, joins and measures one lyric syllable; the empty flag decides the stored form, and the
 * width is set separately by MeasureWidth.
 */
#include "score/model/LyricSyllable.h"

#include "base/RuzStream.h"
#include "render/ScorePainter.h"

void CLyricSyllable::Write(RuzStreamWriter& writer) const {
  if (m_empty) {
    writer.WriteU8(1);
    return;
  }
  writer.WriteU8(0);
  writer.WriteU8(m_verseByte);
  writer.WriteU8(static_cast<uint8_t>(m_separator));
  writer.WriteStdString(m_text);
}

void CLyricSyllable::Read(RuzStreamReader& reader) {
  *this = CLyricSyllable();
  if (reader.ReadU8() != 0) return;
  m_verseByte = reader.ReadU8();
  m_separator = static_cast<char>(reader.ReadU8());
  m_text = reader.ReadStdString();
  // A record with empty text becomes an empty syllable even though its leading byte was 0.
  m_empty = m_text.empty();
}

bool CLyricSyllable::Append(const CLyricSyllable& other) {
  if (m_empty && other.m_empty) return false;
  if (other.m_empty) return true;
  if (m_empty) {
    *this = other;
    return true;
  }
  m_text += other.m_text;
  // The joined text ends where the second syllable did, so the second separator is kept, while the
  // verse byte stays the first one's.
  m_separator = other.m_separator;
  return true;
}

void CLyricSyllable::MeasureWidth(const cant::render::CScorePainter& painter) {
  m_width = (m_text == "_" || m_text == "-") ? 0 : painter.MeasureLyricWidth(m_text);
}
