// Keys for the program's windows. Qt presses a focused push button with Enter, but not a tool
// button: in a dialog Enter on a focused tool button presses the dialog's default button
// instead, and in a main window it does nothing. enterPressesToolButtons makes Enter (and the
// keypad's Enter) press the tool button that has the focus, or open its menu, as Space does.
#pragma once

class QPlainTextEdit;
class QWidget;


namespace rpt {

// Installs the key handling on every tool button inside window (those it holds now).
void enterPressesToolButtons(QWidget* window);

// Tab and Shift+Tab in a text box of several lines move to the next or previous field, as in
// every other field; Ctrl+Tab types a tab.
void tabMovesOn(QPlainTextEdit* edit);

// The program's style: the application's own, with the field that has the keyboard focus (a
// text field, a list box, a spin box) framed in the highlight colour, two pixels wide, so that
// a keyboard user sees where the next key goes on every style and screen. A list or a table is
// framed the same way. Call once, after the
// application is made.
void showKeyboardFocus();

}  // namespace rpt
