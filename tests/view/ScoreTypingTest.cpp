// A score window used as a musician uses it, through the window system's keys and mouse:
// lyrics typed syllable by syllable, and a file the program refuses while the score window
// is maximised.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QTest>
#include <filesystem>

#include "app/framework/CommandIds.h"
#include "app/shell/MainFrame.h"
#include "image/doc/ImageFrame.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/dialogs/EventListWindow.h"
#include "midieditor/eventlist/MidiEventListBox.h"
#include "midieditor/eventlist/MidiEventListView.h"
#include "score/model/LyricSyllable.h"
#include "score/model/MarkChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/TextChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/HitPool.h"
#include "score/tree/Staff.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"
#include "support/TestEnv.h"
#include "view/EditShellTest.h"
#include "view/TextEditor.h"
#include "render/RecordingSurface.h"
#include "render/TextFonts.h"
#include "view/ViewTestSupport.h"

namespace {

namespace fs = std::filesystem;
using cant::test::Pump;
using namespace view_test;

class ScoreTyping : public view_test::EditShellTest {
 protected:
  // One staff of four bars, the first two with two quarter notes each.
  bool MakeScore(CCantorelle4Doc& d) override {
    CPart* part = view_test::AddPart(d, 1, 4);
    stems_ = view_test::AddNotes(*part, *d.GetObjectIdCounter(), 2);
    return true;
  }
  void SetUp() override {
    EditShellTest::SetUp();
    OpenScore();
  }
  CRuzFrame* FrameOf(CCantorelle4Doc* doc) const {
    return dynamic_cast<CRuzFrame*>(doc->GetFirstView()->GetParentFrame());
  }
  QPoint ClientOf(int32_t x, int32_t y) const {
    const CPoint scroll = view_->GetScrollPosition();
    return {x - scroll.x + CCantorelle4View::kRulerSize, y - scroll.y + CCantorelle4View::kRulerSize};
  }
  // The client point at which the mouse touches the stem (or its event), on its head's step.
  QPoint StemPoint(CStemChunk* stem) {
    CScoreEditEngine* engine = view_->GetEngine();
    auto* bar = dynamic_cast<CMeasure*>(stem->GetMeasure());
    const CRect r = engine->GetMeasureRect(bar);
    engine->SelectStaffAt(EditPoint::FromPixels(r.left + 2, (r.top + r.bottom) / 2, view_->GetZoom()));
    engine->GetPainter().SelectStaff(engine->GetStaffRow());
    const int32_t y = engine->GetPainter().StepToY(static_cast<int>((stem->GetNotes().front()->GetPitchWord() & 0xFFFF) | 0x80000));
    for (int32_t x = r.left; x < r.right; ++x) {
      const QPoint at = ClientOf(x, y);
      Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
      if (CHitRect* hit = engine->GetTouched(); hit && (hit->owner == stem || hit->owner == stem->GetVerticalEvent()))
        return at;
    }
    ADD_FAILURE() << "no point touches the stem";
    return {};
  }
  CVerticalEventChunk* Event(size_t i) const { return stems_[i]->GetVerticalEvent(); }
  std::string Syllable(size_t i, int32_t verse = 0) const { return Event(i)->GetLyric(verse).GetText(); }
  char Separator(size_t i, int32_t verse = 0) const { return Event(i)->GetLyric(verse).GetSeparator(); }

  std::string LastStep() const {
    const auto texts = doc_->GetTransaction()->GetHistory()->GetListTexts(CUndoHistory::kCommandUndo);
    return texts.empty() ? std::string() : texts.front();
  }

