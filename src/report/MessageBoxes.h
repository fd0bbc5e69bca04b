// The message boxes of the program's windows: each stands centred on the window it belongs to
// (the parent's window when it is shown, else the dialog or window the user works in), or on the
// screen when no window of the program is in sight, so that a box is never left at the screen's
// corner over a window nobody sees. A failure's box says what is wrong in the user's words; the
// server's or driver's own text goes to the trace and behind the box's "Show Details" button
// (ErrorText.h).
#pragma once
#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace rpt {

// The window a box over parent stands on: parent's window when it is visible and not minimised,
// else the active modal dialog or the active window, else none (the box centres on the screen).
QWidget* boxOwner(QWidget* parent);

// Shows a modal box over boxOwner(parent) and returns the button pressed. With no default given,
// the first of the buttons is the default: Enter presses it, Escape the box's escape button.
QMessageBox::StandardButton showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// The line that traces a failure's whole text; empty: not traced.
using TraceLine = std::function<void(const QString& line)>;

// Shows a failure: the sentence of the error text in the user's words (asSentence) (when the driver's words
// are all the text says, "what" says what was being done, then what they mean), the whole text
// as one line to trace and behind the details.
void showErrorBox(QWidget* parent, const QString& title, const QString& error, const TraceLine& trace = {},
                  const QString& what = QString());

// The sentence showErrorBox shows for an error text (see asSentence).
QString errorSentence(const QString& error, const QString& what = QString());

// A message as the program's windows show it: a sentence that begins with a capital letter and
// ends with a full stop (or a question or exclamation mark), whatever the text it comes from
// (an error raised deep down says "no report named x ...").
QString asSentence(const QString& text);

}  // namespace rpt
