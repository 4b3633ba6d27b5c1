// Every undo step the program opens has a name in the string table, so that no row of the
// Undo and Redo lists is blank. The step ids are gathered from the sources: the argument of
// every Begin of a transaction (directly, through the small wrappers that pass a step id on,
// or through a table whose entries carry a step), every constant of the edit engine's step
// list and every constant named kStep....
#include <gtest/gtest.h>
#include "BuildPaths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/StringTable.h"

namespace fs = std::filesystem;

namespace {

struct Source {
  std::string path;
  std::string text;
};

std::vector<Source> ReadSources(const fs::path& dir) {
  std::vector<Source> sources;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const auto ext = e.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    sources.push_back({fs::relative(e.path(), dir).generic_string(), text.str()});
  }
  return sources;
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Where `word` stands as a whole word in the text.
std::vector<size_t> FindWord(const std::string& text, const std::string& word) {
  std::vector<size_t> at;
  for (size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) {
    const bool before = p > 0 && IsWordChar(text[p - 1]);
    const bool after = p + word.size() < text.size() && IsWordChar(text[p + word.size()]);
    if (!before && !after) at.push_back(p);
  }
  return at;
}

// The text up to the partner of the bracket opened just before `open`.
std::string Bracketed(const std::string& text, size_t open, char left, char right) {
  int depth = 1;
  size_t i = open;
  for (; i < text.size() && depth > 0; ++i) {
    if (text[i] == left) ++depth;
    else if (text[i] == right) --depth;
  }
  return text.substr(open, i - open - (depth == 0 ? 1 : 0));
}

// The arguments of a call at the top level (nested brackets kept whole).
std::vector<std::string> SplitArguments(const std::string& args) {
  std::vector<std::string> parts(1);
  int depth = 0;
  for (char c : args) {
    if (c == '(' || c == '{' || c == '[') ++depth;
    if (c == ')' || c == '}' || c == ']') --depth;
    if (c == ',' && depth == 0) parts.emplace_back();
    else parts.back() += c;
  }
  if (parts.size() == 1 && parts[0].find_first_not_of(" \t\r\n") == std::string::npos) parts.clear();
  return parts;
}

// The call's arguments when a '(' follows the name (after an optional variable name, as in
// `CStep step(...)`); false otherwise.
bool CallArguments(const std::string& text, size_t nameEnd, std::vector<std::string>& args) {
  size_t p = nameEnd;
  while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  if (p < text.size() && IsWordChar(text[p])) {
    while (p < text.size() && IsWordChar(text[p])) ++p;
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  }
  if (p >= text.size() || text[p] != '(') return false;
  args = SplitArguments(Bracketed(text, p + 1, '(', ')'));
  return true;
}

size_t LineOf(const std::string& text, size_t at) {
  return 1 + size_t(std::count(text.begin(), text.begin() + long(at), '\n'));
}

class StepIds {
 public:
  explicit StepIds(const std::vector<Source>& sources) {
    const std::regex definition(R"(\b(k[A-Z]\w*)\s*=\s*(\d+)\s*[;,])");
    const std::regex stepName(R"(kStep[A-Z]\w*)");
    for (const Source& s : sources) {
      std::istringstream lines(s.text);
      for (std::string line; std::getline(lines, line);) {
        if (line.find('=') == std::string::npos || line.find('k') == std::string::npos) continue;
        for (std::sregex_iterator it(line.begin(), line.end(), definition), end; it != end; ++it) {
          const std::string name = (*it)[1];
          const auto value = uint32_t(std::stoul((*it)[2]));
          constants_[name].insert(value);
          if (s.path == "view/edit/EditSteps.h") editSteps_[name] = value;
          // (The Step Time Record command shares the prefix.)
          if (std::regex_match(name, stepName) && name != "kStepTimeRecord") Add(value, s.path + " " + name);
        }
      }
    }
    for (const auto& [name, value] : editSteps_) Add(value, "view/edit/EditSteps.h " + name);
    for (const Source& s : sources) {
      ScanCalls(s, "Begin", -1);
      // Wrappers that open the step named by one of their arguments.
      for (const auto& [wrapper, index] : std::vector<std::pair<std::string, int>>{
               {"CStep", 1}, {"StepScope", 2}, {"RunPartEdit", 0}, {"RunTrackEdit", 0}, {"EditStaffTrack", 1},
               {"ChangeInStep", 1}, {"EditSelectionInStep", 2}, {"BeginNoteDrag", 1}})
        ScanCalls(s, wrapper, index);
      ScanStepTables(s);
    }
  }

  const std::map<uint32_t, std::vector<std::string>>& Ids() const { return ids_; }
  const std::vector<std::string>& Unresolved() const { return unresolved_; }

 private:
  void Add(uint32_t id, const std::string& where) { ids_[id].push_back(where); }

  // Calls of `name`; index -1: Begin(step) or Begin(transaction, step).
  void ScanCalls(const Source& s, const std::string& name, int index) {
    for (size_t at : FindWord(s.text, name)) {
      std::vector<std::string> args;
      if (!CallArguments(s.text, at + name.size(), args)) continue;
      std::string arg;
      if (index < 0 && (args.size() == 1 || args.size() == 2)) arg = args.back();
      else if (index >= 0 && size_t(index) < args.size()) arg = args[size_t(index)];
      else continue;
      Resolve(s, arg, s.path + ":" + std::to_string(LineOf(s.text, at)));
    }
  }