  std::vector<CStemChunk*> stems_;
};

TEST_F(ScoreTyping, LyricsTypedOnTheKeyboardLandAsSyllables) {
  ASSERT_TRUE(Frame()->RouteCommand(ID_TOOL_LYRIC));
  Click(StemPoint(stems_[0]));
  CScoreEditEngine* engine = view_->GetEngine();
  ASSERT_NE(engine->GetTextEditor(), nullptr);
  ASSERT_EQ(engine->GetLyricEvent(), Event(0));

  // A hyphen joins, a space and a Tab part the words; each goes on to the next note.
  QTest::keyClicks(view_, "Hel-lo");
  QTest::keyClick(view_, Qt::Key_Space, Qt::NoModifier);
  QTest::keyClicks(view_, "dear");
  QTest::keyClick(view_, Qt::Key_Tab);
  ASSERT_NE(engine->GetTextEditor(), nullptr) << "Tab stays with the lyric";
  EXPECT_EQ(engine->GetLyricEvent(), Event(3));
  // The caret keys still move in the syllable; Enter stores it and opens the next verse.
  QTest::keyClicks(view_, "fiend");
  for (int i = 0; i < 4; ++i) QTest::keyClick(view_, Qt::Key_Left);
  QTest::keyClick(view_, Qt::Key_R);
  QTest::keyClick(view_, Qt::Key_Return);
  ASSERT_NE(engine->GetTextEditor(), nullptr);
  EXPECT_EQ(engine->GetTextKind(), CScoreEditEngine::kTextLyricFirst + 1);
  QTest::keyClick(view_, Qt::Key_Escape);
  EXPECT_EQ(engine->GetTextEditor(), nullptr);

  const std::pair<std::string, char> expected[] = {{"Hel", '-'}, {"lo", ' '}, {"dear", ' '}, {"friend", ' '}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Syllable(i), expected[i].first);
    EXPECT_EQ(Separator(i), expected[i].second);
  }
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), ID_TOOL_LYRIC) << "no letter chose a tool";
  // The typing is one undo step per syllable and comes back with Undo.
  ASSERT_TRUE(Frame()->RouteCommand(ID_EDIT_UNDO));
  EXPECT_EQ(Syllable(3), "");
}

// The Event List open beside the score lists each syllable's lyric event as soon as the
// syllable is typed (a space, a Tab, Esc), not at the next edit of another kind.
TEST_F(ScoreTyping, TheEventListBesideTheScoreListsEachSyllableAsItIsTyped) {
  CMidi* song = doc_->GetMidi();
  ASSERT_NE(song, nullptr);
  song->FlushPendingUpdates(true);
  CMidiTrack* track = nullptr;
  for (int32_t i = 0; i < song->GetPart(0)->GetTrackCount() && !track; ++i)
    if (CMidiTrack* t = song->GetPart(0)->GetTrack(static_cast<size_t>(i)); t->GetScoreStaff()) track = t;
  ASSERT_NE(track, nullptr);
  auto list = std::make_unique<CMidiEventListDocView>();
  list->resize(640, 480);
  doc_->AddView(list.get());
  // The list leaves the document before it goes, however the test ends.
  struct Detach {
    CDocument* doc;
    CView* view;
    ~Detach() { doc->RemoveView(view); }
  } detach{doc_, list.get()};
  list->SetTrack(track);
  auto listed = [&list] {
    std::vector<std::string> lyrics;
    CMidiEventListBox& box = list->GetForm()->GetListBox();
    for (int32_t row = 0; row < box.GetRowCount(); ++row)
      if (auto* lyric = dynamic_cast<CMidiLyricText*>(box.GetRowEvent(row))) lyrics.push_back(lyric->GetText());
    return lyrics;
  };
  ASSERT_TRUE(listed().empty());

  ASSERT_TRUE(Frame()->RouteCommand(ID_TOOL_LYRIC));
  Click(StemPoint(stems_[0]));
  ASSERT_NE(view_->GetEngine()->GetTextEditor(), nullptr);
  QTest::keyClicks(view_, "Hel-");
  EXPECT_EQ(listed().size(), 1u) << "the first syllable";
  QTest::keyClicks(view_, "lo");
  QTest::keyClick(view_, Qt::Key_Tab);
  EXPECT_EQ(listed().size(), 2u);
  QTest::keyClicks(view_, "dear");
  QTest::keyClick(view_, Qt::Key_Escape);
  const std::vector<std::string> lyrics = listed();
  ASSERT_EQ(lyrics.size(), 3u);
  EXPECT_NE(lyrics[0].find("Hel"), std::string::npos) << lyrics[0];
  EXPECT_NE(lyrics[2].find("dear"), std::string::npos) << lyrics[2];
}

