// Answers to the modal windows a step of a window test opens.
#pragma once
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace reporttest {

// Answers the modal windows that open while a step runs: each answer is tried on the active
// modal window until one takes it (returns true).
class ModalAnswers {
public:
    using Answer = std::function<bool(QWidget* modal)>;
    explicit ModalAnswers(QList<Answer> answers) : answers_(std::move(answers)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || answers_.isEmpty() || !modal->isVisible()) return;
            if (answers_.first()(modal)) answers_.removeFirst();
        });
        timer_.start();
    }
    bool allAnswered() const { return answers_.isEmpty(); }

private:
    QList<Answer> answers_;
    QTimer timer_;
};

// An answer that takes a message box with OK, keeping its text and its details in seen.
inline ModalAnswers::Answer okToBox(QStringList& seen) {
    return [&seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return false;
        seen << box->text() + u'\n' + box->detailedText();
        box->button(QMessageBox::Ok)->click();
        return true;
    };
}

}  // namespace reporttest
