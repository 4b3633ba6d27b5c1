#pragma once
// The step-time keypad: a small window showing a numeric keypad whose keys can be clicked and
// which lights the key pressed on the real keypad while MIDI is recorded in step time. Each
// key sends a code from 310 to 327 to the step recorder.
#include <QDialog>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QKeyEvent;
class QPushButton;

// A picture with clickable regions that lights the region of a key.
class CBtnBmpStatic : public QWidget {
 public:
  struct CBtnData {
    QRect rect;  // picture pixels, right and bottom inclusive as given
    int code;
    int key;
    int ctrl;
  };

  explicit CBtnBmpStatic(QWidget* parent = nullptr);
  // The picture: drawn to the regions (the keypad's own drawing); sets the widget's size.
  void SetPicture(const QImage& picture);
  void AddRegion(int left, int top, int right, int bottom, int code, int key, int ctrl);
  const std::vector<CBtnData>& Regions() const { return m_regions; }
  int HitTest(int x, int y) const;
  int FindRegion(int key, int ctrl) const;
  void ShowKey(int key, int ctrl, bool down);
  int PressedRegion() const { return m_pressed; }
  int KeyRegion() const { return m_keyPressed; }
  int LatchedRegion() const { return m_latched; }
  int HoverRegion() const { return m_hover; }
  // Where a click's code goes.
  void SetClickSink(std::function<void(int code)> sink) { m_sink = std::move(sink); }

  // What the mouse does, callable without events.
  void LeftDown(QPoint at);
  void MoveTo(QPoint at, bool leftHeld);
  void LeftUp(QPoint at);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  std::vector<CBtnData> m_regions;
  QImage m_picture;
  int m_pressed = -1;
  bool m_inside = false;
  int m_hover = -1;
  int m_keyPressed = -1;
  int m_latched = 10;
  std::function<void(int)> m_sink;
};

// A modeless picture window with a check box and a Close button.
class CCheckedWindow : public QDialog {
 public:
  explicit CCheckedWindow(QWidget* parent = nullptr);
  // Title and check text from the string table, the picture made by the caller.
  void Setup(unsigned titleId, unsigned checkTextId, const QImage& picture, bool show);
  int GetCheckState() const { return m_checkState; }
  CBtnBmpStatic* Picture() const { return m_picture; }
  QCheckBox* CheckBox() const { return m_check; }
  // Close and Esc: the check box is read and the window hides; it is not destroyed.
  void reject() override;

 private:
  CBtnBmpStatic* m_picture;
  QCheckBox* m_check;
  QPushButton* m_close;
  int m_checkState = 0;
};

class CStepRecWnd : public CCheckedWindow {
 public:
  explicit CStepRecWnd(QWidget* parent = nullptr);
  ~CStepRecWnd() override;

  // The step recorder's part: where the codes go (null: nowhere).
  static void SetStepKeySink(std::function<void(int code)> sink);
  // Whether text is being typed somewhere (a text field or the score's text editor has the
  // focus): keys are then left alone.
  static void SetTextEntryQuery(std::function<bool()> query);
  // The code of a key (−1 when the key is not a step key).
  static int StepCode(int key, bool ctrl);
  // The Windows key code the step keys are known by, from a Qt key event's key and keypad flag.
  static int KeyCode(int qtKey, bool keypad);

  void SendStepKey(int code);
  // A key press or release anywhere in the program: lights the key and, pressed, sends its
  // code; true when the key was a step key and was taken.
  bool FilterStepKey(int keyCode, bool ctrl, bool down);
  // The same for a Qt key event.
  bool FilterKeyEvent(const QKeyEvent& e);
  // The window open now, if any.
  static CStepRecWnd* Current();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static QImage DrawKeypad();
};