// A Lyric tool click on a note with a syllable opens it with the caret before its first
// letter. The editor draws the syllable centred as the score draws it, and its caret where
// the next letter goes in: before the word, between the letters typed, and where a click in
// the word puts it.
TEST_F(ScoreTyping, TheCaretOfASyllableIsDrawnWhereTheTypingGoesIn) {
  Event(0)->SetLyric(0, CLyricSyllable("mo", ' ', 0));
  doc_->LayoutAll();
  view_->repaint();
  Pump(10);
  CScoreEditEngine* engine = view_->GetEngine();
  ASSERT_TRUE(Frame()->RouteCommand(ID_TOOL_LYRIC));
  Click(StemPoint(stems_[0]));
  CTextEditor* editor = engine->GetTextEditor();
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(engine->GetLyricEvent(), Event(0));
  EXPECT_EQ(editor->GetCaretColumn(), 0) << "the caret begins before the word";

  // The text as the editor draws it, and its caret.
  struct Drawn {
    std::string text;
    cant::render::TextFontSpec font;
    double left = 0, right = 0;
    int caret = -1;
    // Where the caret stands after the first n letters.
    double After(size_t n) const {
      return left + cant::render::MeasureText(font, QString::fromStdString(text).left(int(n)).toStdString()).width;
    }
  };
  auto draw = [&] {
    cant::render::CRecordingSurface surface;
    editor->Draw(&surface, &engine->GetScore()->GetTextStyles(), true);
    Drawn d;
    for (const auto& call : surface.CallsOf(cant::render::RecordedCall::Op::Text)) {
      const cant::render::TextExtent e = cant::render::MeasureText(call.text.font, call.text.text);
      double dx = 0, dy = 0;
      cant::render::AlignTextOrigin(e, call.text.align, &dx, &dy);
      d.text = call.text.text;
      d.font = call.text.font;
      d.left = call.text.point.x + dx;
      d.right = d.left + e.width;
    }
    for (const auto& call : surface.CallsOf(cant::render::RecordedCall::Op::Line))
      if (call.rop == cant::render::kRop2XorPen && d.caret < 0) d.caret = call.points.front().x;
    return d;
  };
  auto typed = [&] { return editor->GetLines().front(); };

  const Drawn opened = draw();
  EXPECT_EQ(opened.text, "mo");
  // The word stands centred on the anchor the score centres the syllable on.
  EXPECT_NEAR((opened.left + opened.right) / 2, editor->GetAnchor().x, 2.0);
  EXPECT_NEAR(opened.caret, opened.After(0), 2.0) << "the caret stands before the word";

  QTest::keyClicks(view_, "hel");
  EXPECT_EQ(typed(), "helmo");
  Drawn d = draw();
  EXPECT_NEAR(d.caret, d.After(3), 2.0) << "the caret follows the letters typed";
  QTest::keyClick(view_, Qt::Key_End);
  d = draw();
  EXPECT_NEAR(d.caret, d.After(5), 2.0) << "End puts the caret after the word";

  // A click on the drawn "m" puts the caret before it, and the next letter goes in there.
  Click(ClientOf(static_cast<int32_t>(std::lround((d.After(3) + d.After(4)) / 2)), (editor->GetRect().top + editor->GetRect().bottom) / 2));
  ASSERT_EQ(engine->GetTextEditor(), editor) << "a click in the syllable keeps it open";
  EXPECT_EQ(editor->GetCaretColumn(), 3);
  d = draw();
  EXPECT_NEAR(d.caret, d.After(3), 2.0);
  QTest::keyClick(view_, Qt::Key_P);
  EXPECT_EQ(typed(), "helpmo");
  QTest::keyClick(view_, Qt::Key_Escape);
  EXPECT_EQ(Syllable(0), "helpmo");
}

