// Keys for the program's windows. Qt presses a focused push button with Enter, but not a tool
// button: in a dialog Enter on a focused tool button presses the dialog's default button
// instead, and in a main window it does nothing. enterPressesToolButtons makes Enter (and the
// keypad's Enter) press the tool button that has the focus, or open its menu, as Space does.
#pragma once

class QWidget;


namespace rpt {

// Installs the key handling on every tool button inside window (those it holds now).
void enterPressesToolButtons(QWidget* window);

// The program's style: the application's own, with the field that has the keyboard focus (a
// text field, a list box, a spin box) framed in the highlight colour, two pixels wide, so that
// a keyboard user sees where the next key goes on every style and screen. Call once, after the
// application is made.
void showKeyboardFocus();

}  // namespace rpt
