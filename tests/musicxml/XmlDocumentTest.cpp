// The XML tree the MusicXML import walks.
#include <gtest/gtest.h>

#include <string>

#include "files/musicxml/XmlDocument.h"
#include "support/TestEnv.h"

namespace {

const CKVXmlElement* Child(const CKVXmlElement* e, int index) {
  const CKVXmlElement* c = e ? e->m_firstChild : nullptr;
  while (c && index-- > 0) c = c->m_next;
  return c;
}

TEST(XmlDocument, TextsAttributesAndOrder) {
  // A text of more than one read block, split around references, is joined in order.
  std::string longText(3000, 'x');
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE a>\n<a><!-- c -->"
                          "<step>C</step><t>A&amp;B&#x43;" + longText + "</t><e/>"
                          "<w number=\"3\">caf&#233;</w><d><![CDATA[&lt;]]></d>"
                          "<p>\n  <s>D</s>\n</p></a>";
  CKVXmlDocument doc;
  ASSERT_TRUE(XmlParseBuffer(doc, xml.data(), xml.size())) << doc.m_error;
  ASSERT_NE(doc.m_root, nullptr);
  EXPECT_EQ(doc.m_root->m_name, "a");
  EXPECT_EQ(doc.m_root->m_childCount, 6);
  EXPECT_EQ(Child(doc.m_root, 0)->GetText(), "C");
  EXPECT_EQ(Child(doc.m_root, 1)->GetText(), "A&BC" + longText);
  const CKVXmlElement* empty = Child(doc.m_root, 2);
  EXPECT_EQ(empty->GetText(), "");
  EXPECT_EQ(empty->m_childCount, 0);
  EXPECT_EQ(empty->m_firstChild, nullptr);
  const CKVXmlElement* w = Child(doc.m_root, 3);
  EXPECT_EQ(w->GetText(), "caf\xC3\xA9");  // stays UTF-8: two bytes
  std::string value = "untouched";
  EXPECT_FALSE(w->GetAttribute("Number", value));
  EXPECT_EQ(value, "untouched");
  EXPECT_TRUE(w->GetAttribute("number", value));
  EXPECT_EQ(value, "3");
  EXPECT_EQ(Child(doc.m_root, 4)->GetText(), "<");
  const CKVXmlElement* p = Child(doc.m_root, 5);
  EXPECT_EQ(p->GetText(), "\n  \n");
  EXPECT_EQ(p->m_firstChild->m_parent, p);
  // The third child is two sibling links from the first, and back.
  EXPECT_EQ(doc.m_root->m_firstChild->m_next->m_next, Child(doc.m_root, 2));
  EXPECT_EQ(Child(doc.m_root, 2)->m_prev, Child(doc.m_root, 1));
  EXPECT_EQ(doc.m_root->m_lastChild, p);
}

TEST(XmlDocument, AttributesKeepTheirOrder) {
  const std::string xml = "<a x=\"1\" y=\"2\" z=\"&lt;3\"/>";
  CKVXmlDocument doc;
  ASSERT_TRUE(XmlParseBuffer(doc, xml.data(), xml.size()));
  const CKVXmlAttribute* a = doc.m_root->m_firstAttribute;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->m_name, "x");
  EXPECT_EQ(a->m_next->m_name, "y");
  EXPECT_EQ(a->m_next->m_next->m_value, "<3");
  EXPECT_EQ(doc.m_root->m_lastAttribute, a->m_next->m_next);
  EXPECT_EQ(a->m_next->m_prev, a);
}

TEST(XmlDocument, DamagedInputFailsCleanly) {
  const struct {
    const char* name;
    std::string xml;
  } cases[] = {
      {"ends inside an element", "<a><b>text</b>"},
      {"no element", "<?xml version=\"1.0\"?>"},
      {"mismatched tags", "<a><b></a></b>"},
      {"external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><a>&e;</a>"},
      {"entity expansion", "<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                           "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                           "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
                           "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
                           "<a>&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;</a>"},
  };
  for (const auto& c : cases) {
    CKVXmlDocument doc;
    const bool ok = XmlParseBuffer(doc, c.xml.data(), c.xml.size());
    if (std::string(c.name) == "external entity") {
      // The entity is never read: the text holds nothing of the named file.
      if (ok) EXPECT_EQ(doc.m_root->GetText().find("root"), std::string::npos) << c.name;
      continue;
    }
    EXPECT_FALSE(ok) << c.name;
    EXPECT_FALSE(doc.m_error.empty()) << c.name;
  }
  CKVXmlDocument missing;
  EXPECT_FALSE(XmlParseFile(missing, (cant::test::MakeTempDir("xml") / "absent.xml").string()));
  EXPECT_EQ(missing.m_root, nullptr);
  // The parser's message names the line.
  CKVXmlDocument broken;
  const std::string text = "<a>\n<b>\n</a>";
  EXPECT_FALSE(XmlParseBuffer(broken, text.data(), text.size()));
  EXPECT_NE(broken.m_error.find("line 3"), std::string::npos) << broken.m_error;
}

// Texts that still hold escaped markup read as the characters meant, each reference once
// (a replaced piece is not read again), however many there are.
TEST(XmlDocument, EscapedTextsReadOnceAndLongTextsAreCut) {
  const struct {
    const char* escaped;  // the text as the file holds it
    const char* read;
  } kCases[] = {
      {"&amp;lt;b&amp;gt;", "<b>"},
      {"&amp;amp;lt;", "&lt;"},
      {"a &amp;quot;b&amp;quot; &amp;apos;c&amp;apos;", "a \"b\" 'c'"},
      {"x&amp;#xd;y", "x\ny"},
      {"&amp;unknown; &amp;", "&unknown; &"},
  };
  for (const auto& c : kCases) {
    CKVXmlDocument doc;
    const std::string xml = std::string("<t>") + c.escaped + "</t>";
    ASSERT_TRUE(XmlParseBuffer(doc, xml.data(), xml.size())) << c.escaped;
    EXPECT_EQ(doc.m_root->m_text, c.read) << c.escaped;
  }
  // Many references: all of them read.
  std::string many;
  for (int i = 0; i < 50000; ++i) many += "&amp;lt;";
  CKVXmlDocument doc;
  const std::string xml = "<t>" + many + "</t>";
  ASSERT_TRUE(XmlParseBuffer(doc, xml.data(), xml.size()));
  EXPECT_EQ(doc.m_root->m_text, std::string(50000, '<'));
  EXPECT_EQ(doc.m_cutTexts, 0);
  // A text longer than any score text is cut at the limit, and counted once.
  // (Lines that fill the limit exactly, then go on.)
  std::string big;
  while (big.size() < CKVXmlDocument::kMaxTextBytes + 5000) big += std::string(1023, 'x') + "\n";
  CKVXmlDocument cut;
  const std::string bigXml = "<a><t>" + big + "</t><u>ok</u></a>";
  ASSERT_TRUE(XmlParseBuffer(cut, bigXml.data(), bigXml.size()));
  EXPECT_EQ(cut.m_root->m_firstChild->m_text.size(), CKVXmlDocument::kMaxTextBytes);
  EXPECT_EQ(cut.m_root->m_firstChild->m_next->m_text, "ok");
  EXPECT_EQ(cut.m_cutTexts, 1);
}

}  // namespace