// The Text tool is taken to a text with a double click as often as with a click. The second
// press of that double click falls where the first one opened the editor, a little beside the
// new text's empty box: the editor stays open, and the word typed next is the text's, never
// the letter keys' commands.
TEST_F(ScoreTyping, ADoubleClickWithTheTextToolLeavesTheEditorOpenForTyping) {
  CScoreEditEngine::SetExpressionDialog([](const std::string&) { return std::optional<std::string>("dolce"); });
  CScoreEditEngine* engine = view_->GetEngine();
  auto* first = dynamic_cast<CMeasure*>(stems_[0]->GetMeasure());
  ASSERT_NE(first, nullptr);
  const CRect bar = engine->GetMeasureRect(first);
  // Two points above the staff: over an empty part of the bar, and where an expression was
  // placed with its dialog.
  const QPoint empty = ClientOf(bar.left + (bar.right - bar.left) * 3 / 4, bar.top - 12);
  const QPoint expression = ClientOf(bar.left + (bar.right - bar.left) / 3, bar.top - 12);
  ASSERT_TRUE(Frame()->RouteCommand(CExpressionChunk::kToolId));
  Click(expression);
  ASSERT_EQ(LastStep(), "Insert expression");

  struct Case {
    const char* name;
    QPoint at;
  } cases[] = {{"above an empty bar", empty}, {"on the expression", expression}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tool's command toggles it: it is chosen once.
    if (g_paletteManager.GetCheckedTool() != ID_TOOL_TEXT) ASSERT_TRUE(Frame()->RouteCommand(ID_TOOL_TEXT));
    Mouse(QEvent::MouseMove, c.at, Qt::NoButton, Qt::NoButton);
    Mouse(QEvent::MouseButtonPress, c.at, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, c.at, Qt::LeftButton, Qt::NoButton);
    ASSERT_NE(engine->GetTextEditor(), nullptr) << "the first press opens the editor";
    Mouse(QEvent::MouseButtonDblClick, c.at, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, c.at, Qt::LeftButton, Qt::NoButton);
    view_->repaint();
    cant::test::Pump(5);
    ASSERT_NE(engine->GetTextEditor(), nullptr) << "the double click keeps the editor it opened";
    QTest::keyClicks(view_, "dolce");
    ASSERT_NE(engine->GetTextEditor(), nullptr);
    EXPECT_EQ(engine->GetTextEditor()->GetLines(), std::vector<std::string>{"dolce"});
    EXPECT_EQ(g_paletteManager.GetCheckedTool(), ID_TOOL_TEXT) << "no letter chose a tool";
    QTest::keyClick(view_, Qt::Key_Escape);
    EXPECT_EQ(engine->GetTextEditor(), nullptr);
    EXPECT_EQ(LastStep(), "Insert text");
  }
  CScoreEditEngine::SetExpressionDialog({});
}

// A quarter of the code's value at the bar position: notes on the staff steps above the
// bottom line, or a rest without steps. Laid out again afterwards.
CVerticalEventChunk* AddQuarter(CCantorelle4Doc& doc, CMeasure* bar, int32_t position, std::vector<uint32_t> steps) {
  std::atomic<uint32_t>& counter = *doc.GetObjectIdCounter();
  auto* event = new CVerticalEventChunk(++counter);
  event->SetPositionRaw(position);
  bar->AddChunk(event);
  int32_t voice = -1;
  if (steps.empty()) {
    event->AddVoice(new CRestChunk(++counter, 4), voice);
    return event;
  }
  auto* stem = new CStemChunk(++counter, 4);
  event->AddVoice(stem, voice);
  for (uint32_t step : steps) stem->AddNote(new CNoteChunk(++counter, CNoteChunk::kOwnStaff | (32768u + step)));
  return event;
}

