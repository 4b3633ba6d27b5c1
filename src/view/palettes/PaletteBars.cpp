/*
 * Builds the tool palettes and their flyouts from one static table and answers lookups on them.
 * CreatePalettes turns each table entry into a floating bar, its buttons and their flyouts, and
 * files them in the manager's slots by index; DestroyPalettes undoes this and also runs first on
 * every rebuild. The bars add a right-click menu that comes from a maker set from outside.
 * Rehearsal buttons are remembered separately, because their pictures change after they are built.
 */
#include "view/palettes/PaletteBars.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <string>
#include <vector>

#include "base/StringTable.h"
#include "view/palettes/PaletteLooks.h"
#include "view/palettes/PaletteManager.h"

namespace {

struct FlyoutButton {
  UINT command;
  UINT bitmap;
};

// One button of a palette. The defaults let a plain button be written as command and picture
// alone: a flyoutId of 0 means no flyout, and a flyoutPerRow of 0 leaves the flyout box's own
// per-row count.
struct PaletteButton {
  UINT command;
  UINT bitmap;
  UINT flyoutId = 0;
  int flyoutPerRow = 0;
  std::vector<FlyoutButton> flyout;
};

struct PaletteDef {
  int width;
  int height;
  int perRow;
  std::vector<PaletteButton> buttons;
};

// The position in this list is the palette index, from which the window id and the manager's slot
// follow, so entries must not be reordered. Flyout ids must be unique, since each one selects a
// slot in m_flyoutBoxes. The entry with command -1 is a filler: in flyout 16380, with 8 per row,
// it takes the first place of the second row and moves the remaining seven along by one.
const std::vector<PaletteDef>& Palettes() {
  static const std::vector<PaletteDef> palettes = {
      // 0 Notes & Rests
      {23, 23, 2,
       {{16403, 41012, 16378, 0,
         {{16400, 41000}, {16401, 41004}, {16402, 41008}, {16403, 41012}, {16404, 41016}, {16405, 41020},
          {16406, 41024}, {16407, 41028}, {16408, 41032}}},
        {16409, 41036},
        {16425, 41205, 16377, 0,
         {{16431, 41189}, {16422, 41193}, {16423, 41197}, {16424, 41201}, {16425, 41205}, {16426, 41209},
          {16427, 41213}, {16428, 41217}, {16429, 41221}, {16430, 41225}}},
        {16499, 41165, 16376, 0,
         {{16498, 41161}, {16499, 41165}, {16500, 41169}, {16501, 41173}, {16502, 41177}, {16561, 41181},
          {16503, 41185}}},
        {16410, 41044, 16375, 0, {{16410, 41044}, {16412, 41040}, {16411, 41048}}},
        {16413, 41052},
        {16432, 41056, 16374, 0, {{16432, 41056}, {16433, 41060}}},
        {16415, 41068, 16373, 0, {{16414, 41064}, {16415, 41068}}},
        {16416, 41072, 16372, 0, {{16416, 41072}, {16417, 41076}, {16418, 41080}, {16419, 41084}, {16420, 41088}}},
        {16421, 41092}}},
      // 1 Barlines & Repeats
      {23, 36, 2,
       {{16456, 41441},
        {16457, 41449},
        {16459, 41373},
        {16460, 41377},
        {16461, 41381},
        {16458, 41385},
        {16468, 41389},
        {16469, 41393},
        {16473, 41397},
        {16467, 41425, 16379, 0,
         {{16465, 41401}, {16463, 41409}, {16470, 41413}, {16462, 41405}, {16464, 41417}, {16559, 41421},
          {16560, 41445}, {16467, 41425}, {16466, 41429}, {16471, 41433}, {16472, 41437}}}}},
      // 2 Clefs & Signatures
      {23, 36, 2,
       {{16447, 41229, 16383, 0,
         {{16447, 41229}, {16452, 41245}, {16453, 41249}, {16448, 41233}, {16454, 41253}, {16455, 41257},
          {16450, 41237}, {16451, 41269}, {16449, 41273}}},
        {16546, 41261, 16382, 0, {{16546, 41261}, {16547, 41265}}},
        {16479, 41297, 16381, 0,
         {{16474, 41277}, {16475, 41281}, {16476, 41285}, {16477, 41289}, {16478, 41293}, {16479, 41297},
          {16480, 41301}, {16481, 41305}, {16497, 41309}}},
        {16490, 41317, 16380, 8,
         {{16482, 41313}, {16483, 41321}, {16484, 41329}, {16485, 41337}, {16486, 41345}, {16487, 41353},
          {16488, 41361}, {16489, 41369}, {static_cast<UINT>(-1), 41744}, {16490, 41317}, {16491, 41325},
          {16492, 41333}, {16493, 41341}, {16494, 41349}, {16495, 41357}, {16496, 41365}}}}},
      // 3 Articulations
      {23, 23, 2,
       {{16436, 41097},
        {16563, 41724},
        {16548, 41101},
        {16439, 41105},
        {16434, 41109},
        {16435, 41113},
        {16437, 41117},
        {16438, 41121},
        {16440, 41125},
        {16416, 41072},
        {16418, 41080},
        {16420, 41088},
        {16441, 41129, 16371, 0, {{16441, 41129}, {16442, 41133}}},
        {16443, 41137, 16370, 0,
         {{16443, 41137}, {16444, 41141}, {16445, 41145}, {16446, 41149}, {16564, 41728}, {16565, 41732},
          {16566, 41736}, {16567, 41740}}},
        {16556, 41153},
        {16557, 41157}}},
      // 4 Dynamics
      {47, 21, 1,
       {{16504, 41561},
        {16505, 41565},
        {16506, 41501},
        {16507, 41505},
        {16513, 41537, 16367, 0,
         {{16555, 41549}, {16515, 41545}, {16514, 41541}, {16513, 41537}, {16512, 41533}, {16558, 41529},
          {16511, 41525}, {16510, 41521}, {16509, 41517}, {16508, 41513}, {16554, 41509}}},
        {16516, 41553},
        {16517, 41557}}},
      // 5 Tempo
      {69, 21, 1,
       {{16528, 41497},
        {16522, 41469, 16369, 0,
         {{16518, 41453}, {16519, 41457}, {16520, 41461}, {16521, 41465}, {16522, 41469}, {16523, 41473},
          {16524, 41477}, {16525, 41481}, {16562, 41693}}},
        {16527, 41489, 16368, 0, {{16527, 41489}, {16552, 41493}, {16526, 41485}}}}},
      // 6 Text and Tools
      {23, 23, 2,
       {{16529, 41569},
        {16530, 41573},
        {16531, 41669},
        {32957, 41673},
        {16536, 41577, 16366, 0,
         {{16536, 41577}, {16537, 41585}, {16538, 41593}, {16539, 41601}, {16540, 41609}, {16541, 41617},
          {16542, 41625}, {16543, 41633}, {16544, 41641}, {16545, 41649}}},
        {16551, 41681},
        {16534, 41657},
        {16535, 41689},
        {16532, 41685},
        {16533, 41677},
        {16549, 41661},
        {16550, 41665}}},
  };
  return palettes;
}

// A command's four pictures have consecutive ids in the order normal, checked, disabled, hover,
// while AddButton takes normal, hover, disabled, checked. Picture 41036 is therefore passed as
// 41036, 41039, 41038, 41037. A filler shows one picture in every state and gets no tool tip.
CKVToolBoxBtn* AddPictureButton(CKVToolBox& box, UINT command, UINT bitmap) {
  CKVToolBoxBtn* b = command == static_cast<UINT>(-1)
                         ? box.AddButton(command, bitmap, bitmap, bitmap, bitmap)
                         : box.AddButton(command, bitmap, bitmap + 3, bitmap + 2, bitmap + 1);
  if (command != static_cast<UINT>(-1)) b->setToolTip(CommandToolTip(command));
  return b;
}

std::function<QMenu*()>& MenuMaker() {
  static std::function<QMenu*()> maker;
  return maker;
}

// Above zero while a palette menu is open. The menu's exec() runs its own event loop, so another
// right click can arrive before the first call returns; the count makes that one return false.
int g_menuDepth = 0;

}  // namespace

