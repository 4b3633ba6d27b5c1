/*
 * Runs the page queue behind the recognition dialog; its own display is limited to message boxes.
 * Image files become one entry per page, which can be moved, removed, grouped into score parts or
 * saved together as one TIFF, and BeginRecognition moves the items to the output queue. The
 * selection is kept as row indexes into entries_, so whatever changes the list must renew or clear
 * it. Open comes first and reads the options from the settings; BeginRecognition and Cancel write
 * them back and set the end result that the window checks.
 */
#include "view/RecognitionDlg.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/framework/MessageBox.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "image/ImageFile.h"
#include "image/ImageLib.h"
#include "image/PdfConvert.h"
#include "view/RecognizeCommand.h"

namespace cant::view {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kStrPart = 24620;
constexpr uint32_t kStrUnsupported = 63041;
constexpr uint32_t kStrCompressedBmp = 63057;
constexpr uint32_t kStrOpenQuestion = 63069;
constexpr uint32_t kStrDoNotShow = 63070;
constexpr uint32_t kStrOpenCaption = 63071;
constexpr uint32_t kStrReminder = 63072;
constexpr uint32_t kSetFretboardStrings = 513;
constexpr uint32_t kSetOpenConverted = 544;
constexpr uint32_t kSetAskOpenConverted = 545;
// SetSelection walks the rows upwards, so the lowest 128 are kept.
constexpr size_t kMostSelected = 128;
// TIFF compressions of the Save As filters.
constexpr int kSaveUncompressed = 40;
constexpr int kSaveGroup4 = 262184;

std::string Lower(std::string s) {
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // can have.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text up to its last "." (all of it without one).
std::string CutAtLastDot(const std::string& text) {
  const size_t dot = text.find_last_of('.');
  return dot == std::string::npos ? text : text.substr(0, dot);
}

// A static inside a function is built on first use, so a caller that runs during static
// initialisation finds it ready.
RecognitionDlgRunner& Runner() {
  static RecognitionDlgRunner runner;
  return runner;
}

// The path waits here from SetPendingImageFile until the next Open takes it.
std::string& PendingImageFile() {
  static std::string path;
  return path;
}

}  // namespace

// Ties each control to its settings key; the flag tells a list, stored as an integer index, from a
// check box, stored as a bool. The fretboard strings are not here because their setting holds a
// count and not an index, so ExchangeOptions treats them apart.
const std::vector<CRecognitionDlg::Option>& CRecognitionDlg::Options() {
  static const std::vector<Option> options = {
      {kText, 515, false},          {kLyricsOutside, 516, false}, {kNoChordSymbols, 535, false},
      {kNoLyrics, 534, false},      {kDictionary, 526, true},     {kTuplets, 517, false},
      {kTripletsOnly, 533, false},  {kPedals, 522, false},        {kBowings, 523, false},
      {kHymnalFonts, 520, false},   {kOssias, 529, false},        {kSplitSystems, 531, false},
      {kFourLinePercussion, 547, false}, {kJoinVoices, 525, true}, {kPartLinking, 524, true},
  };
  return options;
}

// An entry's position is the option value, and for the first three lists it is also what the
// settings store, so reordering them would change the meaning of saved settings. The separator
// line takes up an index too: "No Dictionary" is 3. The fretboard entries are parsed with atoi and
// must begin with their number.
const std::vector<std::string>& CRecognitionDlg::ListEntries(int control) {
  static const std::vector<std::string> dictionary = {"English Dictionary", "German Dictionary", "---------",
                                                      "No Dictionary"};
  static const std::vector<std::string> join = {"Exactly aligned", "Within 1/8 of a notehead",
                                                "Within 1/4 of a notehead", "Within 1/2 of a notehead",
                                                "Within 3/4 of a notehead"};
  static const std::vector<std::string> linking = {"Add new parts to top", "Add new parts to bottom"};
  static const std::vector<std::string> strings = {"10 ", "8", "6", "5", "4"};
  static const std::vector<std::string> none;
  switch (control) {
    case kDictionary: return dictionary;
    case kJoinVoices: return join;
    case kPartLinking: return linking;
    case kFretboardStrings: return strings;
    default: return none;
  }
}

// Returns a bit set: 1 for score parts, 2 for pages, 3 for a mix and 0 for an empty list. Grouping
// needs 2; recognition accepts 1 or 2.
int CRecognitionDlg::Kinds(const std::vector<const CRecogItem*>& items) {
  int kinds = 0;
  for (const CRecogItem* item : items)
    if (item) kinds |= item->IsScorePart() ? 1 : 2;
  return kinds;
}

CRecognitionDlg::CRecognitionDlg(RecognitionQueue& output) : output_(output) {
  // The other services stay empty until the window sets them, so their callers test them first.
  services.convertPdf = [](const std::string& pdf, const std::string& tif) { return cant::ConvertPdfToTiff(pdf, tif); };
}

CRecognitionDlg::~CRecognitionDlg() = default;

void CRecognitionDlg::Open() {
  ExchangeOptions(false);
  // This must be a copy: the getter returns a reference to the string that the next line empties.
  // Emptying it before the file is added keeps a later dialog from adding the file again.
  const std::string pending = GetPendingImageFile();
  SetPendingImageFile(std::string());
  if (!pending.empty()) AddImageFile(pending);
}

std::vector<std::string> CRecognitionDlg::Texts() const {
  std::vector<std::string> texts;
  for (const Entry& e : entries_) texts.push_back(e.text);
  return texts;
}

// Inserts before the first entry with a larger text, so equal texts keep the order in which they
// were added. Once rows have been moved by hand the list is no longer sorted, and the first larger
// entry from the top still decides.
int CRecognitionDlg::InsertSorted(Entry entry) {
  // (The list box sorts without regard to case.)
  const std::string key = Lower(entry.text);
  auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return Lower(e.text) > key; });
  const int index = static_cast<int>(at - entries_.begin());
  entries_.insert(at, std::move(entry));
  return index;
}