// A bar of "chord, quarter rest, G5, E5" and a note in the next bar: the words typed from the
// chord on go on the notes, the rest is passed by (and so is it going back with Left and
// Backspace); deleting the rest takes no syllable with it.
TEST_F(ScoreTyping, SyllablesGoOnTheNextNoteAndPassRestsBy) {
  CSystemManager* grid = doc_->GetScore()->GetParts().front()->GetSystemManager();
  CMeasure* bar = grid->GetSystem(2)->GetMeasure(0);
  CMeasure* next = grid->GetSystem(3)->GetMeasure(0);
  CVerticalEventChunk* chord = AddQuarter(*doc_, bar, 1000, {5, 7});
  CVerticalEventChunk* rest = AddQuarter(*doc_, bar, 9000, {});
  CVerticalEventChunk* g5 = AddQuarter(*doc_, bar, 17000, {9});
  CVerticalEventChunk* e5 = AddQuarter(*doc_, bar, 25000, {7});
  CVerticalEventChunk* after = AddQuarter(*doc_, next, 1000, {4});
  doc_->LayoutAll();
  view_->repaint();
  Pump(10);

  ASSERT_TRUE(Frame()->RouteCommand(ID_TOOL_LYRIC));
  Click(StemPoint(dynamic_cast<CStemChunk*>(chord->GetVoiceChunk(0))));
  CScoreEditEngine* engine = view_->GetEngine();
  ASSERT_NE(engine->GetTextEditor(), nullptr);
  ASSERT_EQ(engine->GetLyricEvent(), chord);
  QTest::keyClicks(view_, "Son-");
  EXPECT_EQ(engine->GetLyricEvent(), g5) << "the syllable after the chord goes on G5, not on the rest";
  QTest::keyClicks(view_, "ne hoch am");
  QTest::keyClick(view_, Qt::Key_Escape);
  EXPECT_EQ(engine->GetTextEditor(), nullptr);
  EXPECT_EQ(chord->GetLyric(0).GetText(), "Son");
  EXPECT_EQ(chord->GetLyric(0).GetSeparator(), '-');
  EXPECT_EQ(rest->GetVerseCount(), 0) << "no syllable under the rest";
  EXPECT_EQ(g5->GetLyric(0).GetText(), "ne");
  EXPECT_EQ(e5->GetLyric(0).GetText(), "hoch");
  EXPECT_EQ(after->GetLyric(0).GetText(), "am");

  // Back from G5 with Left at the syllable's start, and with Backspace: to the chord.
  for (int key : {int(Qt::Key_Left), int(Qt::Key_Backspace)}) {
    SCOPED_TRACE(key);
    view_->repaint();
    Pump(5);
    Click(StemPoint(dynamic_cast<CStemChunk*>(g5->GetVoiceChunk(0))));
    ASSERT_EQ(engine->GetLyricEvent(), g5);
    QTest::keyClick(view_, Qt::Key_Home);
    QTest::keyClick(view_, Qt::Key(key));
    EXPECT_EQ(engine->GetLyricEvent(), chord);
    QTest::keyClick(view_, Qt::Key_Escape);
    ASSERT_EQ(engine->GetTextEditor(), nullptr);
  }

  // The rest deleted: every syllable stays.
  ASSERT_TRUE(rest->GetVoiceChunk(0)->DeleteUndoable(doc_->GetTransaction(), 0));
  EXPECT_EQ(g5->GetLyric(0).GetText(), "ne");
  EXPECT_EQ(e5->GetLyric(0).GetText(), "hoch");
}

// With a page image open, as after recognition: the image window gives the main window a
// shortcut on Esc.
class ScoreTypingWithImage : public ScoreTyping {
 protected:
  void BeforeStart() override { cant::RegisterImageDocTemplate(); }
  void SetUp() override {
    ScoreTyping::SetUp();
    const fs::path page = cant::test::MakeTempDir("typing-image") / "page.tif";
    fs::copy_file(cant::test::TestDataDir() / "pages" / "corpus" / "pages" / "ms-61a-Lyrics-p1.tif", page);
    ASSERT_NE(m_app->OpenDocumentFile(page.string()), nullptr);
    Pump(20);
    // Back to the score window, its score pane with the keyboard focus.
    Frame()->GetMdiArea()->setActiveSubWindow(FrameOf(doc_));
    view_->setFocus();
    Pump(20);
  }
};

