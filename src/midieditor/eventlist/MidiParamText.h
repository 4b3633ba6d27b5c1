#pragma once
// What an editor of an event's column lets the user type and how the typed text becomes
// the column's value.
#include <string>

class CMidiParam;

namespace cant::midiedit {

// The characters an editor of the parameter takes; empty: every printable character.
std::string AllowedCharacters(const CMidiParam* param);
// Whether a typed character passes the allowed set.
bool IsCharacterAllowed(const std::string& allowed, char32_t ch);
// Reads the text into the parameter; false, with the parameter unchanged, when the text is
// no value of it (the editor then beeps and keeps the focus).
bool ReadParamText(CMidiParam* param, const std::string& text);
// The parameter's value as its editor shows it.
std::string ParamText(const CMidiParam* param);

}  // namespace cant::midiedit
