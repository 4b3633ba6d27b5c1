#pragma once
// The Quick Reference Guide's source with its generated part: the marker in the HTML
// source is replaced by the command table's list of commands and keys.
#include <string>

#include "app/shell/CommandTable.h"

namespace cant::shell {

inline constexpr const char* kGuideCommandsMarker = "<!-- commands and keys -->";

inline bool HasCommandsMarker(const std::string& html) { return html.find(kGuideCommandsMarker) != std::string::npos; }

inline std::string ExpandGuide(std::string html) {
  const size_t at = html.find(kGuideCommandsMarker);
  if (at != std::string::npos) html.replace(at, std::string(kGuideCommandsMarker).size(), GuideCommandsHtml());
  return html;
}

}  // namespace cant::shell
