/*
 * Builds two tables of settings by calling an IPropertiesOwner: first the preference set, where
 * the dialog controls follow each value they edit, then the internal set, which gets values only.
 * GroupLayout turns rows into coordinates and passes both value and controls to the owner, so the
 * order of calls is the order on screen. Blocks that need an unusual shape call the owner
 * themselves and move the layout's row counter by hand. Defaults and lists known only at run time
 * come from IAppSettingsSources.
 */
#include "base/AppSettings.h"

#include <string_view>

#include "base/FileHelpers.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "platform/Profile.h"

namespace {

// Fills the second argument of every value in the preference set. The internal set passes y or n
// in the same place.
constexpr bool kLoad = true;

// Lays out the controls of one group: rows of fixed height from the group's top. The
// preferences dialog offsets everything by the group's origin.
class GroupLayout {
 public:
  static constexpr int kRow = 22;
  static constexpr int kWidth = 420;

  // Holds a reference only, so the owner must outlive the layout.
  GroupLayout(IPropertiesOwner& o) : m_o(o) {}

  // Begins a group of `rows` rows below the previous one on the page.
  void Group(UINT titleId, int rows, bool newPage = false) {
    if (newPage) m_pageY = 0;
    // Two rows give 2 * 22 + 28 = 72, so a first group spans 0 to 72 and the next starts at 80.
    // The row count is taken on trust: adding a control to a group means raising the number passed
    // here.
    const int height = rows * kRow + 28;
    m_o.BeginGroup(titleId, 0, m_pageY, kWidth, m_pageY + height);
    m_pageY += height + 8;
    // Controls are placed from their own group's top, so the row counter restarts while m_pageY
    // keeps growing.
    m_y = 0;
  }
  void Page(UINT titleId) {
    m_o.BeginPage(titleId);
    m_pageY = 0;
  }

  void CheckBox(UINT id, bool def, UINT captionId) {
    // The control calls carry no setting id, so the value is added first and its controls come
    // straight after it. The other helpers and the hand-written blocks keep this order.
    m_o.AddBool(id, kLoad, def);
    m_o.AddCheckBox(captionId, 0, m_y, kWidth - 20, m_y + 18, 1);
    m_y += kRow;
  }
  void List(UINT id, int def, UINT labelId, std::initializer_list<UINT> choices) {
    m_o.AddInt(id, kLoad, def);
    m_o.AddStaticTextRes(labelId, 0, m_y + 3, 200, m_y + 18, 0);
    // The box reaches 160 below its top, yet the row advances by only 22: the extra height must
    // not push the next row down. The choices are copied into a vector because an initializer_list
    // does not own lasting storage.
    m_o.AddComboBoxRes(std::vector<UINT>(choices), 210, m_y, kWidth - 20, m_y + 160, 1);
    m_y += kRow;
  }
  void Colour(UINT id, COLORREF def, UINT labelId) {
    m_o.AddDword(id, kLoad, def);
    // Resolved to text here because ColourControls also serves labels built at run time, as for
    // the channels.
    ColourControls(cant::LoadString(labelId));
  }
  // Adds no value itself: the caller must have added the DWORD just before, as Colour and the
  // channel loop do.
  void ColourControls(std::string label) {
    m_o.AddStaticText(std::move(label), 0, m_y + 3, 200, m_y + 18, 0);
    m_o.AddPushButton(52004, 210, m_y, 290, m_y + 18, 1);
    m_o.AddStaticText(std::string(), 300, m_y, 360, m_y + 18, 2);
    m_y += kRow;
  }
  // Returned by reference so that blocks placing controls by hand advance the same counter, and a
  // later helper call continues below them.
  int& Y() { return m_y; }

 private:
  IPropertiesOwner& m_o;
  // Top of the next row, counted from the top of the current group.
  int m_y = 0;
  // Top of the next group, counted from the top of the current page.
  int m_pageY = 0;
};

// "Channel %2u" with the channel number right-aligned in two places.
std::string ChannelLabel(int channel) {
  std::string pattern = cant::LoadString(51006);
  std::string num = std::to_string(channel);
  // Channel 7 becomes " 7" and channel 16 stays "16", so the labels have equal length.
  if (num.size() < 2) num.insert(0, 2 - num.size(), ' ');
  // The placeholder is replaced as plain text. A loaded pattern without it is returned unchanged,
  // with no number.
  if (auto pos = pattern.find("%2u"); pos != std::string::npos) pattern.replace(pos, 3, num);
  return pattern;
}

}  // namespace

