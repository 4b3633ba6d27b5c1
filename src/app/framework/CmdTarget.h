#pragma once
// Command routing by integer command id. Every object that can take a command (views,
// documents, frames, the application) is a CCmdTarget with a small map of handlers; the
// main frame walks the chain active view -> document -> child frame -> main frame ->
// application and stops at the first target that has the id.
#include <functional>
#include <map>
#include <string>

#include "base/WinTypes.h"

// What an update handler may change on the menu items and tool-bar buttons of one command.
class CCmdUI {
 public:
  explicit CCmdUI(UINT id) : m_id(id) {}
  UINT GetId() const { return m_id; }

  void Enable(bool on = true) { m_enabled = on; }
  void SetCheck(int state = 1) { m_checked = state != 0; m_checkSet = true; }
  void SetText(const std::string& text) { m_text = text; m_textSet = true; }
  // Hides the menu items and buttons of the command (a recent-file slot without a file).
  void SetVisible(bool on) { m_visible = on; m_visibleSet = true; }
  void SetToolTip(const std::string& text) { m_toolTip = text; m_toolTipSet = true; }

  bool IsEnabled() const { return m_enabled; }
  bool IsChecked() const { return m_checked; }
  bool HasCheck() const { return m_checkSet; }
  bool HasText() const { return m_textSet; }
  const std::string& GetText() const { return m_text; }
  bool IsVisible() const { return m_visible; }
  bool HasVisible() const { return m_visibleSet; }
  bool HasToolTip() const { return m_toolTipSet; }
  const std::string& GetToolTip() const { return m_toolTip; }

 private:
  UINT m_id;
  bool m_enabled = true;
  bool m_checked = false;
  bool m_checkSet = false;
  bool m_textSet = false;
  bool m_visible = true;
  bool m_visibleSet = false;
  bool m_toolTipSet = false;
  std::string m_text;
  std::string m_toolTip;
};

class CCmdTarget {
 public:
  using Handler = std::function<void(UINT id)>;
  using UpdateHandler = std::function<void(CCmdUI& ui)>;

  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget() = default;

  // Runs the command when this target has a handler for it; true when handled.
  virtual bool OnCmdMsg(UINT id);
  // Lets this target's update handler fill ui; true when this target knows the command
  // (a command with a handler but no update handler is enabled).
  virtual bool OnUpdateCmdMsg(CCmdUI& ui);

  bool HasCommand(UINT id) const;
  // True when this target runs the command (it has a command handler, not only an update).
  bool HasHandler(UINT id) const;

 protected:
  void MapCommand(UINT id, Handler handler, UpdateHandler update = {});
  void MapCommandRange(UINT first, UINT last, Handler handler, UpdateHandler update = {});
  // An update handler without a command handler (the command is taken elsewhere).
  void MapUpdate(UINT id, UpdateHandler update);

 private:
  struct Entry {
    UINT last;
    Handler handler;
    UpdateHandler update;
  };
  const Entry* Find(UINT id) const;
  std::map<UINT, Entry> m_map;  // keyed by first id of the range
};
