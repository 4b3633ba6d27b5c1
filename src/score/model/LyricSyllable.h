#pragma once
// One sung syllable of one verse, as a vertical event carries it. Text is UTF-8.
#include <cstdint>
#include <string>

class RuzStreamReader;
class RuzStreamWriter;
namespace cant::render {
class CScorePainter;
}

class CLyricSyllable {
 public:
  CLyricSyllable() = default;
  CLyricSyllable(std::string text, char separator, uint8_t verseByte)
      : m_text(std::move(text)), m_separator(separator), m_verseByte(verseByte), m_empty(m_text.empty()) {}

  // Empty: the single byte 1. Otherwise 0, verse byte, separator, text.
  void Write(RuzStreamWriter& writer) const;
  void Read(RuzStreamReader& reader);
  // Joins another syllable onto this one; false only when both are empty.
  bool Append(const CLyricSyllable& other);
  // The width of the text in the lyric style ("_" and "-" are 0 wide).
  void MeasureWidth(const cant::render::CScorePainter& painter);

  const std::string& GetText() const { return m_text; }
  char GetSeparator() const { return m_separator; }
  uint8_t GetVerseByte() const { return m_verseByte; }
  int32_t GetWidth() const { return m_width; }
  void SetWidth(int32_t width) { m_width = width; }
  bool IsEmpty() const { return m_empty; }

  bool operator==(const CLyricSyllable& other) const {
    return m_empty == other.m_empty && (m_empty || (m_text == other.m_text && m_separator == other.m_separator &&
                                                    m_verseByte == other.m_verseByte));
  }

 private:
  std::string m_text;
  char m_separator = ' ';
  int32_t m_width = 0;
  uint8_t m_verseByte = 0;
  bool m_empty = true;
};
