// The program's message boxes, centred on the window they belong to; failures in plain words.
#include "MessageBoxes.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include "ErrorText.h"

namespace rpt {

namespace {

bool inSight(const QWidget* w) { return w && w->isVisible() && !w->isMinimized(); }

// A message box that takes its place once its size is known. Qt places a dialog before the box
// has sized itself to its text (the box does that as it shows), which leaves a box below and
// right of the centre on a real display; this places it again, before it is mapped.
class CentredBox : public QMessageBox {
public:
    CentredBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons, QWidget* owner)
        : QMessageBox(icon, title, text, buttons, owner), owner_(owner)
    {
        // Modal to the whole program, whether it stands over a window or on the screen.
        setWindowModality(Qt::ApplicationModal);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        const QScreen* screen = owner_ ? owner_->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        const QPoint centre = owner_ ? owner_->frameGeometry().center() : area.center();
        QRect place(QPoint(0, 0), size());
        place.moveCenter(centre);
        // Whole on the screen, however near its edge the window stands.
        if (area.isValid()) {
            place.moveLeft(qBound(area.left(), place.left(), qMax(area.left(), area.right() - place.width() + 1)));
            place.moveTop(qBound(area.top(), place.top(), qMax(area.top(), area.bottom() - place.height() + 1)));
        }
        move(place.topLeft());
    }

private:
    QWidget* owner_;
};

}  // namespace

QWidget* boxOwner(QWidget* parent)
{
    if (parent && inSight(parent->window())) return parent->window();
    if (QWidget* modal = QApplication::activeModalWidget(); inSight(modal)) return modal;
    if (QWidget* active = QApplication::activeWindow(); inSight(active)) return active;
    return nullptr;
}

QString asSentence(const QString& text)
{
    QString s = text.trimmed();
    if (s.isEmpty()) return s;
    if (s[0].isLower()) s[0] = s[0].toUpper();
    const QChar last = s.back();
    if (last != u'.' && last != u'?' && last != u'!' && last != u'…') s += u'.';
    return s;
}

QMessageBox::StandardButton showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    CentredBox box(icon, title, text, buttons, boxOwner(parent));
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

QString errorSentence(const QString& error, const QString& what)
{
    const ErrorText split = SplitErrorText(error);
    if (!split.driverOnly) return asSentence(split.sentence);
    // Only the driver's words: what was being done, and what they mean where they say it.
    if (!what.isEmpty())
        return asSentence(what + QStringLiteral(": ") + (split.reason.isEmpty() ? QStringLiteral("the database refused it") : split.reason));
    return asSentence(split.sentence.isEmpty() ? QStringLiteral("The database refused the request") : split.sentence);
}

void showErrorBox(QWidget* parent, const QString& title, const QString& error, const TraceLine& trace, const QString& what)
{
    const ErrorText split = SplitErrorText(error);
    const QString sentence = errorSentence(error, what);
    if (trace) trace(split.detail.isEmpty() ? error.simplified() : split.detail);
    CentredBox box(QMessageBox::Critical, title, sentence, QMessageBox::Ok, boxOwner(parent));
    if (!split.detail.isEmpty()) box.setDetailedText(error.trimmed());
    box.exec();
}

}  // namespace rpt
