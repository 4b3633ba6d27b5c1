/*
 * Describes the settings pages as a fixed sequence of calls on an IPropertiesOwner. A page is
 * opened, then a group, and then each setting is added as a typed item with its id and default,
 * followed by the control that edits it. The calls build on what was opened before them, so their
 * order is part of the definition. DocumentPreferencesTable runs the whole sequence for a
 * document, while SharedDocumentPreferencesTable can also be called alone to add its three pages
 * to another set.
 */
#include "view/DocumentSettings.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <algorithm>
#include <string>
#include <vector>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"

namespace {

using Choices = std::vector<std::string>;

// The choices of a font drop-down: the installed families (none without a window system),
// and the setting's default among them whether installed or not, so that it shows.
Choices FontFamilies(const char* fallback) {
  // QFontDatabase needs a QGuiApplication. The cast gives null both for a console application and
  // when no application exists, and the list then holds just the fallback.
  Choices families;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    for (const QString& f : QFontDatabase::families()) families.push_back(f.toStdString());
  // The comparison is by exact text, and a missing fallback goes to the end of the list. With no
  // families found, "Arial" gives a list of one entry.
  if (std::find(families.begin(), families.end(), fallback) == families.end()) families.emplace_back(fallback);
  return families;
}

// A drop-down with its label on one row of a group.
void Combo(IPropertiesOwner& o, UINT label, const Choices& choices, int top) {
  // The label sits 2 units below the top of the drop-down so that their texts line up: top 15 puts
  // the label at 17 to 29 and the drop-down at 15 to 115. The caller adds the setting's item just
  // before calling this.
  o.AddStaticTextRes(label, 5, top + 2, 200, top + 14, 0);
  o.AddComboBox(choices, 210, top, 480, top + 100, 1, false);
}

void TextSymbolsPage(IPropertiesOwner& o) {
  o.BeginPage(54005);
  o.BeginGroup(54005, 0, 0, 500, 260);
  struct Row {
    UINT label;
    UINT first;
    const char* font;
    bool bold;
    bool italic;
  };
  // Each row uses five ids counted from its first: font, bold, italic, underline and size, so 8256
  // covers 8256 to 8260. The last row starts at 8293 and not 8292, because 8292 is the command
  // added after the loop. The first ids must stay equal to doc_setting::kTextRows.
  static const Row rows[] = {
      {54006, 8256, "Times New Roman", true, true}, {54007, 8262, "Times New Roman", true, true},
      {54008, 8268, "Times New Roman", true, true}, {54009, 8274, "Times New Roman", true, true},
      {54010, 8280, "Times New Roman", true, true}, {54018, 8286, "Times New Roman", false, true},
      {53010, 8293, "Arial", false, false},
  };
  // Rows are 30 units apart below the headings, so the seventh starts at 210 and still fits the
  // group's height of 260.
  int y = 30;
  bool header = true;
  for (const Row& r : rows) {
    o.AddString(r.first, false, r.font, false);
    // The headings are added once, during the first row. They come after that row's font item and
    // before its drop-down.
    if (header) {
      o.AddStaticTextRes(54011, 120, 0, 280, 12, 0);
      o.AddStaticTextRes(54012, 280, 0, 330, 12, 0);
      o.AddStaticTextRes(54013, 330, 0, 370, 12, 0);
      o.AddStaticTextRes(54014, 370, 0, 430, 12, 0);
      o.AddStaticTextRes(54015, 430, 0, 487, 12, 0);
      header = false;
    }
    o.AddStaticTextRes(r.label, 0, y + 2, 120, y + 14, 0);
    o.AddComboBox(FontFamilies(r.font), 120, y, 280, y + 150, 1, true);
    o.AddBool(r.first + 1, false, r.bold);
    o.AddCheckBox(0, 290, y, 330, y + 12, 1);
    o.AddBool(r.first + 2, false, r.italic);
    o.AddCheckBox(0, 340, y, 380, y + 12, 1);
    o.AddBool(r.first + 3, false, false);
    o.AddCheckBox(0, 390, y, 430, y + 12, 1);
    o.AddInt(r.first + 4, false, 100);
    o.AddEdit(430, y, 490, y + 12, 1, 7, 10, 300);
    y += 30;
  }
  o.AddCommand(8292, 33212);
  // The button lies at 280, below the group's bottom edge at 260.
  o.AddPushButton(46033, 330, 280, 490, 300, 1);
}

void ChordSymbolsPage(IPropertiesOwner& o) {
  o.BeginPage(53000);
  o.BeginGroup(0, 0, 0, 500, 100);
  o.AddInt(8194, false, 0);
  Combo(o, 55005, {"Chord name and fretboard", "Fretboard only", "Chord name only", "None"}, 10);
  o.AddBool(8196, false, true);
  o.AddCheckBox(55007, 5, 40, 300, 52, 1);
  o.AddInt(8203, false, 100);
  o.AddStaticTextRes(55006, 5, 70, 200, 82, 0);
  o.AddEdit(210, 68, 270, 80, 1, 7, 10, 500);
  o.BeginGroup(0, 0, 110, 500, 180);
  // A font item holds the family name itself, not a number. Its default must therefore be the same
  // text that is passed to FontFamilies, which guarantees that the list contains it.
  o.AddString(8197, false, "Times New Roman", false);
  o.AddStaticTextRes(54011, 0, 0, 160, 12, 0);
  o.AddComboBox(FontFamilies("Times New Roman"), 0, 20, 160, 170, 1, true);
  o.AddDword(8193, false, 0);
  o.AddPushButton(55001, 170, 20, 230, 34, 1);
  o.AddStaticText(std::string(), 235, 20, 260, 34, 2);
  o.AddBool(8200, false, false);
  o.AddStaticTextRes(54012, 270, 0, 320, 12, 0);
  o.AddCheckBox(0, 280, 20, 320, 32, 1);
  o.AddBool(8198, false, false);
  o.AddStaticTextRes(54013, 330, 0, 370, 12, 0);
  o.AddCheckBox(0, 335, 20, 370, 32, 1);
  o.AddInt(8201, false, 100);
  o.AddStaticTextRes(54015, 400, 0, 487, 12, 0);
  o.AddEdit(400, 20, 460, 32, 1, 7, 10, 300);
}

void PlaybackPage(IPropertiesOwner& o) {
  o.BeginPage(53017);
  o.BeginGroup(0, 0, 0, 500, 50);
  o.AddInt(8320, false, 1);
  Combo(o, 53021, {"On the Beat (Accaciatura)", "Before the Beat"}, 15);
  // Control positions count from the group's own corner, not the page's. That is why this group at
  // 55 and the one at 0 both place their row at 15, and why a group can be moved by changing its
  // own rectangle alone.
  o.BeginGroup(0, 0, 55, 500, 105);
  o.AddInt(8321, false, 0);
  Combo(o, 61604, {"Lock to Time Signature", "Play all measures as written"}, 15);
  o.BeginGroup(0, 0, 110, 500, 160);
  o.AddBool(8322, false, false);
  o.AddCheckBox(61611, 5, 15, 400, 27, 1);
  o.BeginGroup(0, 0, 165, 500, 260);
  o.AddBool(8323, false, false);
  o.AddCheckBox(61613, 5, 15, 400, 27, 1);
  o.AddInt(8324, false, 5);
  o.AddStaticTextRes(61614, 5, 40, 100, 52, 0);
  // The slider ends at 400 and the rectangle for its text starts at 410 on the same row. The text
  // is a printf format in which %% stands for a percent sign, so a value of 5 reads "5%".
  o.AddSlider(110, 38, 400, 54, 1, 50, 1, 1, CRect{410, 40, 480, 52}, std::string("%d%%"));
  o.AddInt(8326, false, 15);
  o.AddStaticTextRes(61615, 5, 65, 100, 77, 0);
  o.AddSlider(110, 63, 400, 79, 1, 50, 1, 1, CRect{410, 65, 480, 77}, std::string("%d%%"));
}

}  // namespace