// Adds the pages of a file and returns their number. It returns 0 when the file cannot be
// converted or read, and also when a converted PDF is opened as a document instead.
int CRecognitionDlg::AddImageFile(const std::string& chosen) {
  std::string path = chosen;
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // A dot counts when it follows the last slash, so "/my.scans/page" has no extension.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (hasExtension && Lower(path.substr(dot + 1)) == "pdf") {
    // The TIFF goes beside the PDF: "/a/b.pdf" becomes "/a/b.tif".
    const std::string tif = path.substr(0, dot + 1) + "tif";
    if (!services.convertPdf || !services.convertPdf(path, tif)) return 0;
    IPropertiesOwner* settings = cant::GetAppProperties();
    // The first setting opens the converted file without a question and the second asks. With both
    // off, or without settings, the TIFF is added to this list.
    bool open = settings && settings->GetBool(kSetOpenConverted);
    if (!open && settings && settings->GetBool(kSetAskOpenConverted)) {
      const cant::fw::MessageBoxAnswer answer = cant::fw::ShowCheckedMessageBox(
          cant::LoadString(kStrOpenQuestion), cant::LoadString(kStrOpenCaption), cant::LoadString(kStrDoNotShow),
          cant::fw::MB_YESNO | cant::fw::MB_ICONQUESTION);
      const bool yes = answer.button == cant::fw::IDYES;
      // Ticking the box stores the answer and switches the question off for later conversions.
      if (answer.checked) {
        settings->SetBool(kSetOpenConverted, yes);
        settings->SetBool(kSetAskOpenConverted, false);
        if (!yes)
          cant::fw::ShowMessageBox(cant::LoadString(kStrReminder), cant::fw::MB_OK | cant::fw::MB_ICONINFORMATION,
                                   cant::LoadString(kStrOpenCaption));
      }
      open = yes;
    }
    if (open) {
      if (services.openDocument) services.openDocument(tif);
      // The document takes over from the dialog, so the window is told to close and nothing is
      // added.
      endResult_ = cant::fw::IDCANCEL;
      return 0;
    }
    path = tif;
  }
  int count = 0;
  const int rc = cant::ImageFileCountPages(path.c_str(), &count);
  if (rc != cant::kImageOk || count <= 0) {
    // The reader's reason for this file follows the message (the caption names the file too).
    const std::string reason = cant::ImageLastLoadError();
    cant::fw::ShowMessageBox(cant::LoadString(rc == cant::kImageCompressedBmp ? kStrCompressedBmp : kStrUnsupported) +
                                 (reason.empty() ? std::string() : "\n\n" + path + ": " + reason),
                             cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION, path);
    return 0;
  }
  const std::string name = FileName(path);
  for (int page = 1; page <= count; ++page) {
    char number[16];
    // The padding keeps pages up to 99 in number order although they are sorted as text: " p  2"
    // comes before " p 10" because a space sorts before a digit.
    std::snprintf(number, sizeof number, " p %2d", page);
    InsertSorted({count > 1 ? name + number : name, std::make_unique<CRecogItem>(path, unsigned(page))});
  }
  // The insertions may have shifted rows, so the old indexes could name other entries.
  selection_.clear();
  return count;
}

