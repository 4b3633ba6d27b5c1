#pragma once
// The six navigation buttons of the stepping dialogs (1029 to 1034) in one row.
#include <QString>
#include <array>
#include <functional>

class QHBoxLayout;
class QPushButton;
class QWidget;

// Makes the buttons on the dialog; a click calls onClick with the button's id.
QHBoxLayout* MakePrevNextButtons(QWidget* dialog, const std::function<void(int)>& onClick,
                                 std::array<QPushButton*, 6>* buttons = nullptr);
// Enables the buttons by the six flags.
void EnablePrevNextButtons(QWidget* dialog, const std::array<bool, 6>& enabled);