void SharedDocumentPreferencesTable(IPropertiesOwner& o) {
  // Second argument of every item on the three shared pages, marking it as loaded from the
  // profile. The document-only pages pass false there.
  const bool y = true;
  o.BeginPage(53002);
  o.BeginGroup(0, 0, 0, 500, 50);
  // The defaults of these lists count from zero, so 5 is the last of the six choices, "Don't
  // show". Reordering the texts would change the meaning of values already stored.
  o.AddInt(8240, y, 5);
  Combo(o, 53004,
        {"Names and abbreviations", "Names only", "Abbreviations only", "Abbreviate only 1st system", "Part numbers",
         "Don't show"},
        15);
  o.BeginGroup(0, 0, 55, 250, 155);
  o.AddBool(8241, y, true);
  o.AddCheckBox(53011, 5, 15, 240, 27, 1);
  o.AddInt(8242, y, 1);
  o.AddStaticTextRes(53012, 5, 40, 120, 52, 0);
  o.AddEdit(130, 38, 180, 50, 1, 0, 0, 0);
  // The default 2 is "Every measure". The internal item kSavedMeasureNumbers starts with the same
  // value, so a change here belongs there too.
  o.AddInt(8243, y, 2);
  o.AddStaticTextRes(53016, 5, 67, 120, 79, 0);
  o.AddComboBox({"None", "Every staff", "Every measure"}, 130, 65, 240, 140, 1, false);
  // From here the groups stand in two columns, 0 to 250 and 255 to 500, and those with the same
  // top form a row.
  o.BeginGroup(0, 255, 55, 500, 105);
  o.AddInt(8254, y, 0);
  o.AddStaticTextRes(53023, 5, 17, 100, 29, 0);
  o.AddComboBox({"in all systems.", "in first system only."}, 110, 15, 240, 80, 1, false);
  o.BeginGroup(0, 0, 160, 250, 210);
  o.AddInt(8247, y, 0);
  o.AddStaticTextRes(54034, 5, 17, 100, 29, 0);
  o.AddComboBox({"Show and Print", "Don't show or print"}, 110, 15, 240, 80, 1, false);
  o.BeginGroup(0, 255, 160, 500, 210);
  o.AddInt(8248, y, 0);
  o.AddStaticTextRes(54038, 5, 17, 100, 29, 0);
  o.AddComboBox({"Solid", "Dotted"}, 110, 15, 240, 80, 1, false);
  o.BeginGroup(0, 0, 270, 500, 365);
  o.AddBool(8251, y, true);
  o.AddCheckBox(54054, 5, 15, 400, 27, 1);
  o.AddBool(8252, y, true);
  o.AddCheckBox(54066, 5, 40, 400, 52, 1);
  o.AddBool(8253, y, true);
  o.AddCheckBox(54068, 5, 65, 400, 77, 1);

  // A new page starts its group positions again from 0.
  o.BeginPage(53001);
  o.BeginGroup(0, 0, 0, 250, 80);
  o.AddInt(8208, y, 0);
  o.AddStaticTextRes(55012, 5, 17, 100, 29, 0);
  o.AddComboBox({"Flat", "Beamed", "Round", "None"}, 110, 15, 240, 90, 1, false);
  o.AddBool(8209, y, false);
  o.AddCheckBox(55024, 5, 45, 240, 57, 1);
  o.BeginGroup(0, 0, 90, 250, 160);
  o.AddString(8213, y, "Times New Roman", false);
  o.AddStaticTextRes(54011, 5, 17, 100, 29, 0);
  o.AddComboBox(FontFamilies("Times New Roman"), 110, 15, 240, 150, 1, true);
  o.AddInt(8214, y, 100);
  o.AddStaticTextRes(54015, 5, 45, 100, 57, 0);
  o.AddEdit(110, 43, 170, 55, 1, 7, 10, 300);
  o.BeginGroup(0, 260, 0, 500, 50);
  o.AddBool(8225, y, true);
  o.AddCheckBox(54004, 5, 15, 230, 27, 1);
  o.BeginGroup(0, 260, 60, 500, 110);
  o.AddInt(8224, y, 0);
  o.AddStaticTextRes(55015, 5, 17, 100, 29, 0);
  o.AddComboBox({"Numbers", "Letters"}, 110, 15, 230, 80, 1, false);

  o.BeginPage(54019);
  o.BeginGroup(54019, 0, 0, 350, 140);
  o.AddInt(8244, y, 2);
  o.AddStaticTextRes(54032, 5, 17, 150, 29, 0);
  o.AddComboBox({"All pages", "Without first page", "None"}, 160, 15, 340, 90, 1, false);
  o.AddInt(8245, y, 2);
  o.AddStaticTextRes(54029, 5, 42, 150, 54, 0);
  o.AddComboBox({"Left", "Right", "Middle", "Inside", "Outside"}, 160, 40, 340, 120, 1, false);
  o.AddInt(8246, y, 1);
  o.AddStaticTextRes(54028, 5, 67, 150, 79, 0);
  o.AddComboBox({"Top", "Bottom"}, 160, 65, 340, 120, 1, false);
  o.AddInt(8300, y, 1);
  o.AddStaticTextRes(55025, 5, 92, 150, 104, 0);
  o.AddEdit(160, 90, 220, 102, 1, 7, 1, 10000);
}

void DocumentPreferencesTable(IPropertiesOwner& o) {
  // The set must exist before its title and pages are added, since the page functions add to
  // whichever set is being defined. The order of the calls below is also the order of the pages.
  o.CreatePreferenceSet(false);
  o.SetPreferenceTitle(cant::LoadString(54016));
  TextSymbolsPage(o);
  SharedDocumentPreferencesTable(o);
  ChordSymbolsPage(o);
  PlaybackPage(o);
  // Must come after the last page: items added from here on belong to the internal set. The one
  // item has no control, so the user doesn't see it on a page.
  o.CreateInternalSet(false);
  o.AddInt(doc_setting::kSavedMeasureNumbers, false, 2);
}