// Esc ends the editor on a syllable or a text that was there before, as on new ones, and
// keeps what was typed: one step that undo takes back; no window shortcut takes the key.
TEST_F(ScoreTypingWithImage, EscEndsTheEditorOnExistingTextsAndKeepsTheTyping) {
  Event(0)->SetLyric(0, CLyricSyllable("la", ' ', 0));
  CMeasure* first = dynamic_cast<CMeasure*>(stems_[0]->GetMeasure());
  doc_->LayoutAll();
  view_->repaint();
  Pump(10);
  CScoreEditEngine* engine = view_->GetEngine();
  // A text typed above the first bar before: a new text's editor ends with Esc.
  ASSERT_TRUE(Frame()->RouteCommand(ID_TOOL_TEXT));
  const CRect r = engine->GetMeasureRect(first);
  Click(ClientOf(r.left + (r.right - r.left) / 2, r.top - 14));
  ASSERT_NE(engine->GetTextEditor(), nullptr);
  QTest::keyClicks(view_, "Sonata");
  QTest::keyClick(view_, Qt::Key_Escape);
  ASSERT_EQ(engine->GetTextEditor(), nullptr);
  CTextChunk* title = nullptr;
  for (CMeasureChunk* chunk : first->GetChunks())
    if (auto* t = dynamic_cast<CTextChunk*>(chunk)) title = t;
  ASSERT_NE(title, nullptr);
  view_->repaint();
  Pump(10);

  // The syllable, opened with the Lyric tool on its note.
  ASSERT_TRUE(Frame()->RouteCommand(ID_TOOL_LYRIC));
  Click(StemPoint(stems_[0]));
  ASSERT_NE(engine->GetTextEditor(), nullptr);
  QTest::keyClick(view_, Qt::Key_End);
  QTest::keyClicks(view_, "r");
  QTest::keyClick(view_, Qt::Key_Escape);
  EXPECT_EQ(engine->GetTextEditor(), nullptr) << "Esc ends the syllable's editor";
  EXPECT_EQ(Syllable(0), "lar");
  EXPECT_EQ(LastStep(), "Set lyric");

  // The text, opened with the Text tool where it is drawn.
  ASSERT_TRUE(Frame()->RouteCommand(ID_TOOL_TEXT));
  view_->repaint();
  Pump(10);
  QPoint at;
  for (int32_t y = r.top - 200; y < r.bottom + 100 && at.isNull(); y += 2)
    for (int32_t x = r.left - 20; x < r.right && at.isNull(); x += 3) {
      Mouse(QEvent::MouseMove, ClientOf(x, y), Qt::NoButton, Qt::NoButton);
      if (CHitRect* hit = engine->GetTouched(); hit && hit->owner == title) at = ClientOf(x, y);
    }
  ASSERT_FALSE(at.isNull()) << "the text is drawn";
  Click(at);
  ASSERT_NE(engine->GetTextEditor(), nullptr);
  QTest::keyClick(view_, Qt::Key_End);
  QTest::keyClicks(view_, " II");
  QTest::keyClick(view_, Qt::Key_Escape);
  EXPECT_EQ(engine->GetTextEditor(), nullptr) << "Esc ends the text's editor";
  EXPECT_EQ(title->GetTextData().GetLine(0), "Sonata II");
  EXPECT_EQ(LastStep(), "Change text");
}