// Bytes {0, 0, 1, 1} give 2, since the scan stops at the first nonzero byte. A result of 0 can
// mean either that byte 0 is set or that none is.
int DefaultPdfPrinterIndex(const std::array<uint8_t, 4>& bytes) {
  for (int i = 0; i < 4; ++i)
    if (bytes[static_cast<size_t>(i)]) return i;
  return 0;
}

// One GroupLayout serves all pages, and Page restarts its stacking at the top. Moving a call moves
// its control on the screen, while the ids may come in any order.
void DefinePreferenceSettings(IPropertiesOwner& o, const IAppSettingsSources& sources) {
  o.CreatePreferenceSet(true);
  o.SetPreferenceTitle(cant::LoadString(54017));
  GroupLayout g(o);

  g.Page(50002);  // User Interface
  g.Group(51003, 2);
  g.CheckBox(64, true, 52019);
  g.CheckBox(68, true, 52044);
  g.Group(53017, 1);
  g.CheckBox(83, true, 64219);
  g.Group(52029, 2);
  g.CheckBox(65, false, 52030);
  g.CheckBox(66, false, 52032);
  g.Group(52035, 1);
  g.CheckBox(67, true, 52036);
  g.Group(54050, 3);
  g.CheckBox(8249, false, 54052);
  g.CheckBox(530, false, 54067);
  g.CheckBox(532, false, 54069);

  g.Page(50028);  // Page Type & Printing
  g.Group(50029, 2);
  g.List(50, 0, 52040, {46008, 46007, 46009});
  g.List(51, 0, 52041, {46005, 46006});

  g.Page(50000);  // Units & zoom
  g.Group(51000, 1);
  g.List(48, 0, 52002, {52000, 52001});
  // Five rows reserve 138 units. The hand-placed controls use 14 + 50 + 22 = 86 of them.
  g.Group(51001, 5);
  {
    o.AddDouble(49, kLoad, 4.3);
    int& y = g.Y();
    // The reference line the user measures on the screen.
    o.AddStaticText(std::string(), 0, y + 4, 300, y + 7, 0, true, RGB(0, 0, 0));
    // The line is only 3 units thick, so it gets 14 units instead of a full row.
    y += 14;
    o.AddStaticTextRes(52003, 0, y, GroupLayout::kWidth - 20, y + 44, 0);
    y += 50;
    o.AddEdit(0, y, 80, y + 20, 1, 0, 0, 100);
    y += GroupLayout::kRow;
  }

  g.Page(52046);  // Tabulature
  g.Group(52046, 2);
  g.CheckBox(72, true, 52047);
  {
    // Written out because GroupLayout has no helper for a label with an edit field. It still ends
    // by advancing one row, as the helpers do.
    o.AddInt(70, kLoad, 4);
    int& y = g.Y();
    o.AddStaticTextRes(52048, 0, y + 3, 200, y + 18, 0);
    o.AddEdit(210, y, 270, y + 20, 1, 7, 0, 60);
    y += GroupLayout::kRow;
  }

  g.Page(50001);  // Color settings
  // The 19 rows match the 19 colours below, giving a height of 19 * 22 + 28 = 446.
  g.Group(51002, 19);
  g.Colour(1552, RGB(0, 0, 0), 52005);
  g.Colour(1553, RGB(255, 170, 255), 52006);
  g.Colour(1554, RGB(0, 0, 0), 52007);
  g.Colour(1555, RGB(204, 0, 0), 52008);
  g.Colour(1556, RGB(0, 204, 0), 52009);
  g.Colour(1557, RGB(0, 0, 204), 52010);
  g.Colour(1558, RGB(153, 153, 153), 52011);
  g.Colour(1569, RGB(128, 128, 128), 52033);
  g.Colour(1570, RGB(0, 64, 128), 64224);
  g.Colour(1559, RGB(153, 153, 153), 52012);
  g.Colour(1560, RGB(255, 153, 153), 52013);
  g.Colour(1562, RGB(153, 255, 153), 52014);
  g.Colour(1563, RGB(153, 153, 255), 52015);
  g.Colour(1564, RGB(128, 128, 64), 52016);
  g.Colour(1568, RGB(215, 237, 249), 52031);
  g.Colour(1565, RGB(255, 255, 0), 52017);
  g.Colour(1567, RGB(57, 214, 255), 52027);
  g.Colour(1566, RGB(255, 255, 255), 52018);
  g.Colour(1561, RGB(255, 255, 192), 52028);
  g.Group(52042, 1);
  g.CheckBox(1539, false, 52043);

  g.Page(50005);  // Midi
  // Six rows reserve 160 units, enough for the grid below, whose last row ends at 44 + 4 * 24 =
  // 140. The grid computes its own positions and leaves the layout's counter alone.
  g.Group(12001, 6);
  {
    // Fetched once and shared by the ten combo boxes. Each default in kCells is an index into this
    // list, so the defaults depend on its order.
    const std::vector<std::string> names = sources.InstrumentTemplateNames();
    struct Cell { UINT id; int def; int row; int col; };
    // The cells form a triangle: row 0 has one, row 1 two, row 2 three and row 3 four.
    static constexpr Cell kCells[] = {
        {1872, 9, 0, 0},  {1873, 0, 1, 0}, {1874, 1, 1, 1}, {1875, 21, 2, 0}, {1876, 0, 2, 1},
        {1877, 1, 2, 2},  {1878, 66, 3, 0}, {1879, 67, 3, 1}, {1880, 0, 3, 2}, {1881, 1, 3, 3}};
    // The left 100 units hold the row heads, and four columns of 78 end at 412, inside the group's
    // width of 420. The top 44 hold the title and the column heads.
    constexpr int kColX = 100, kColW = 78, kTop = 44;
    bool first = true;
    for (const Cell& c : kCells) {
      o.AddInt(c.id, kLoad, c.def);
      // The labels go in once, after the first value has been added and before its combo box.
      if (first) {
        // The grid's labels: a title over the column heads and one head per row.
        o.AddStaticTextRes(12002, kColX, 0, kColX + 4 * kColW, 18, 0);
        for (int col = 0; col < 4; ++col)
          o.AddStaticTextRes(12003 + static_cast<UINT>(col), kColX + col * kColW, 22, kColX + (col + 1) * kColW - 4, 40, 0);
        for (int row = 0; row < 4; ++row)
          o.AddStaticTextRes(12007 + static_cast<UINT>(row), 0, kTop + row * 24 + 3, kColX - 4, kTop + row * 24 + 20, 0);
        first = false;
      }
      // Setting 1876 in row 2, column 1 lands at x = 100 + 78 = 178 and y = 44 + 48 = 92.
      const int x = kColX + c.col * kColW, y = kTop + c.row * 24;
      o.AddComboBox(names, x, y, x + kColW - 4, y + 200, 1, false);
    }
  }
  g.Group(51005, 16);
  {
    static constexpr COLORREF kChannel[16] = {
        RGB(0, 0, 0),     RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(0, 0, 255),   RGB(0, 255, 255), RGB(255, 0, 255),
        RGB(255, 255, 0), RGB(255, 128, 0), RGB(128, 128, 128), RGB(128, 0, 0), RGB(0, 128, 0),   RGB(0, 0, 128),
        RGB(0, 128, 128), RGB(128, 0, 128), RGB(128, 128, 0), RGB(192, 192, 192)};
    for (int ch = 1; ch <= 16; ++ch) {
      // Channels 1 to 16 take ids 1284 to 1299. Id 1283 itself is a separate value of the internal
      // set, so the loop must not start at 0.
      o.AddDword(1283 + static_cast<UINT>(ch), kLoad, kChannel[ch - 1]);
      g.ColourControls(ChannelLabel(ch));
    }
  }

  g.Page(51007);  // Karaoke settings
  g.Group(51008, 4);
  g.Colour(1445, RGB(255, 255, 255), 51009);
  g.Colour(1446, RGB(255, 0, 128), 51010);
  g.Colour(1447, RGB(64, 0, 128), 51011);
  g.List(1453, 0, 51016, {51017, 51018});
  g.Group(51012, 5);
  g.CheckBox(1448, false, 51013);
  {
    // One value serves both radio buttons, which share a row and differ in their last argument, 0
    // and 1.
    o.AddInt(1449, kLoad, 0);
    int& y = g.Y();
    o.AddRadioButton(51015, 0, y, 200, y + 18, 1, 0);
    o.AddRadioButton(51014, 210, y, GroupLayout::kWidth - 20, y + 18, 1, 1);
    y += GroupLayout::kRow;
  }
  g.List(1451, 0, 54064, {54056, 54057, 54058});
  g.List(1452, 2, 54065, {54059, 54060, 54061, 54062, 54063});

  g.Page(50004);  // Notifications
  g.Group(51004, 2);
  g.List(769, 0, 52023, {52020, 52021, 52022});
  g.CheckBox(770, true, 52024);
  // No control follows this value: it belongs to the preference set but has nothing on the page to
  // edit it.
  o.AddBool(539, kLoad, true);
  g.Group(50003, 3);
  g.CheckBox(80, true, 52025);
  g.CheckBox(1061, true, 52026);
  g.CheckBox(1063, true, 50006);
  g.Group(50007, 2);
  g.List(1442, 1, 50008, {50010, 50011});
  g.CheckBox(1443, true, 50009);
  g.Group(50027, 1);
  g.CheckBox(81, true, 52034);

  g.Page(50037);  // Scanning
  g.Group(50037, 1);
  // A command is added before its button, just as a value precedes its control, but it takes no
  // load flag or default.
  o.AddCommand(217, 32868);
  o.AddPushButton(50068, 0, 0, 200, 20, 1);

  g.Page(50049);  // RUZ-PDF
  g.Group(50050, 6);
  // The default depends on the printers found: bytes {0, 0, 1, 0} make it 2. It can only be 0 to
  // 3, although the list has five choices.
  g.List(8336, DefaultPdfPrinterIndex(sources.PdfPrinterBytes()), 50056, {50051, 50052, 50053, 50054, 50055});
  {
    o.AddString(8337, kLoad, std::string(), false);
    int& y = g.Y();
    o.AddStaticTextRes(50057, 0, y + 3, 200, y + 18, 0);
    o.AddStaticText(std::string(), 210, y + 3, 330, y + 18, 2);
    o.AddPushButton(50058, 340, y, GroupLayout::kWidth - 20, y + 18, 1);
    y += GroupLayout::kRow;
    // Each row holds the setting id, the command number and the caption's text id.
    const UINT buttons[3][3] = {{8339, 33221, 50059}, {8340, 33222, 50060}, {8341, 33223, 50061}};
    for (const auto& b : buttons) {
      o.AddCommand(b[0], b[1]);
      o.AddPushButton(b[2], 0, y, 300, y + 20, 1);
      // The buttons are 20 high, so a step of 24 leaves a gap of 4. The last one ends at 112,
      // within the 160 units of the group.
      y += GroupLayout::kRow + 2;
    }
  }

  // Must run while the preference set is still the one being defined, thus before
  // DefineInternalSettings creates the next set.
  sources.DefineSharedDocumentPreferences(o);
}