// Drops indexes outside the list, which lets other methods use selection_ without checking it. The
// lowest selected row gets the focus, or -1 if none is left.
void CRecognitionDlg::SetSelection(const std::set<int>& selection) {
  selection_.clear();
  for (int i : selection)
    if (i >= 0 && i < GetCount() && selection_.size() < kMostSelected) selection_.insert(i);
  focus_ = selection_.empty() ? -1 : *selection_.begin();
}

std::vector<const CRecogItem*> CRecognitionDlg::SelectedItems() const {
  std::vector<const CRecogItem*> items;
  for (int i : selection_) items.push_back(entries_[size_t(i)].item.get());
  return items;
}

std::vector<const CRecogItem*> CRecognitionDlg::AllItems() const {
  std::vector<const CRecogItem*> items;
  for (const Entry& e : entries_) items.push_back(e.item.get());
  return items;
}

// Works out which actions make sense now. A move needs free space beyond the outermost selected
// row, a group needs a selection of plain pages, and recognition needs a list of pages alone or of
// score parts alone.
CRecognitionDlg::Buttons CRecognitionDlg::UpdateButtons() const {
  Buttons b;
  const bool any = !selection_.empty();
  b.remove = any;
  b.moveUp = any && *selection_.begin() > 0;
  b.moveDown = any && *selection_.rbegin() < GetCount() - 1;
  b.saveAs = GetCount() > 0;
  b.group = any && Kinds(SelectedItems()) == 2;
  const int all = Kinds(AllItems());
  b.begin = GetCount() > 0 && (all == 1 || all == 2);
  b.textOptions = GetOption(kText) != 0;
  b.tripletsOnly = GetOption(kTuplets) != 0;
  b.fourLinePercussion = GetOption(kSplitSystems) != 0;
  return b;
}

void CRecognitionDlg::Remove() {
  if (selection_.empty()) return;
  const int first = *selection_.begin();
  // Erasing from the highest row down keeps the lower indexes valid.
  for (auto it = selection_.rbegin(); it != selection_.rend(); ++it) entries_.erase(entries_.begin() + *it);
  selection_.clear();
  // Selects the entry that moved into the gap, or the new last one: removing row 4 of five entries
  // leaves four and selects row 3.
  if (GetCount() > 0) SetSelection({first >= GetCount() - 1 ? GetCount() - 1 : first});
}

bool CRecognitionDlg::SwapEntries(int first, int second) {
  if (first < 0 || second >= GetCount() || first >= GetCount() || second < 0) return false;
  std::swap(entries_[size_t(first)], entries_[size_t(second)]);
  return true;
}

void CRecognitionDlg::MoveUp() {
  std::set<int> moved;
  // Going upwards moves a block as a whole: for rows 1 and 2, swapping 0 with 1 and then 1 with 2
  // puts the old row 0 beneath the block and selects 0 and 1. A refused swap means the top is
  // reached and ends the move.
  for (int i : selection_) {
    if (!SwapEntries(i - 1, i)) {
      moved.insert(i);
      break;
    }
    moved.insert(i - 1);
  }
  SetSelection(moved);
}

void CRecognitionDlg::MoveDown() {
  std::set<int> moved;
  // The mirror of MoveUp, from the highest row down: rows 1 and 2 of four become 2 and 3. The
  // other order would carry the first entry past its selected neighbour.
  for (auto it = selection_.rbegin(); it != selection_.rend(); ++it) {
    if (!SwapEntries(*it, *it + 1)) {
      moved.insert(*it);
      break;
    }
    moved.insert(*it + 1);
  }
  SetSelection(moved);
}