// Returns the normal picture of the first match, looking at each button before its flyout, and 0
// for an unknown command. Some commands stand in two palettes, such as 16416, with the same
// picture in both. The table is fixed, so rehearsal commands give their number pictures even while
// letters are on.
UINT PaletteCommandBitmap(UINT command) {
  for (const PaletteDef& p : Palettes())
    for (const PaletteButton& b : p.buttons) {
      if (b.command == command) return b.bitmap;
      for (const FlyoutButton& f : b.flyout)
        if (f.command == command) return f.bitmap;
    }
  return 0;
}

void CPaletteBar::SetMenuMaker(std::function<QMenu*()> maker) { MenuMaker() = std::move(maker); }

bool CPaletteBar::OnContextMenu(QPoint screen) {
  if (g_menuDepth > 0 || !MenuMaker()) return false;
  ++g_menuDepth;
  bool shown = false;
  // The maker hands over a new menu, which is deleted here once exec() returns. A maker may also
  // return null, and then nothing counts as shown.
  if (QMenu* menu = MenuMaker()()) {
    if (AppRecycles()) g_paletteManager.SetLastShownPalette(GetId());
    menu->exec(screen);
    delete menu;
    shown = true;
  }
  --g_menuDepth;
  return shown;
}

void CPaletteBar::contextMenuEvent(QContextMenuEvent* e) { OnContextMenu(e->globalPos()); }
void CPaletteBar::mousePressEvent(QMouseEvent* e) { e->accept(); }
// A click that ends on the bar itself would leave the keyboard with the palette, so it is given
// back to the main window.
void CPaletteBar::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  ReturnFocus();
}

