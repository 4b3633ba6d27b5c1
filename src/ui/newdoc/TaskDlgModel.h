#pragma once
// What the task window (the start page) does without its window: its eight ways to begin,
// the description of the button under the mouse, and the command a click posts. Only one
// task window is open at a time.
#include <cstdint>
#include <string>

class IPropertiesOwner;

class CTaskDlgModel {
 public:
  static constexpr int kFirstButton = 100;
  static constexpr int kButtons = 8;
  static constexpr uint32_t kSetRecentScore = 265;

  struct Button {
    int id;
    int label;               // the label's control id
    const char* text;        // the label's text
    const char* icon;        // freedesktop icon name
    uint32_t description;    // string id
    uint32_t command;        // posted to the main window
  };
  static const Button& GetButton(int id);

  explicit CTaskDlgModel(IPropertiesOwner* settings) : m_settings(settings) {}
  // Whether button 100 (the most recent score) shows: only with a recent score.
  bool ShowsRecentScore() const;
  // The mouse entered (entered true) or left a button.
  void MouseReport(int id, bool entered);
  int GetCurrent() const { return m_current; }
  const std::string& GetDescription() const { return m_description; }
  // The command a click on the button posts (0 for an id that is no button).
  static uint32_t CommandOf(int id);

 private:
  IPropertiesOwner* m_settings;
  int m_current = 0;
  std::string m_description;
};
