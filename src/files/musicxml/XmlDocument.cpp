#include "files/musicxml/XmlDocument.h"

#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

CKVXmlBase::CKVXmlBase(CKVXmlDocument* document, std::string name) : m_document(document), m_name(std::move(name)) {
  if (m_document) m_document->m_nodes.push_back(this);
}

CKVXmlAttribute::CKVXmlAttribute(CKVXmlDocument* document, CKVXmlElement* element, std::string name,
                                 std::string value)
    : CKVXmlBase(document, std::move(name)), m_value(std::move(value)), m_element(element) {
  if (!element) return;
  m_prev = element->m_lastAttribute;
  if (m_prev)
    m_prev->m_next = this;
  else
    element->m_firstAttribute = this;
  element->m_lastAttribute = this;
}

CKVXmlElement::CKVXmlElement(CKVXmlDocument* document, CKVXmlElement* parent, std::string name)
    : CKVXmlBase(document, std::move(name)), m_parent(parent) {
  if (!parent) return;
  m_prev = parent->m_lastChild;
  if (m_prev)
    m_prev->m_next = this;
  else
    parent->m_firstChild = this;
  parent->m_lastChild = this;
  ++parent->m_childCount;
}

bool CKVXmlElement::GetAttribute(const std::string& name, std::string& value) const {
  for (const CKVXmlAttribute* a = m_firstAttribute; a; a = a->m_next)
    if (a->m_name == name) {
      value = a->m_value;
      return true;
    }
  return false;
}

CKVXmlDocument::~CKVXmlDocument() {
  for (CKVXmlBase* node : m_nodes) delete node;
}

namespace {

struct ParseContext {
  CKVXmlDocument* document;
  std::vector<CKVXmlElement*> open;  // back = innermost
  const CKVXmlElement* lastCut = nullptr;  // the element whose text was cut last
  XML_Parser parser = nullptr;             // for the line each element begins on
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* context = static_cast<ParseContext*>(data);
  CKVXmlElement* parent = context->open.empty() ? nullptr : context->open.back();
  auto* element = new CKVXmlElement(context->document, parent, name);
  if (context->parser) element->m_line = static_cast<int64_t>(XML_GetCurrentLineNumber(context->parser));
  if (!parent) context->document->m_root = element;
  context->open.push_back(element);
  for (int i = 0; attributes && attributes[i] && attributes[i + 1]; i += 2)
    new CKVXmlAttribute(context->document, element, attributes[i], attributes[i + 1]);
}

// Every occurrence of `from`, left to right, by `to` (a replaced piece is not searched
// again). One pass into a new string: replacing in place would move the rest of the text at
// each occurrence.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  for (; at != std::string::npos; at = text.find(from, done)) {
    out.append(text, done, at - done);
    out.append(to);
    done = at + from.size();
  }
  out.append(text, done, std::string::npos);
  text.swap(out);
}

// Texts that still hold escaped markup after the parser (a CDATA section of an exporter that
// escaped twice) read as the characters meant.
void UnescapeText(std::string& text) {
  if (text.find('&') == std::string::npos) return;
  ReplaceAll(text, "&lt;", "<");
  ReplaceAll(text, "&gt;", ">");
  ReplaceAll(text, "&amp;", "&");
  ReplaceAll(text, "&quot;", "\"");
  ReplaceAll(text, "&apos;", "'");
  ReplaceAll(text, "&#xd;", "\n");
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
  auto* context = static_cast<ParseContext*>(data);
  if (context->open.empty()) return;
  UnescapeText(context->open.back()->m_text);
  context->open.pop_back();
}

// The parser has already resolved entity and character references, CDATA included: a
// piece is appended as it comes, in order.
void XMLCALL OnText(void* data, const XML_Char* text, int length) {
  auto* context = static_cast<ParseContext*>(data);
  if (context->open.empty() || length <= 0) return;
  CKVXmlElement* element = context->open.back();
  std::string& into = element->m_text;
  constexpr size_t kMax = CKVXmlDocument::kMaxTextBytes;
  const size_t room = kMax - std::min(kMax, into.size());
  if (static_cast<size_t>(length) > room) {
    // The rest of this text is dropped; each cut text is counted once.
    if (context->lastCut != element) {
      context->lastCut = element;
      ++context->document->m_cutTexts;
    }
    into.append(text, room);
    return;
  }
  into.append(text, static_cast<size_t>(length));
}

// No external entity (DTD or otherwise) is ever read.
int XMLCALL OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  return XML_STATUS_OK;
}

struct Parser {
  explicit Parser(ParseContext& context) : handle(XML_ParserCreate(nullptr)) {
    if (!handle) return;
    context.parser = handle;
    XML_SetUserData(handle, &context);
    XML_SetElementHandler(handle, OnStart, OnEnd);
    XML_SetCharacterDataHandler(handle, OnText);
    XML_SetExternalEntityRefHandler(handle, OnExternalEntity);
    XML_SetParamEntityParsing(handle, XML_PARAM_ENTITY_PARSING_NEVER);
  }
  ~Parser() {
    if (handle) XML_ParserFree(handle);
  }
  bool Feed(const char* data, int size, bool final, std::string& error) {
    if (XML_Parse(handle, data, size, final ? 1 : 0) != XML_STATUS_ERROR) return true;
    error = std::string(XML_ErrorString(XML_GetErrorCode(handle))) + " at line " +
            std::to_string(XML_GetCurrentLineNumber(handle));
    return false;
  }
  XML_Parser handle;
};

}  // namespace

bool XmlParseFile(CKVXmlDocument& document, const std::string& path) {
  document.m_error.clear();
  ParseContext context{&document, {}};
  Parser parser(context);
  if (!parser.handle) {
    document.m_error = "out of memory";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    document.m_error = "the file cannot be opened";
    return false;
  }
  char buffer[1024];
  bool ok = false;
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, file);
    if (std::ferror(file)) {
      document.m_error = "the file cannot be read";
      break;
    }
    const bool final = std::feof(file) != 0;
    if (!parser.Feed(buffer, static_cast<int>(got), final, document.m_error)) break;
    if (final) {
      ok = true;
      break;
    }
  }
  std::fclose(file);
  return ok;
}

bool XmlParseBuffer(CKVXmlDocument& document, const char* data, size_t size) {
  document.m_error.clear();
  ParseContext context{&document, {}};
  Parser parser(context);
  if (!parser.handle) return false;
  // In blocks, as from a file, so that texts arrive in pieces the same way.
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(1024, size - at);
    const bool final = at + n >= size;
    if (!parser.Feed(data + at, static_cast<int>(n), final, document.m_error)) return false;
    at += n;
  } while (at < size);
  return true;
}
