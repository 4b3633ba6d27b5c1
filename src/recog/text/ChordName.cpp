#include "recog/text/ChordName.h"

#include <algorithm>
#include <cstring>

namespace {

template <size_t N>
void Store(char (&field)[N], const char* value) {
  std::memset(field, 0, N);
  std::strncpy(field, value, N - 1);
}

// The note of a letter: A..G, and a small c for C; 0 for anything else.
uint8_t NoteOf(char c) {
  static const char kLetters[] = "CDEFGAB";
  if (c == 'c') return 1;
  if (c < 'A' || c > 'G') return 0;
  return static_cast<uint8_t>(std::strchr(kLetters, c) - kLetters + 1);
}

struct Form {
  const char* text;
  const char* value;
};

// Forms of an addition: the full form and, after it, the forms missing one parenthesis.
const char* const kBracketed[] = {"6", "7", "9", "11", "13", "b5", "#5", "b7", "#7", "b9", "#9", "add9", "add13"};

const Form kAlterations[] = {{"-5", "-5"}, {"+5", "+5"}, {"#7", "#7"}, {"-9", "-9"}, {"+9", "+9"},
                             {"+11", "+11"}, {"#", "#"},   {"b", "b"},   {"(#)", "#"}, {"(b)", "b"},
                             {"sus", "sus"}};

class Reader {
 public:
  explicit Reader(const std::string& t) : t_(t) {}
  bool At(const char* form) const { return t_.compare(p_, std::strlen(form), form) == 0; }
  // Takes the form when it stands at the position.
  bool Take(const char* form) {
    if (!At(form)) return false;
    p_ += std::strlen(form);
    return true;
  }
  bool TakeBracketed(const std::string& inner) {
    return Take(("(" + inner + ")").c_str()) || Take(("(" + inner).c_str()) || Take((inner + ")").c_str());
  }
  bool AtEnd() const { return p_ >= t_.size(); }
  char Peek() const { return AtEnd() ? '\0' : t_[p_]; }
  void Skip(size_t n) { p_ += n; }

 private:
  const std::string& t_;
  size_t p_ = 0;
};

void ReadAccidental(Reader& r, uint8_t& note) {
  if (r.Peek() == '#') {
    note |= 0x40;
    r.Skip(1);
  } else if (r.Peek() == 'b') {
    note |= 0x80;
    r.Skip(1);
  }
}

void ReadAddition(Reader& r, ChordNameFields& rec) {
  for (const char* inner : kBracketed) {
    if (r.TakeBracketed(inner)) {
      Store(rec.addition, ("(" + std::string(inner) + ")").c_str());
      return;
    }
  }
  for (const Form& f : kAlterations) {
    if (r.Take(f.text)) {
      Store(rec.addition, f.value);
      return;
    }
  }
  if (r.TakeBracketed("maj7")) Store(rec.addition, "(maj7)");
}

}  // namespace

bool ParseChordName(std::string text, ChordNameFields& rec) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  std::replace(text.begin(), text.end(), 'l', '1');
  std::replace(text.begin(), text.end(), 'I', '1');
  std::replace(text.begin(), text.end(), '%', 'b');
  Store(rec.quality, "");
  Store(rec.addition, "");
  if (text.empty() || NoteOf(text[0]) == 0) return false;
  Reader r(text);
  rec.root = NoteOf(text[0]);
  r.Skip(1);
  ReadAccidental(r, rec.root);

  static const Form kQualities[] = {{"min", "m"}, {"maj", "M"}, {"aug", "aug"}, {"dim", "dim"},
                                    {"ma'", "M"}, {"ma", "M"},  {"m'", "m"},    {"m", "m"},
                                    {"M", "M"},   {"+", "aug"}, {"o", "dim"}};
  for (const Form& f : kQualities) {
    if (r.Take(f.text)) {
      Store(rec.quality, f.value);
      break;
    }
  }

  static const char* const kExtensions[] = {"6", "7", "9", "11", "13"};
  Store(rec.extension, "");
  for (const char* e : kExtensions) {
    if (r.Take(e)) {
      Store(rec.extension, e);
      break;
    }
  }

  ReadAddition(r, rec);

  if (r.Take("/") && !r.AtEnd()) {
    const uint8_t bass = NoteOf(r.Peek());
    if (bass != 0) rec.bass = bass;
    r.Skip(1);
    ReadAccidental(r, rec.bass);
  }
  return r.AtEnd();
}

std::array<uint8_t, 56> ChordRecordOf(const ChordNameFields& fields) {
  std::array<uint8_t, 56> record{};
  size_t at = 0;
  record[at++] = fields.root;
  record[at++] = fields.bass;
  const auto put = [&record, &at](const auto& field) {
    for (auto ch : field) record[at++] = static_cast<uint8_t>(ch);
  };
  put(fields.quality);
  put(fields.extension);
  put(fields.untouched);  // the extension's last three bytes
  put(fields.addition);   // the first eight bytes of the added text
  return record;
}
