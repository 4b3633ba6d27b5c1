#pragma once
// A message box with a check box ("Do not display this dialog box in the future"): a caption,
// a text of one or more lines, an icon, up to three buttons with standard or custom labels.
// The box reports the check box back; the caller keeps the choice in a setting.
#include <QDialog>

#include <array>
#include <string>
#include <vector>

#include "base/WinTypes.h"

class QCheckBox;
class QLabel;
class QPushButton;

class CCheckedMessageBox : public QDialog {
 public:
  // Results, as the standard message box returns them.
  enum { kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7 };
  // Style bits: the buttons (low four bits) and the icon (0xF0).
  enum { kOk = 0, kOkCancel = 1, kAbortRetryIgnore = 2, kYesNoCancel = 3, kYesNo = 4, kRetryCancel = 5 };
  enum { kIconHand = 0x10, kIconQuestion = 0x20, kIconInformation = 0x40 };

  explicit CCheckedMessageBox(QWidget* parent = nullptr);

  // −1 without running unless a Show operation prepared the box; else the button's result.
  int DoModal();
  int Show(const std::string& caption, const std::string& text, const std::string& checkText, int style,
           int checkState);
  int ShowById(UINT captionId, UINT textId, UINT checkTextId, int style, int checkState);
  // Custom labels: three give Yes/No/Cancel results, a null third Yes/No, a null second OK only.
  int ShowWithButtons(UINT captionId, UINT textId, UINT checkTextId, const char* label1, const char* label2,
                      const char* label3, int checkState);
  int ShowWithButtonIds(UINT captionId, UINT textId, UINT checkTextId, UINT label1Id, UINT label2Id, UINT label3Id,
                        int extraStyle, int checkState, int defaultButton);
  int ShowTwoButtons(UINT captionId, const std::string& text, UINT label1Id, UINT label2Id);

  // Fills the box as the Show operations do, without running it.
  void Prepare(const std::string& caption, const std::string& text, const std::string& checkText, int style,
               int checkState);
  bool IsPrepared() const { return m_prepared; }
  int GetCheckState() const { return m_checkState; }
  void SetDefaultButton(int button) { m_defaultButton = button; }
  void SetEnabledButtons(int mask) { m_enabledButtons = mask; }
  void SetShowCheckBox(bool show) { m_showCheckBox = show; }
  void SetCustomLabels(const char* label1, const char* label2, const char* label3);

  // The text's lines: split at every "\n" and every "\r".
  static std::vector<std::string> SplitLines(const std::string& text);
  // What button 1, 2 or 3 (1024) shows and returns, and whether it shows.
  QString ButtonLabel(int button) const;
  int ButtonResult(int button) const;
  bool IsButtonShown(int button) const;
  // What Esc and the close box return: −1 when they do nothing (an OK-only box).
  int EscapeResult() const;
  QPushButton* Button(int button) const { return m_buttons[static_cast<size_t>(button - 1)]; }
  QCheckBox* CheckBox() const { return m_check; }
  QLabel* TextLabel() const { return m_text; }

 protected:
  void reject() override;
  void showEvent(QShowEvent* e) override;

 private:
  void Build();
  void End(int result);
  int Buttons() const { return m_style & 0x0F; }

  std::string m_caption;
  std::string m_textString;
  std::string m_checkText;
  int m_checkState = 0;
  int m_defaultButton = -1;
  int m_enabledButtons = 7;
  bool m_prepared = false;
  bool m_showCheckBox = true;
  int m_style = 0;
  bool m_customLabels = false;
  std::array<std::string, 3> m_labels;
  std::array<bool, 3> m_hasLabel{};
  std::array<QPushButton*, 3> m_buttons{};
  QLabel* m_icon = nullptr;
  QLabel* m_text = nullptr;
  QCheckBox* m_check = nullptr;
};

// A box over parent (the main window when null) with the check state from *checkState (checked
// when null), written back after it closes.
int CheckedMessageBox(UINT captionId, UINT textId, UINT checkTextId, int style, int* checkState,
                      QWidget* parent = nullptr);
int CheckedMessageBoxWithButtons(UINT captionId, UINT textId, UINT checkTextId, const char* label1,
                                 const char* label2, const char* label3, int* checkState);