bool CRecognitionDlg::Group() {
  if (selection_.empty() || Kinds(SelectedItems()) != 2) return false;
  const int first = *selection_.begin();
  // The suggested name: "score.tif p  2" gives "score".
  std::string name = CutAtLastDot(entries_[size_t(first)].text);
  if (!services.askPartName || !services.askPartName(name)) return false;
  auto part = CRecogItem::MakeScorePart(name);
  // The members keep list order. Moving leaves null items behind, so these rows must be erased
  // before the entries are used again.
  for (int i : selection_) part->GetMembers()->push_back(std::move(entries_[size_t(i)].item));
  for (auto it = selection_.rbegin(); it != selection_.rend(); ++it) entries_.erase(entries_.begin() + *it);
  // The rows above the first selected one did not move, so its index is still right. Grouping rows
  // 1 and 3 of five leaves three entries, and the part goes in at 1.
  entries_.insert(entries_.begin() + first, Entry{cant::LoadString(kStrPart) + name, std::move(part)});
  SetSelection({first});
  return true;
}

// Writes the pages to a temporary file and renames it to the target at the end. The target may
// itself be a source of listed pages, so it has to stay readable until the last page is copied,
// and a failed write leaves it as it was.
bool CRecognitionDlg::SaveAs(const std::string& chosenPath, int filterIndex) {
  if (entries_.empty() || chosenPath.empty()) return false;
  // A name without an extension gets ".TIF"; one the user typed stays as it is.
  std::string target = chosenPath;
  const size_t dot = target.find_last_of('.'), slash = target.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) target += ".TIF";
  const int compression = filterIndex == 1 ? kSaveUncompressed : kSaveGroup4;
  const auto fail = [&](const std::string& why) {
    cant::fw::ShowMessageBox(why, cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION, target);
    return false;
  };
  // Every page as it is stored, in list order (a score part's members in theirs).
  std::vector<std::pair<std::string, unsigned>> pages;
  for (const Entry& e : entries_) {
    if (!e.item->IsScorePart()) pages.emplace_back(e.item->GetPath(), e.item->PageNumber());
    else
      for (const auto& member : *e.item->GetMembers()) pages.emplace_back(member->GetPath(), member->PageNumber());
  }
  // The temporary file sits in the target's own folder, so the rename does not have to cross file
  // systems.
  const fs::path folder = fs::path(target).parent_path().empty() ? fs::path(".") : fs::path(target).parent_path();
  std::error_code ec;
  fs::path temporary;
  for (unsigned n = 1; n < 0x100000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, ".KVT%05X.TIF", n);
    temporary = folder / name;
    if (!fs::exists(temporary, ec)) break;
  }
  cant::TiffFile* file = cant::TiffFileCreate(temporary.string().c_str());
  if (!file) return fail("The file cannot be written.");
  int written = 0;
  for (const auto& [path, page] : pages) {
    cant::ImageBuffer* image = CRecogItem::LoadStoredPage(path, page);
    if (!image) continue;  // a page that cannot be read is left out
    const int type = cant::ImageGetType(image);
    // CCITT G4 holds black and white only: a grey page is written uncompressed.
    const int code = type == cant::kImageBilevel ? compression : kSaveUncompressed;
    // The writer takes 1 for uncompressed and 4 for G4.
    const int rc = cant::TiffWritePage(file, image, code == kSaveUncompressed ? 1 : 4);
    cant::ImageFree(image);
    if (rc != 0) {
      cant::TiffFileAbandon(file);
      fs::remove(temporary, ec);
      return fail("The file cannot be written.");
    }
    ++written;
  }
  if (written == 0) {
    cant::TiffFileAbandon(file);
    fs::remove(temporary, ec);
    return fail("No page of the list can be read.");
  }
  // Closing can fail as well, so the target is not replaced before it has succeeded.
  if (cant::TiffFileClose(file) != 0) {
    fs::remove(temporary, ec);
    return fail("The file cannot be written.");
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return fail("The file cannot be written.");
  }
  // The saved file takes the place of the old queue, so score parts come back as plain pages.
  entries_.clear();
  selection_.clear();
  focus_ = -1;
  AddImageFile(target);
  if (services.addRecentFile) services.addRecentFile(target);
  return true;
}