  // A table of a struct with a member named step: the step of every entry.
  void ScanStepTables(const Source& s) {
    for (size_t at : FindWord(s.text, "struct")) {
      size_t p = at + 6;
      while (p < s.text.size() && std::isspace(static_cast<unsigned char>(s.text[p]))) ++p;
      const size_t nameStart = p;
      while (p < s.text.size() && IsWordChar(s.text[p])) ++p;
      const std::string type = s.text.substr(nameStart, p - nameStart);
      const size_t brace = s.text.find_first_of("{;", p);
      if (type.empty() || brace == std::string::npos || s.text[brace] != '{') continue;
      const std::string body = Bracketed(s.text, brace + 1, '{', '}');
      if (body.find('{') != std::string::npos) continue;
      std::vector<std::string> members;
      std::istringstream parts(body);
      for (std::string member; std::getline(parts, member, ';');) {
        std::string clean;
        std::istringstream lines(member);
        for (std::string line; std::getline(lines, line);) clean += line.substr(0, line.find("//")) + " ";
        if (clean.find_first_not_of(" \t\r") != std::string::npos) members.push_back(clean);
      }
      int stepIndex = -1;
      for (size_t m = 0; m < members.size(); ++m) {
        const std::vector<size_t> words = FindWord(members[m], "step");
        const size_t last = members[m].find_last_not_of(" \t\r");
        if (!words.empty() && words.back() + 4 == last + 1) stepIndex = int(m);
      }
      if (stepIndex < 0) continue;
      for (size_t use : FindWord(s.text, type)) {
        // `Type name[] = {` opens a table.
        size_t q = use + type.size();
        while (q < s.text.size() && std::isspace(static_cast<unsigned char>(s.text[q]))) ++q;
        while (q < s.text.size() && IsWordChar(s.text[q])) ++q;
        if (s.text.compare(q, 2, "[]") != 0) continue;
        const size_t open = s.text.find('{', q);
        if (open == std::string::npos || s.text.find(';', q) < open) continue;
        for (const std::string& entry : SplitArguments(Bracketed(s.text, open + 1, '{', '}'))) {
          const size_t e = entry.find('{');
          if (e == std::string::npos) continue;
          const std::vector<std::string> fields = SplitArguments(Bracketed(entry, e + 1, '{', '}'));
          if (size_t(stepIndex) < fields.size()) Resolve(s, fields[size_t(stepIndex)], s.path + " table of " + type);
        }
      }
    }
  }

  // The ids an argument can name: a number, constants (both branches of a choice), or a local
  // variable given constants in the same file.
  void Resolve(const Source& s, std::string arg, const std::string& where) {
    if (const size_t q = arg.find('?'); q != std::string::npos) arg = arg.substr(q + 1);
    static const std::regex number(R"(\s*(\d+)\s*)");
    static const std::regex name(R"((edit_steps::)?\b(k[A-Z]\w*))");
    static const std::regex variable(R"(\s*(?:static_cast<\w+>\()?([a-z]\w*)\)?\s*)");
    std::smatch m;
    if (std::regex_match(arg, m, number)) {
      Add(uint32_t(std::stoul(m[1])), where);
      return;
    }
    bool any = false;
    for (std::sregex_iterator it(arg.begin(), arg.end(), name), end; it != end; ++it) {
      any = true;
      const std::string constant = (*it)[2];
      if ((*it)[1].matched) {
        if (auto e = editSteps_.find(constant); e != editSteps_.end()) Add(e->second, where + " " + constant);
        else unresolved_.push_back(where + " edit_steps::" + constant);
      } else if (auto c = constants_.find(constant); c != constants_.end()) {
        for (uint32_t v : c->second) Add(v, where + " " + constant);
      } else {
        unresolved_.push_back(where + " " + constant);
      }
    }
    if (any || !std::regex_match(arg, m, variable)) return;
    // The constants the file assigns to the variable.
    const std::string var = m[1];
    for (size_t at : FindWord(s.text, var)) {
      size_t p = at + var.size();
      while (p < s.text.size() && s.text[p] == ' ') ++p;
      if (p + 1 >= s.text.size() || s.text[p] != '=' || s.text[p + 1] == '=') continue;
      const size_t end = s.text.find_first_of(";\n", p);
      const std::string value = s.text.substr(p + 1, end - p - 1);
      if (value.find(" k") == 0) Resolve(s, value, where);
    }
  }

  std::map<std::string, std::set<uint32_t>> constants_;
  std::map<std::string, uint32_t> editSteps_;
  std::map<uint32_t, std::vector<std::string>> ids_;
  std::vector<std::string> unresolved_;
};

TEST(UndoStepNames, EveryStepTheProgramOpensHasItsName) {
  const StepIds steps(ReadSources(fs::path(CANTORELLE_SOURCE_DIR) / "src"));
  // The walk reaches the steps however they are opened (a few known ones of each way).
  EXPECT_GT(steps.Ids().size(), 150u);
  for (uint32_t known : {44001u, 44093u, 44017u, 44050u, 44167u, 44140u})
    EXPECT_TRUE(steps.Ids().count(known)) << known << " not found by the walk";
  EXPECT_TRUE(steps.Unresolved().empty()) << steps.Unresolved().front();
  for (const auto& [id, where] : steps.Ids()) {
    // A step named 0 is only opened inside a caller's step or on a transaction without a
    // history: it never makes a row of its own.
    if (id == 0) continue;
    EXPECT_FALSE(cant::LoadStringView(id).empty()) << "step " << id << " has no name (" << where.front() << ")";
  }
}

}  // namespace