// Rebuilds everything from the table. A bar that can't be created, as with a null frame, ends the
// build with false; bars made before it stay in their slots until the next DestroyPalettes.
bool CPaletteManager::CreatePalettes(QWidget* frame) {
  DestroyPalettes();
  m_palettes.assign(kPaletteCount, nullptr);
  m_flyoutBoxes.assign(kFlyoutCount, nullptr);
  m_rehearsalButtons.clear();
  // Creation order only. The slot and the window id both come from the index, so palette 2 is made
  // first but still lands in slot 2 with id kFirstPaletteId + 2.
  for (int index : {2, 1, 0, 3, 5, 4, 6}) {
    const PaletteDef& def = Palettes()[static_cast<size_t>(index)];
    auto* bar = new CPaletteBar();
    const UINT id = kFirstPaletteId + static_cast<UINT>(index);
    if (!bar->Create(frame, CKVToolBox::kStyleFloatingFixed, id)) {
      delete bar;
      return false;
    }
    bar->setWindowTitle(QString::fromUtf8(cant::LoadStringView(id)));
    bar->SetButtonSize(def.width, def.height);
    bar->SetPerRow(def.perRow);
    m_palettes[static_cast<size_t>(index)] = bar;
    for (const PaletteButton& b : def.buttons) {
      CKVToolBoxBtn* button = AddPictureButton(*bar, b.command, b.bitmap);
      if (b.flyoutId == 0) continue;
      CKVToolBox* flyout = button->CreateFlyout(frame, b.flyoutId);
      if (!flyout) continue;
      flyout->setWindowTitle(QString::fromUtf8(cant::LoadStringView(b.flyoutId)));
      m_flyoutBoxes[b.flyoutId - kFirstFlyoutId] = flyout;
      if (b.flyoutPerRow) flyout->SetPerRow(b.flyoutPerRow);
      for (const FlyoutButton& f : b.flyout) AddPictureButton(*flyout, f.command, f.bitmap);
      if (b.flyoutId == 16366) {
        // The owner button is kept along with the flyout's buttons, because it takes over the
        // command and pictures of the button chosen last and so must follow the letter setting
        // too.
        m_rehearsalButtons.push_back(button);
        for (CKVToolBoxCtrl* c : flyout->Controls())
          if (auto* fb = dynamic_cast<CKVToolBoxBtn*>(c)) m_rehearsalButtons.push_back(fb);
      }
    }
  }
  UpdateRehearsalButtons();
  // Only the default window adapter is made anew; one set from elsewhere is left in place.
  if (!m_windows || m_windows == m_ownWindows.get()) {
    m_ownWindows = MakeBarWindows(*this);
    m_windows = m_ownWindows.get();
  }
  return true;
}

void CPaletteManager::DestroyPalettes() {
  // The QPointers are null for bars that Qt has already deleted along with their frame, and
  // deleting null does nothing.
  for (QPointer<CPaletteBar>& p : m_palettes) delete p.data();
  m_palettes.clear();
  m_flyoutBoxes.clear();
  // Must come before the reset, which destroys the object m_windows may point to. An adapter owned
  // elsewhere stays set.
  if (m_windows == m_ownWindows.get()) m_windows = nullptr;
  m_ownWindows.reset();
  m_rehearsalButtons.clear();
}

CPaletteBar* CPaletteManager::GetPalette(int index) const {
  return index >= 0 && static_cast<size_t>(index) < m_palettes.size() ? m_palettes[static_cast<size_t>(index)].data()
                                                                      : nullptr;
}

CKVToolBox* CPaletteManager::GetFlyout(int index) const {
  return index >= 0 && static_cast<size_t>(index) < m_flyoutBoxes.size()
             ? m_flyoutBoxes[static_cast<size_t>(index)].data()
             : nullptr;
}

// Palettes and flyouts share one run of indexes: those below kPaletteCount are palettes, and
// kPaletteCount itself is flyout 0. An index outside both gives null.
QWidget* CPaletteManager::Bar(int index) const {
  return index < kPaletteCount ? static_cast<QWidget*>(GetPalette(index)) : GetFlyout(index - kPaletteCount);
}

void CPaletteManager::UpdateRehearsalButtons() {
  for (const QPointer<CKVToolBoxBtn>& b : m_rehearsalButtons) {
    if (!b) continue;
    const UINT c = b->GetCommandId();
    if (c < 16536 || c > 16545) continue;
    // Each rehearsal command has eight pictures, four for numbers and then four for letters.
    // Command 16538 starts at 41577 + 16 = 41593, as in the table, and at 41597 with letters on.
    const UINT base = 41577 + 8 * (c - 16536) + (m_rehearsalLetters ? 4 : 0);
    b->SetBitmaps(base, base + 3, base + 2, base + 1);
  }
}
