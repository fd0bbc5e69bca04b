// Keys for the program's windows. Qt presses a focused push button with Enter, but not a tool
// button: in a dialog Enter on a focused tool button presses the dialog's default button
// instead, and in a main window it does nothing. enterPressesToolButtons makes Enter (and the
// keypad's Enter) press the tool button that has the focus, or open its menu, as Space does.
#pragma once

class QWidget;

namespace rpt {

// Installs the key handling on every tool button inside window (those it holds now).
void enterPressesToolButtons(QWidget* window);

}  // namespace rpt
