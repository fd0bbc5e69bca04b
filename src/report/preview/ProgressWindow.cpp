// The progress window of a desktop run, driven by the run's budget.
#include "ProgressWindow.h"

#include "MessageBoxes.h"
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace rpt {

namespace {

int g_showDelay = 400;

}  // namespace

void ProgressRun::setShowDelay(int ms) { g_showDelay = ms; }
int ProgressRun::showDelay() { return g_showDelay; }

ProgressRun::ProgressRun(QWidget* parent, Work work, bool show, qint64 totalPages)
    : parent_(parent), work_(work), total_(totalPages)
{
    since_.start();
    // Only where a person sees the program's windows.
    if (show && qobject_cast<QApplication*>(QCoreApplication::instance()))
        scope_.budget().setProgressHook([this](const RunBudget& b) { progress(b); });
}

ProgressRun::~ProgressRun()
{
    scope_.budget().setProgressHook({});
    delete window_.data();
}

QString ProgressRun::text(const RunBudget& b) const
{
    switch (work_) {
    case Work::Preparing: {
        // The page of the pass under way: a report that counts its pages first (for its page
        // count) makes each twice, and says which time it is.
        const qint64 page = b.pagesOfPass();
        if (b.countingPages())
            return page > 0 ? QStringLiteral("Counting the pages: page %1").arg(page) : QStringLiteral("Counting the pages…");
        if (page <= 0) return QStringLiteral("Preparing the report…");
        return b.pagesCounted() >= page ? QStringLiteral("Preparing the report: page %1 of %2").arg(page).arg(b.pagesCounted())
                                        : QStringLiteral("Preparing the report: page %1").arg(page);
    }
    case Work::Printing:
    case Work::Exporting: {
        const QString what = work_ == Work::Printing ? QStringLiteral("Printing") : QStringLiteral("Exporting");
        const qint64 done = qMin(b.pagesRead(), total_ > 0 ? total_ : b.pagesRead());
        if (done <= 0) return what + QStringLiteral(" the report…");
        return total_ > 0 ? QStringLiteral("%1 page %2 of %3").arg(what).arg(done).arg(total_)
                          : QStringLiteral("%1 page %2").arg(what).arg(done);
    }
    }
    return {};
}

void ProgressRun::progress(const RunBudget& b)
{
    if (!window_) {
        if (since_.elapsed() < g_showDelay) return;
        QWidget* owner = boxOwner(parent_);
        auto* w = new QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        w->setObjectName(QStringLiteral("runProgress"));
        w->setWindowTitle(work_ == Work::Preparing ? QStringLiteral("Preparing")
                          : work_ == Work::Printing ? QStringLiteral("Printing")
                                                    : QStringLiteral("Exporting"));
        // Nothing else of the program takes input while the run goes on.
        w->setWindowModality(Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(w);
        label_ = new QLabel(w);
        label_->setObjectName(QStringLiteral("progressText"));
        label_->setMinimumWidth(label_->fontMetrics().horizontalAdvance(QStringLiteral("Preparing the report: page 999999 of 999999")) + 20);
        layout->addWidget(label_);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), w);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        cancel->setDefault(true);
        row->addWidget(cancel);
        layout->addLayout(row);
        RunBudget* budget = &scope_.budget();
        QLabel* label = label_;
        QObject::connect(cancel, &QPushButton::clicked, w, [budget, label, cancel] {
            budget->cancel();
            label->setText(QStringLiteral("Cancelling…"));
            cancel->setEnabled(false);
        });
        // Escape or the window's close button cancel as the button does.
        QObject::connect(w, &QDialog::rejected, cancel, &QPushButton::click);
        window_ = w;
        label_->setText(text(b));
        w->adjustSize();
        if (owner) {
            QRect place(QPoint(0, 0), w->size());
            place.moveCenter(owner->frameGeometry().center());
            w->move(place.topLeft());
        }
        w->show();
    } else if (!b.cancelled()) {
        label_->setText(text(b));
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace rpt
