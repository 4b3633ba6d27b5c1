#pragma once
// A small read-only tree of the elements and attributes of an XML file, built from the
// events of the expat parser. Texts and names stay UTF-8 as the parser hands them over.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CKVXmlDocument;
class CKVXmlElement;

class CKVXmlBase {
 public:
  CKVXmlBase(CKVXmlDocument* document, std::string name);
  virtual ~CKVXmlBase() = default;
  CKVXmlBase(const CKVXmlBase&) = delete;
  CKVXmlBase& operator=(const CKVXmlBase&) = delete;

  CKVXmlDocument* m_document;
  std::string m_name;
};

class CKVXmlAttribute : public CKVXmlBase {
 public:
  CKVXmlAttribute(CKVXmlDocument* document, CKVXmlElement* element, std::string name, std::string value);

  std::string m_value;
  CKVXmlElement* m_element = nullptr;
  CKVXmlAttribute* m_next = nullptr;
  CKVXmlAttribute* m_prev = nullptr;
};

class CKVXmlElement : public CKVXmlBase {
 public:
  CKVXmlElement(CKVXmlDocument* document, CKVXmlElement* parent, std::string name);

  // The value of the first attribute of that exact name; false (value untouched) when none.
  bool GetAttribute(const std::string& name, std::string& value) const;
  std::string GetText() const { return m_text; }
  const std::string& Name() const { return m_name; }

  CKVXmlElement* m_parent = nullptr;
  CKVXmlElement* m_next = nullptr;
  CKVXmlElement* m_prev = nullptr;
  CKVXmlElement* m_firstChild = nullptr;
  CKVXmlElement* m_lastChild = nullptr;
  CKVXmlAttribute* m_firstAttribute = nullptr;
  CKVXmlAttribute* m_lastAttribute = nullptr;
  int32_t m_childCount = 0;
  std::string m_text;
  // The line of the file where the element begins (from 1; 0 when not known), for messages
  // that say where a value is.
  int64_t m_line = 0;
};

class CKVXmlDocument {
 public:
  CKVXmlDocument() = default;
  ~CKVXmlDocument();
  CKVXmlDocument(const CKVXmlDocument&) = delete;
  CKVXmlDocument& operator=(const CKVXmlDocument&) = delete;

  CKVXmlElement* m_root = nullptr;
  std::vector<CKVXmlBase*> m_nodes;  // owned, in creation order
  // What went wrong in the last parse ("" when it succeeded): the parser's message with its
  // line, or why the file could not be read.
  std::string m_error;
  // How many element texts were cut at kMaxTextBytes (the rest of such a text is dropped).
  int64_t m_cutTexts = 0;
  // Longer than any text a score holds (a score file record keeps at most 64 KB), yet room
  // for the white space between the bars of the longest part.
  static constexpr size_t kMaxTextBytes = size_t{1} << 20;
};

// Builds the tree of the file into the document. True only when the parser accepted the
// whole file. External entities are never loaded.
bool XmlParseFile(CKVXmlDocument& document, const std::string& path);
// The same from bytes in memory (tests and fuzzing).
bool XmlParseBuffer(CKVXmlDocument& document, const char* data, size_t size);
