#include "ui/dialogs/BracketLogic.h"

#include "base/StringTable.h"

namespace {

struct Bits {
  uint32_t member, first, last;
  uint32_t All() const { return member | first | last; }
};
constexpr Bits kBits[3] = {{0x1, 0x2, 0x4}, {0x10, 0x20, 0x40}, {0x100, 0x200, 0x400}};

}  // namespace

CBracketLogic::CBracketLogic(std::vector<uint32_t> w, std::vector<std::string> n)
    : words(std::move(w)), names(std::move(n)), selected(words.size(), false) {
  names.resize(words.size());
}

bool CBracketLogic::HasSelection() const {
  for (bool s : selected)
    if (s) return true;
  return false;
}

std::vector<size_t> CBracketLogic::Targets() const {
  std::vector<size_t> t;
  for (size_t i = 0; i < selected.size() && i < words.size() && t.size() < kMaxTargets; ++i)
    if (selected[i]) t.push_back(i);
  return t;
}

void CBracketLogic::SetGroup(Group group) {
  const std::vector<size_t> targets = Targets();
  if (targets.empty()) return;
  const Bits b = kBits[group];
  if (targets.size() == 1) {
    words[targets[0]] |= b.All();
  } else {
    for (size_t k = 0; k < targets.size(); ++k) {
      uint32_t& w = words[targets[k]];
      if (k == 0) w = (w | b.member | b.first) & ~b.last;
      else if (k + 1 == targets.size()) w = (w | b.member | b.last) & ~b.first;
      else w = (w | b.member) & ~(b.first | b.last);
    }
  }
  AfterChange(group == kBarline);
}

void CBracketLogic::ClearGroup(Group group) {
  const std::vector<size_t> targets = Targets();
  if (targets.empty()) return;
  for (size_t i : targets) words[i] &= ~kBits[group].All();
  AfterChange(group == kBarline);
}

void CBracketLogic::ClearSelected() {
  const std::vector<size_t> targets = Targets();
  if (targets.empty()) return;
  for (size_t i : targets) words[i] &= ~0x770u;
  AfterChange(false);
}

void CBracketLogic::ClearAllBarlines() {
  for (uint32_t& w : words) w &= ~kBits[kBarline].All();
}

void CBracketLogic::AfterChange(bool barlinesChanged) {
  if (correction) CheckGroups(true);
  if (breakMode != kNoBreak) RebuildBarlinesFromBreakMode();
  else if (barlinesChanged) NormalizeBarlines();
}

void CBracketLogic::SetCorrection(bool on) {
  correction = on;
  if (on) CheckGroups(true);
}

void CBracketLogic::SetBreakMode(int mode, bool on) {
  if (on) {
    breakMode = mode;
    RebuildBarlinesFromBreakMode();
  } else if (breakMode == mode) {
    breakMode = kNoBreak;
  }
}

int32_t CBracketLogic::CheckGroups(bool repair) {
  bool inside[3] = {false, false, false};
  int32_t firstError = -1;
  auto error = [&](size_t i) {
    if (firstError < 0) firstError = static_cast<int32_t>(i);
  };
  auto walk = [&](size_t i, Group g) -> bool {  // false: an error (and no repair)
    const Bits b = kBits[g];
    uint32_t& w = words[i];
    const uint32_t v = w & b.All();
    bool& in = inside[g];
    if (v == b.member) {
      if (!in) {
        error(i);
        if (!repair) return false;
        w |= b.first;
        in = true;
      }
    } else if (v == (b.member | b.first)) {
      if (in) {
        error(i);
        if (!repair) return false;
        if (i > 0) words[i - 1] |= b.last;
      }
      in = true;
    } else if (v == (b.member | b.last)) {
      if (in) {
        in = false;
      } else {
        error(i);
        if (!repair) return false;
        w |= b.first;
      }
    } else if (in) {
      error(i);
      if (!repair) return false;
      if (i > 0) words[i - 1] |= b.last;
      in = false;
    }
    return true;
  };
  for (size_t i = 0; i < words.size(); ++i) {
    if (!walk(i, kBracket)) return firstError;
    uint32_t& w = words[i];
    // A bracket's first and last staves that stand in a brace open and close it there too.
    if ((w & 0x30) == 0x30 && (w & 0x100) && !(w & 0x200)) {
      error(i);
      if (!repair) return firstError;
      w |= 0x200;
    }
    if ((w & 0x50) == 0x50 && (w & 0x100) && !(w & 0x400)) {
      error(i);
      if (!repair) return firstError;
      w |= 0x400;
    }
    if (!walk(i, kBrace)) return firstError;
  }
  return firstError;
}

void CBracketLogic::RebuildBarlinesFromBreakMode() {
  if (words.empty()) return;
  for (uint32_t& w : words) w &= ~0x7u;
  if (breakMode == kByStaff) {
    for (uint32_t& w : words) w |= 0x7;
    return;
  }
  for (size_t i = 0; i < words.size(); ++i) {
    const uint32_t key = words[i] & 0x110;
    const bool starts = i == 0 || key != (words[i - 1] & 0x110) || (words[i] & 0x20) || (words[i] & 0x200);
    if (starts) {
      words[i] |= 0x3;
      if (i > 0) words[i - 1] |= 0x4;
    } else {
      words[i] |= 0x1;
    }
  }
  words.back() |= 0x4;
}

void CBracketLogic::NormalizeBarlines() {
  for (size_t i = 0; i < words.size(); ++i) {
    uint32_t& w = words[i];
    const uint32_t v = w & 0x7;
    if ((v & 0x3) == 0x3) {
      if (i > 0 && (words[i - 1] & 0x1)) words[i - 1] |= 0x4;
    } else if (v == 0x2 || v == 0x4 || v == 0x6) {
      // a staff with the ends of a group but not its member bit stays as it is
    } else {
      w |= 0x1;
      const bool aboveOpen = i > 0 && (words[i - 1] & 0x5) == 0x1;
      if (!aboveOpen) w |= 0x2;
    }
  }
  if (!words.empty() && (words.back() & 0x1)) words.back() |= 0x4;
}

int32_t CBracketLogic::OnOK() {
  const int32_t bad = CheckGroups(false);
  if (bad >= 0) {
    selected.assign(words.size(), false);
    selected[size_t(bad)] = true;
  }
  return bad;
}

std::string CBracketLogic::ErrorText(int32_t staff) const {
  std::string text = cant::LoadString(118);
  const auto put = [&](const std::string& key, const std::string& value) {
    if (const size_t at = text.find(key); at != std::string::npos) text.replace(at, key.size(), value);
  };
  put("%1", std::to_string(staff + 1));
  put("%2", staff >= 0 && size_t(staff) < names.size() ? names[size_t(staff)] : std::string());
  return text;
}