// On a guitar's tablature the fret is typed: a click with a note value on a fret number takes
// the digits typed next as its fret (no digit chooses a note value meanwhile), Backspace takes
// the last digit back, and Enter ends the typing, after which a digit chooses a value again.
TEST_F(ScoreTyping, DigitsTypedAfterAClickOnAFretNumberBecomeItsFret) {
  ASSERT_TRUE(Bar(0)->GetStaff()->ConvertToTablatureUndoable(nullptr, 6, false));
  doc_->LayoutAll();
  view_->repaint();
  Pump(10);
  CTabulatureNoteChunk* note = nullptr;
  for (CMeasureChunk* c : Bar(0)->GetChunks())
    if (auto* e = dynamic_cast<CVerticalEventChunk*>(c); e && !note)
      if (auto* tab = dynamic_cast<CTabulatureStemChunk*>(e->GetVoiceChunk(0)); tab && !tab->GetNotes().empty())
        note = tab->GetNotes().front();
  ASSERT_NE(note, nullptr);
  ASSERT_TRUE(Frame()->RouteCommand(CPaletteManager::kNoteQuarter));
  CScoreEditEngine* engine = view_->GetEngine();
  const CRect r = engine->GetMeasureRect(Bar(0));
  const int32_t y = YOf(Bar(0), note->GetLineWord() & 0xFFFF);
  QPoint at;
  for (int32_t x = r.left; x < r.right && at.isNull(); ++x) {
    Mouse(QEvent::MouseMove, ClientOf(x, y), Qt::NoButton, Qt::NoButton);
    if (CHitRect* hit = engine->GetTouched(); hit && hit->owner == note) at = ClientOf(x, y);
  }
  ASSERT_FALSE(at.isNull()) << "no point touches the fret number";
  Click(at);
  ASSERT_EQ(engine->GetTabHighlight(), note);

  QTest::keyClicks(view_, "12");
  EXPECT_EQ(note->GetFret(), 12);
  EXPECT_EQ(g_paletteManager.GetCheckedTool(), CPaletteManager::kNoteQuarter) << "no digit chose a tool";
  QTest::keyClick(view_, Qt::Key_Backspace);
  EXPECT_EQ(note->GetFret(), 1);
  QTest::keyClick(view_, Qt::Key_Return);
  EXPECT_EQ(engine->GetTabHighlight(), nullptr);
  EXPECT_EQ(note->GetEntryState(), CTabulatureNoteChunk::kNotEdited) << "its frame goes";
  QTest::keyClicks(view_, "4");
  EXPECT_TRUE(cant::test::PumpUntil(
      [] { return g_paletteManager.GetCheckedTool() == CPaletteManager::kNoteQuarter + 1; }, 3000))
      << "4 chooses the eighth note";
  EXPECT_EQ(note->GetFret(), 1);

  // A note taking digits that an edit takes away takes none: the digit chooses a value.
  Click(at);
  ASSERT_EQ(engine->GetTabHighlight(), note);
  Bar(0)->GetStaff()->ConvertToNormalStaffUndoable(nullptr);  // every fret number goes
  QTest::keyClicks(view_, "3");
  EXPECT_EQ(engine->GetTabHighlight(), nullptr);
  EXPECT_TRUE(cant::test::PumpUntil(
      [] { return g_paletteManager.GetCheckedTool() == CPaletteManager::kNoteQuarter; }, 3000));
}

TEST_F(ScoreTyping, AMaximisedScoreWindowStaysMaximisedAfterARefusedFile) {
  CRuzFrame* frame = FrameOf(doc_);
  ASSERT_TRUE(frame->isMaximized());
  const fs::path bad = cant::test::MakeTempDir("refused") / "broken.ruz";
  // A score file of a later version than this program reads: refused with a message.
  cant::test::WriteFileBytes(bad, std::string("RUZ \x02\x4A", 6) + "and words after it");
  const size_t boxes = m_boxes.size();
  EXPECT_EQ(m_app->OpenDocumentFile(bad.string()), nullptr);
  EXPECT_TRUE(cant::test::PumpUntil([&] { return m_boxes.size() > boxes; }, 3000)) << "the refusal is told";
  EXPECT_TRUE(frame->isMaximized());
  EXPECT_EQ(Frame()->GetMdiArea()->activeSubWindow(), frame);
  EXPECT_EQ(Frame()->GetMdiArea()->subWindowList().size(), 1);
}

}  // namespace