bool CRecognitionDlg::BeginRecognition() {
  const int kinds = Kinds(AllItems());
  // The path is copied while the item is still here, since the next step moves the item away.
  auto handOver = [&](std::unique_ptr<CRecogItem> item) {
    RecognitionPage page;
    page.path = item->GetPath();
    page.item = std::move(item);
    output_.pages.push_back(std::move(page));
  };
  if (GetCount() == 0 || (kinds != 1 && kinds != 2)) return false;
  if (kinds == 1) {
    for (Entry& e : entries_) {
      // The members come out first because e.item is null once handed over. In the output each
      // part stands directly before its pages.
      CRecogList members = std::move(*e.item->GetMembers());
      e.item->GetMembers()->clear();
      handOver(std::move(e.item));
      for (auto& member : members) handOver(std::move(member));
    }
  } else {
    // Plain pages get a score part of their own in front, named after the first entry:
    // "symphony.tif p  1" gives "symphony".
    handOver(CRecogItem::MakeScorePart(CutAtLastDot(entries_.front().text)));
    for (Entry& e : entries_) handOver(std::move(e.item));
  }
  entries_.clear();
  selection_.clear();
  ExchangeOptions(true);
  endResult_ = cant::fw::IDOK;
  return true;
}

// Drops the pages but still saves the options, so changes made before cancelling are kept.
void CRecognitionDlg::Cancel() {
  entries_.clear();
  selection_.clear();
  ExchangeOptions(true);
  endResult_ = cant::fw::IDCANCEL;
}

void CRecognitionDlg::ExchangeOptions(bool save) {
  IPropertiesOwner* settings = cant::GetAppProperties();
  if (!settings) return;
  for (const Option& o : Options()) {
    if (save) {
      if (o.isList)
        settings->SetInt(o.setting, GetOption(o.control));
      else
        settings->SetBool(o.setting, GetOption(o.control) != 0);
    } else {
      options_[o.control] = o.isList ? settings->GetInt(o.setting) : settings->GetBool(o.setting) ? 1 : 0;
    }
  }
  const std::vector<std::string>& strings = ListEntries(kFretboardStrings);
  const int count = settings->GetInt(kSetFretboardStrings);
  if (save) {
    const int index = GetOption(kFretboardStrings);
    // A setting below 1 means the choice is disabled, and index -1 means nothing is chosen; in
    // both cases the stored count stays untouched.
    if (count >= 1 && index >= 0 && index < int(strings.size()))
      settings->SetInt(kSetFretboardStrings, std::atoi(strings[size_t(index)].c_str()));
    return;
  }
  fretboardEnabled_ = count >= 1;
  options_[kFretboardStrings] = -1;
  if (fretboardEnabled_) {
    // Compares just the leading digits because the entry "10 " ends in a space; a count of 6 finds
    // index 2.
    const std::string text = std::to_string(count);
    for (size_t i = 0; i < strings.size(); ++i)
      if (strings[i].compare(0, text.size(), text) == 0) {
        options_[kFretboardStrings] = int(i);
        break;
      }
  }
}

// An option that was not loaded, as when there are no settings, reads as 0.
int CRecognitionDlg::GetOption(int control) const {
  auto it = options_.find(control);
  return it == options_.end() ? 0 : it->second;
}

void CRecognitionDlg::SetOption(int control, int value) { options_[control] = value; }

// An empty path tells the caller to show nothing: no focused row, a score part, or a selection
// other than one row when the flag asks for exactly one.
std::pair<std::string, unsigned> CRecognitionDlg::PreviewPage(bool onlyWithOneSelected) const {
  if (onlyWithOneSelected && selection_.size() != 1) return {};
  if (focus_ < 0 || focus_ >= GetCount()) return {};
  const CRecogItem& item = *entries_[size_t(focus_)].item;
  if (item.IsScorePart()) return {};
  return {item.GetPath(), item.PageNumber()};
}

void SetRecognitionDlgRunner(RecognitionDlgRunner runner) { Runner() = std::move(runner); }

bool RunRecognitionDialogWindow(CRecognitionDlg& dlg);

bool RunRecognitionDlg(CRecognitionDlg& dlg) {
  // A runner that has been set takes the place of the window; setting an empty one brings the
  // window back.
  if (Runner()) return Runner()(dlg);
  return RunRecognitionDialogWindow(dlg);
}

void SetPendingImageFile(const std::string& path) { PendingImageFile() = path; }
const std::string& GetPendingImageFile() { return PendingImageFile(); }

}  // namespace cant::view
