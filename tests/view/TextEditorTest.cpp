/*
 * Drives a text editor directly, with no score or window around it, through its key, character,
 * paste and selection calls, and compares the lines, caret and selection it reports. Most tests
 * start from known lines, set a caret or selection, send keys and read the result back. Positions
 * are given column first, then line, both counted from zero. Later steps within a test build on
 * the text and caret that earlier ones left, so their order matters.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "view/TextEditor.h"

namespace {

CTextEditor WithLines(std::vector<std::string> lines) {
  CTextEditor e(0, 0, 100.0);
  e.SetLines(std::move(lines));
  return e;
}

TEST(TextEditor, BackspaceAtTheStartAndDeleteAtTheEndChangeNothing) {
  CTextEditor e = WithLines({"ab", "cd"});
  e.SetCaret(0, 0);
  e.KeyDown(CTextEditor::kBack, false);
  EXPECT_EQ(e.GetLines(), (std::vector<std::string>{"ab", "cd"}));
  EXPECT_FALSE(e.IsModified());
  e.SetCaret(2, 1);
  EXPECT_TRUE(e.IsCaretAtEnd());
  e.KeyDown(CTextEditor::kDelete, false);
  EXPECT_EQ(e.GetLines(), (std::vector<std::string>{"ab", "cd"}));
}

// The column asked for outlives a line too short to hold it: from column 8 the caret crosses
// "abc", which has only three characters, and is at 8 again on the third line.
TEST(TextEditor, TheCaretKeepsItsColumnAcrossAShortLine) {
  CTextEditor e = WithLines({"0123456789", "abc", "ABCDEFGHIJKL"});
  e.SetCaret(8, 0);
  e.KeyDown(CTextEditor::kDown, false);
  e.KeyDown(CTextEditor::kDown, false);
  EXPECT_EQ(e.GetCaretLine(), 2);
  EXPECT_EQ(e.GetCaretColumn(), 8);
}

TEST(TextEditor, LinesJoinAndSplit) {
  CTextEditor e = WithLines({"ab", "cd"});
  e.SetCaret(0, 1);
  e.KeyDown(CTextEditor::kBack, false);
  EXPECT_EQ(e.GetLines(), (std::vector<std::string>{"abcd"}));
  // The caret lands on the seam, after the two characters of "ab", so Return there restores the
  // same two lines.
  EXPECT_EQ(e.GetCaretColumn(), 2);
  e.KeyDown(CTextEditor::kReturn, false);
  EXPECT_EQ(e.GetLines(), (std::vector<std::string>{"ab", "cd"}));
  e.SetCaret(2, 0);
  e.KeyDown(CTextEditor::kDelete, false);
  EXPECT_EQ(e.GetLines(), (std::vector<std::string>{"abcd"}));
  e.KeyDown(CTextEditor::kLeft, false);
  e.KeyDown(CTextEditor::kLeft, false);
  e.KeyDown(CTextEditor::kLeft, false);
  EXPECT_EQ(e.GetCaretColumn(), 0);
  // Column 0 of the first line is a floor: further presses of Left leave the caret there.
  e.KeyDown(CTextEditor::kLeft, false);
  EXPECT_EQ(e.GetCaretColumn(), 0);
}

TEST(TextEditor, PastingCarriageReturnAndLineFeedMakesTwoLines) {
  CTextEditor e(0, 0, 100.0);
  e.PasteText(std::string("a\r\nb"));
  EXPECT_EQ(e.GetLines(), (std::vector<std::string>{"a", "b"}));
  // Control characters are dropped from pasted text, so this paste adds nothing.
  e.PasteText(std::string("\x01\x7F", 2));
  EXPECT_EQ(e.GetLines(), (std::vector<std::string>{"a", "b"}));
}

TEST(TextEditor, ABackwardSelectionGivesTheSameText) {
  CTextEditor e = WithLines({"first line", "second line"});
  e.SetSelection(3, 0, 2, 1);
  const std::string forward = e.GetSelectedText();
  e.SetSelection(2, 1, 3, 0);
  EXPECT_EQ(e.GetSelectedText(), forward);
  // Line breaks inside a selection come out as "\r\n", though the lines themselves are stored
  // without them.
  EXPECT_EQ(forward, "st line\r\nse");
  e.DeleteSelection();
  EXPECT_EQ(e.GetLines(), (std::vector<std::string>{"fircond line"}));
  EXPECT_FALSE(e.HasSelection());
}

TEST(TextEditor, CharactersAreNeverSplit) {
  CTextEditor e(0, 0, 100.0);
  for (char32_t c : {U'c', U'a', U'f', U'\u00E9', U'\u266F'}) ASSERT_TRUE(e.InsertChar(c));
  EXPECT_EQ(e.GetLines()[0], "caf\u00E9\u266F");
  // Columns count characters, not bytes: in UTF-8 this text takes 3 + 2 + 3 = 8 bytes but has five
  // characters.
  EXPECT_EQ(e.GetCaretColumn(), 5);
  e.KeyDown(CTextEditor::kBack, false);
  EXPECT_EQ(e.GetLines()[0], "caf\u00E9");
  e.KeyDown(CTextEditor::kBack, false);
  EXPECT_EQ(e.GetLines()[0], "caf");
  e.InsertChar(U'\u00E9');
  e.KeyDown(CTextEditor::kHome, false);
  e.KeyDown(CTextEditor::kRight, false);
  e.KeyDown(CTextEditor::kRight, false);
  e.KeyDown(CTextEditor::kRight, false);
  // Passing true extends the selection while the caret moves, here over the fourth character.
  e.KeyDown(CTextEditor::kRight, true);
  EXPECT_EQ(e.GetSelectedText(), "\u00E9");
  e.KeyDown(CTextEditor::kDelete, false);
  EXPECT_EQ(e.GetLines()[0], "caf");
  EXPECT_FALSE(e.HasSelection());
  EXPECT_EQ(CTextEditor::CharCount("\u00E9\u00E9"), 2);
  EXPECT_FALSE(e.InsertChar(U'\t'));
  // 0xD800 is half of a surrogate pair, not a character by itself, so it is refused.
  EXPECT_FALSE(e.InsertChar(char32_t(0xD800)));
}

TEST(TextEditor, CutAndPasteGoThroughTheClipboard) {
  CTextEditor e = WithLines({"hello world"});
  // The end column is exclusive: 6 to 11 takes "world" and leaves the space before it.
  e.SetSelection(6, 0, 11, 0);
  e.Cut();
  EXPECT_EQ(e.GetLines()[0], "hello ");
  ASSERT_NE(QGuiApplication::clipboard(), nullptr);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "world");
  e.SetCaret(0, 0);
  e.Paste();
  EXPECT_EQ(e.GetLines()[0], "worldhello ");
}

}  // namespace