void DefineInternalSettings(IPropertiesOwner& o, const IAppSettingsSources& sources) {
  // Each value defined here is read from the profile: one opened store for all of them.
  cant::ProfilePass profile;
  o.CreateInternalSet(true);
  // Here y and n are load flags, filling the argument that kLoad fills above. They are not
  // coordinates.
  const bool y = true, n = false;
  o.AddInt(144, y, 0);
  o.AddInt(145, y, 0);
  o.AddInt(146, y, 0);
  o.AddString(147, y, std::string(), false);
  o.AddDword(160, y, 0x3);
  o.AddDword(176, y, 4194560);
  o.AddInt(177, y, 0);
  o.AddDword(178, y, 0);
  o.AddBool(96, y, true);
  o.AddInt(224, y, 0);
  o.AddInt(225, y, 2);
  o.AddInt(226, y, 3);
  o.AddInt(230, y, 4);
  o.AddInt(227, y, 317);
  o.AddInt(228, y, 400);
  o.AddInt(229, y, 50);
  o.AddInt(193, y, 0);
  o.AddInt(194, y, 1);
  o.AddInt(195, y, 1);
  o.AddDword(197, y, 0);
  o.AddDword(196, y, 13369376);
  o.AddDword(208, y, 0x196);
  o.AddInt(209, y, 350);
  o.AddInt(210, y, -25);
  o.AddString(211, y, std::string(), false);  // the chosen scanner device
  o.AddInt(213, y, 0);
  o.AddBool(214, y, true);
  o.AddBool(215, y, true);
  o.AddInt(216, y, 8);
  o.AddInt(513, n, 6);
  o.AddInt(525, n, 1);
  o.AddInt(526, n, 0);
  o.AddBool(515, n, true);
  o.AddBool(516, n, false);
  o.AddBool(534, n, false);
  o.AddBool(535, n, false);
  o.AddBool(544, y, false);
  o.AddBool(545, y, true);
  o.AddBool(546, y, false);
  o.AddBool(82, y, true);
  o.AddBool(517, n, true);
  o.AddBool(533, n, true);
  o.AddBool(547, n, false);
  o.AddBool(522, n, true);
  o.AddBool(519, y, false);
  o.AddBool(520, n, false);
  o.AddBool(523, n, false);
  o.AddInt(524, n, 0);
  o.AddBool(529, n, false);
  o.AddBool(531, n, false);
  o.AddInt(1025, y, 40);
  o.AddInt(1026, y, 110);
  o.AddInt(1027, y, 25);
  o.AddInt(1028, y, 40);
  o.AddInt(1029, y, 110);
  o.AddInt(1023, y, 40);
  o.AddInt(1024, y, 90);
  o.AddInt(1047, y, 100);
  o.AddInt(1048, y, 150);
  o.AddInt(1049, y, 100);
  o.AddInt(1050, y, 35);
  o.AddInt(1030, y, 8);
  static constexpr int kDynamics[16] = {0, 0, 0, 45, 55, 65, 75, 85, 95, 105, 115, 110, 110, 35, 125, 80};
  // Fills ids 1031 to 1046 exactly; 1030 and 1047 are taken by the values above, so the table
  // cannot grow in place.
  for (int k = 0; k < 16; ++k) o.AddInt(1031 + static_cast<UINT>(k), y, kDynamics[k]);
  o.AddInt(1051, y, 100);
  o.AddInt(1052, y, 50);
  // Ids 1053 to 1060 get 30, 60 and so on up to 240. A ninth step would run into 1061, which is a
  // preference.
  for (int t = 0; t < 8; ++t) o.AddInt(1053 + static_cast<UINT>(t), y, 30 * (t + 1));
  o.AddInt(1067, y, 0);
  o.AddInt(1062, y, 32);
  o.AddInt(1068, y, 50);
  o.AddInt(1064, y, 30);
  o.AddInt(1065, y, 25);
  o.AddInt(1066, y, 50);
  o.AddInt(1280, y, 100);
  o.AddInt(1281, y, 100);
  o.AddInt(1282, y, 0);
  o.AddInt(1283, y, 1);
  // One id for each MIDI note, 1301 to 1428, so note 60 is setting 1361. Notes that no key plays
  // get 0.
  for (int note = 0; note < 128; ++note) o.AddDword(1301 + static_cast<UINT>(note), y, sources.BuiltInKeyOfNote(note));
  o.AddBool(1429, y, true);
  o.AddBool(1430, y, false);
  o.AddBool(1431, y, true);
  o.AddBool(1432, y, true);
  o.AddBool(1433, y, true);
  o.AddInt(1434, y, 42);
  o.AddInt(1435, y, 42);
  o.AddInt(1436, y, 120);
  o.AddInt(1437, y, 90);
  o.AddInt(1438, y, 0);
  o.AddInt(1439, y, 9);
  o.AddBool(1440, y, false);
  o.AddInt(1441, y, 2);
  o.AddBool(1444, y, false);
  o.AddInt(784, y, 6);
  o.AddInt(785, y, 1);
  o.AddInt(786, y, 2);
  o.AddInt(787, y, 0);
  o.AddInt(788, y, 0);
  o.AddInt(789, y, 1);
  o.AddInt(1536, y, 0);
  o.AddInt(1537, y, 0);
  // Asked for once, since the call also creates the folder when it is missing. If the system names
  // none, the text is empty and so are the three defaults that use it alone.
  const std::string docs = GetDocumentsFolder();
  o.AddString(265, y, std::string(), false);
  o.AddString(266, y, docs, false);
  o.AddString(267, y, docs, false);
  o.AddString(268, y, docs, false);
  // A non-empty docs already ends in '/', so the loaded name is appended without a separator.
  o.AddString(269, y, docs + cant::LoadString(63539), false);
  o.AddBool(1809, y, true);
  // The list found at start is only the default. The last argument is true here, while the other
  // strings pass false.
  o.AddString(1824, y, sources.VstPluginList(), true);
  o.AddBool(1825, y, false);
  o.AddBool(1827, y, true);
  // The step-time keypad is shown when step recording starts, until its "Do not display this
  // window in the future" is ticked.
  o.AddBool(1828, y, true);
}

// The order matters because each function creates its own set and then fills it.
void DefineApplicationSettings(IPropertiesOwner& owner, const IAppSettingsSources& sources) {
  DefinePreferenceSettings(owner, sources);
  DefineInternalSettings(owner, sources);
}
