// The preview window's tool bar, find, print and export menu around the page view.
#include "PreviewWindow.h"
#include "Keyboard.h"
#include "ProgressWindow.h"
#include "ReportPrint.h"
#include "RtlExceptions.h"
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QTreeWidget>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <utility>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace rpt {

namespace {

// Text items of a page in reading order (top to bottom, then left to right), as item indexes.
std::vector<int> readingOrder(const PreparedPage& page) {
    std::vector<int> order;
    for (int i = 0; i < int(page.items.size()); ++i)
        if (std::holds_alternative<TextItem>(page.items[i])) order.push_back(i);
    auto rect = [&](int i) { return std::get<TextItem>(page.items[i]).rect; };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (rect(a).top() != rect(b).top()) return rect(a).top() < rect(b).top();
        return rect(a).left() < rect(b).left();
    });
    return order;
}

// A tool bar command with its key: the tool bar's buttons take no focus, so the key is how a
// keyboard reaches the command (the tool tip names it).
QAction* toolAction(QToolBar* bar, const QString& name, const QString& text, const QKeySequence& key = {},
                    QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
    QAction* a = icon == QStyle::SP_CustomBase ? bar->addAction(text) : bar->addAction(bar->style()->standardIcon(icon), text);
    a->setObjectName(name);
    a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    a->setToolTip(key.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)));
    return a;
}

}  // namespace

PreviewWindow::PreviewWindow(PreparedReport report, const PreviewOptions& options, QWidget* parent)
    : QMainWindow(parent), report_(std::move(report)), options_(options) {
    setWindowTitle(report_.title.isEmpty() ? tr("Preview") : report_.title);
    view_ = new PageView(report_, this);
    setCentralWidget(view_);
    // The filters run on the pages this window shows, whatever the registry hands them.
    for (const OutputFormat& f : outputFormats())
        exporters_.add(QString::fromLatin1(f.menuName), [this, &f](const PreparedReport&, QWidget* p) { exportFile(f, p); });
    buildToolBar();
    buildOutline();
    enterPressesToolButtons(this);
    connect(view_, &PageView::currentPageChanged, this, &PreviewWindow::showPageNumber);
    connect(view_, &PageView::zoomChanged, this, &PreviewWindow::showZoom);
    showPageNumber(view_->currentPage());
    showZoom(view_->zoom());
    if (!options_.warnings.isEmpty()) {
        // Pages with an empty place must say why: a line under the pages, kept while the
        // window's own messages come and go.
        QStringList shown;
        // Each a sentence of its own, ended as the command line ends it.
        for (QString w : options_.warnings) {
            w = w.trimmed();
            if (!w.isEmpty() && !w.endsWith(u'.') && !w.endsWith(u'?') && !w.endsWith(u'!')) w += u'.';
            shown << tr("Warning: %1").arg(w);
        }
        auto* warnings = new QLabel(shown.join(QLatin1Char(' ')), this);
        warnings->setObjectName(QStringLiteral("previewWarnings"));
        warnings->setToolTip(shown.join(QLatin1Char('\n')));
        warnings->setStyleSheet(QStringLiteral("color: #9c4f00"));
        warnings->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        statusBar()->addWidget(warnings, 1);
    }
    // A page at a readable size needs most of the screen's height.
    const QRect area = availableArea(parent);
    restorePlacement(this, options_.placement, QStringLiteral("previewwindow"),
                     QSize(qMin(1000, area.width() * 9 / 10), area.height() * 9 / 10), parent);
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    keepPlacement(this, options_.placement, QStringLiteral("previewwindow"));
    QMainWindow::closeEvent(event);
}

// The report's outline, when it has one, as a tree beside the pages: choosing an entry (a click,
// or Enter) shows its place on its page. The Outline button (and its key) hides and shows it, as
// does the panel's own close button. Entries without text make no outline.
void PreviewWindow::buildOutline() {
    if (std::none_of(report_.outline.begin(), report_.outline.end(), [](const OutlineItem& e) { return !e.text.trimmed().isEmpty(); }))
        return;
    auto* tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("previewOutline"));
    tree->setHeaderHidden(true);
    std::vector<QTreeWidgetItem*> items;
    items.reserve(report_.outline.size());
    for (size_t i = 0; i < report_.outline.size(); ++i) {
        const OutlineItem& entry = report_.outline[i];
        QTreeWidgetItem* parent = entry.parent >= 0 && size_t(entry.parent) < i ? items[size_t(entry.parent)] : nullptr;
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, entry.text);
        item->setData(0, Qt::UserRole, int(i));
        items.push_back(item);
    }
    tree->expandAll();
    const auto show = [this](QTreeWidgetItem* item) {
        if (!item) return;
        const OutlineItem& entry = report_.outline[size_t(item->data(0, Qt::UserRole).toInt())];
        view_->goToPlace(entry.page + 1, entry.y);
    };
    connect(tree, &QTreeWidget::itemClicked, this, show);
    connect(tree, &QTreeWidget::itemActivated, this, show);
    auto* dock = new QDockWidget(tr("Outline"), this);
    dock->setObjectName(QStringLiteral("previewOutlineDock"));
    dock->setFeatures(QDockWidget::DockWidgetClosable);
    dock->setWidget(tree);
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    QAction* toggle = dock->toggleViewAction();
    toggle->setObjectName(QStringLiteral("actionOutline"));
    toggle->setText(tr("Outline"));
    toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    toggle->setShortcutContext(Qt::WindowShortcut);
    toggle->setToolTip(tr("Outline (%1)").arg(toggle->shortcut().toString(QKeySequence::NativeText)));
    // On the tool bar before Close.
    auto* bar = findChild<QToolBar*>(QStringLiteral("previewToolBar"));
    QAction* close = findChild<QAction*>(QStringLiteral("actionClose"));
    bar->insertAction(close, toggle);
    bar->insertSeparator(close);
}

void PreviewWindow::buildToolBar() {
    QToolBar* bar = addToolBar(tr("Preview"));
    bar->setObjectName(QStringLiteral("previewToolBar"));
    bar->setMovable(false);

    QAction* print = toolAction(bar, QStringLiteral("actionPrint"), tr("Print"), QKeySequence::Print);
    connect(print, &QAction::triggered, this, &PreviewWindow::printPages);
    exportMenu_ = new QMenu(tr("Export"), this);
    exportMenu_->setObjectName(QStringLiteral("exportMenu"));
    connect(exportMenu_, &QMenu::aboutToShow, this, &PreviewWindow::fillExportMenu);
    fillExportMenu();
    auto* exportButton = new QToolButton(bar);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setText(tr("Export"));
    exportButton->setMenu(exportMenu_);
    exportButton->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(exportButton);
    auto* exportKey = new QAction(this);
    exportKey->setObjectName(QStringLiteral("actionExport"));
    exportKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    exportKey->setShortcutContext(Qt::WindowShortcut);
    addAction(exportKey);
    connect(exportKey, &QAction::triggered, exportButton, &QToolButton::showMenu);
    exportButton->setToolTip(tr("Export (%1)").arg(exportKey->shortcut().toString(QKeySequence::NativeText)));
    bar->addSeparator();

    connect(toolAction(bar, QStringLiteral("actionZoomOut"), tr("Zoom out"), QKeySequence::ZoomOut), &QAction::triggered, view_,
            &PageView::zoomOut);
    zoomBox_ = new QComboBox(bar);
    zoomBox_->setObjectName(QStringLiteral("zoomBox"));
    zoomBox_->setEditable(true);
    zoomBox_->setInsertPolicy(QComboBox::NoInsert);
    zoomBox_->addItems({tr("Page width"), tr("Whole page"), QStringLiteral("50%"), QStringLiteral("75%"),
                        QStringLiteral("100%"), QStringLiteral("150%"), QStringLiteral("200%")});
    zoomBox_->setMinimumContentsLength(10);
    bar->addWidget(zoomBox_);
    connect(zoomBox_, &QComboBox::textActivated, this, [this](const QString& text) {
        if (zoomBox_->findText(text) == 0) return view_->setZoomMode(ZoomMode::PageWidth);
        if (zoomBox_->findText(text) == 1) return view_->setZoomMode(ZoomMode::WholePage);
        bool ok = false;
        const double percent = QString(text).remove(QLatin1Char('%')).trimmed().toDouble(&ok);
        if (ok && percent > 0) view_->setZoom(percent / 100.0);
        else showZoom(view_->zoom());
    });
    connect(toolAction(bar, QStringLiteral("actionZoomIn"), tr("Zoom in"), QKeySequence::ZoomIn), &QAction::triggered, view_,
            &PageView::zoomIn);
    bar->addSeparator();

    addPageControls(bar);
    bar->addSeparator();

    addFindControls(bar);
    bar->addSeparator();

    // Closing from the tool bar, or with Escape from anywhere in the window.
    QAction* closeAction = toolAction(bar, QStringLiteral("actionClose"), tr("Close"), QKeySequence(Qt::Key_Escape));
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
}

// The buttons to the first, previous, next and last page and the page number between them.
void PreviewWindow::addPageControls(QToolBar* bar) {
    connect(toolAction(bar, QStringLiteral("actionFirst"), tr("First page"), QKeySequence(Qt::CTRL | Qt::Key_Home),
                       QStyle::SP_MediaSkipBackward),
            &QAction::triggered, this, [this] { view_->goToPage(1); });
    connect(toolAction(bar, QStringLiteral("actionPrev"), tr("Previous page"), QKeySequence(Qt::Key_PageUp),
                       QStyle::SP_MediaSeekBackward),
            &QAction::triggered, this, [this] { view_->goToPage(view_->currentPage() - 1); });
    pageBox_ = new QSpinBox(bar);
    pageBox_->setObjectName(QStringLiteral("pageBox"));
    pageBox_->setRange(view_->pageCount() > 0 ? 1 : 0, view_->pageCount());
    pageBox_->setKeyboardTracking(false);
    // The page number and the count take the room of the widest count the window could show,
    // so that the buttons after them stand in the same place for every report.
    const QString widest = QStringLiteral("99999");
    pageBox_->setRange(0, widest.toInt());
    pageBox_->setFixedWidth(pageBox_->sizeHint().width());
    pageBox_->setRange(view_->pageCount() > 0 ? 1 : 0, view_->pageCount());
    bar->addWidget(pageBox_);
    pageTotal_ = new QLabel(tr(" of %1 ").arg(widest), bar);
    pageTotal_->setObjectName(QStringLiteral("pageTotal"));
    pageTotal_->setFixedWidth(pageTotal_->sizeHint().width());
    pageTotal_->setText(tr(" of %1 ").arg(view_->pageCount()));
    pageTotal_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bar->addWidget(pageTotal_);
    auto* pageKey = new QAction(this);
    pageKey->setObjectName(QStringLiteral("actionPageNumber"));
    pageKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    pageKey->setShortcutContext(Qt::WindowShortcut);
    addAction(pageKey);
    connect(pageKey, &QAction::triggered, this, [this] {
        pageBox_->setFocus(Qt::ShortcutFocusReason);
        pageBox_->selectAll();
    });
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int page) {
        if (page != view_->currentPage()) view_->goToPage(page);
    });
    connect(toolAction(bar, QStringLiteral("actionNext"), tr("Next page"), QKeySequence(Qt::Key_PageDown),
                       QStyle::SP_MediaSeekForward),
            &QAction::triggered, this, [this] { view_->goToPage(view_->currentPage() + 1); });
    connect(toolAction(bar, QStringLiteral("actionLast"), tr("Last page"), QKeySequence(Qt::CTRL | Qt::Key_End),
                       QStyle::SP_MediaSkipForward),
            &QAction::triggered, this, [this] { view_->goToPage(view_->pageCount()); });
}

// The text to find and the button that finds it.
void PreviewWindow::addFindControls(QToolBar* bar) {
    findEdit_ = new QLineEdit(bar);
    findEdit_->setObjectName(QStringLiteral("findEdit"));
    findEdit_->setPlaceholderText(tr("Find text"));
    findEdit_->setClearButtonEnabled(true);
    findEdit_->setMaximumWidth(200);
    bar->addWidget(findEdit_);
    QAction* findAction = toolAction(bar, QStringLiteral("actionFind"), tr("Find next"), QKeySequence::FindNext);
    auto* findKey = new QAction(this);
    findKey->setObjectName(QStringLiteral("actionFindText"));
    findKey->setShortcut(QKeySequence::Find);
    findKey->setShortcutContext(Qt::WindowShortcut);
    addAction(findKey);
    connect(findKey, &QAction::triggered, this, [this] {
        findEdit_->setFocus(Qt::ShortcutFocusReason);
        findEdit_->selectAll();
    });
    findEdit_->setToolTip(tr("Find text (%1)").arg(findKey->shortcut().toString(QKeySequence::NativeText)));
    auto runFind = [this] {
        const QString text = findEdit_->text();
        const bool found = text.compare(findText_, Qt::CaseInsensitive) == 0 && hit_.page > 0 ? findNext() : find(text);
        statusBar()->showMessage(found || text.isEmpty() ? QString() : tr("Text not found: %1.").arg(text));
    };
    connect(findAction, &QAction::triggered, this, runFind);
    connect(findEdit_, &QLineEdit::returnPressed, this, runFind);
}

void PreviewWindow::fillExportMenu() {
    exportMenu_->clear();
    for (const QString& name : exporters_.names()) {
        QAction* a = exportMenu_->addAction(name);
        connect(a, &QAction::triggered, this, [this, name] { exporters_.run(name, report_, this); });
    }
}

void PreviewWindow::setReportName(const QString& name) {
    options_.reportName = name;
    setWindowTitle(!name.isEmpty() ? name : !report_.title.isEmpty() ? report_.title : tr("Preview"));
}

QString PreviewWindow::proposedFile(const OutputFormat& format) const {
    QString name = !options_.reportName.isEmpty() ? options_.reportName
                   : !report_.title.isEmpty()     ? report_.title
                                                  : QStringLiteral("report");
    // The name is a report's caption, not a path: a slash in it must not lead into another folder.
    name.replace(u'/', u'_');
    name += QLatin1String(format.extension);
    return QDir(options_.exportFolder.isEmpty() ? QDir::currentPath() : options_.exportFolder).absoluteFilePath(name);
}

QString PreviewWindow::askExportFile(QWidget* parent, const QString& title, const QString& proposed, const QString& filter) {
    QFileDialog dialog(parent, title, QFileInfo(proposed).absolutePath(), filter);
    dialog.setObjectName(QStringLiteral("exportFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The question about a file that exists is this program's own box (the same on every desktop).
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.selectFile(QFileInfo(proposed).fileName());
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        const QString file = dialog.selectedFiles().first();
        if (!QFileInfo::exists(file)) return file;
        const auto answer = showBox(parent, QMessageBox::Question, title,
                                    tr("The file %1 already exists. Do you want to replace it?").arg(QDir::toNativeSeparators(file)),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes) return file;
        dialog.selectFile(QFileInfo(file).fileName());
    }
}

void PreviewWindow::exportFile(const OutputFormat& format, QWidget* parent) {
    const QString title = tr("Export to %1").arg(QString::fromLatin1(format.menuName));
    QString file = proposedFile(format);
    if (options_.showDialogs) {
        const QString filter = QString::fromLatin1(format.dialogFilter);
        file = options_.askFile ? options_.askFile(parent, title, file, filter) : askExportFile(parent, title, file, filter);
        if (file.isEmpty()) return;
    }
    ExportOptions options;
    options.fileName = file;
    // The closed dialog goes from the screen before the writing starts.
    QCoreApplication::processEvents();
    const QString failed = tr("The report was not exported");
    try {
        ProgressRun progress(this, ProgressRun::Work::Exporting, options_.showProgress, qint64(report_.pages.size()));
        try {
            if (options_.write) options_.write(format, options);
            else format.write(report_, options);
        } catch (const Exception&) {
            if (!progress.cancelled()) throw;
            statusBar()->showMessage(tr("The export was cancelled."));
            return;
        }
        statusBar()->showMessage(tr("Exported to %1.").arg(QDir::toNativeSeparators(exportTarget(options))));
    } catch (const Exception& e) {
        const QString sentence = errorSentence(e.Message(), failed);
        if (options_.showMessages && options_.showDialogs)
            showErrorBox(parent, title, e.Message(), options_.trace, failed);
        else if (options_.trace)
            options_.trace(e.Message().simplified());
        statusBar()->showMessage(sentence);
    }
}

void PreviewWindow::printPages() {
    PrintOptions print;
    print.showDialog = options_.showDialogs;
    print.currentPage = view_->currentPage();
    // A cancelled dialog is not a problem; a refused or impossible job is shown like a failed export.
    QString message;
    try {
        ProgressRun progress(this, ProgressRun::Work::Printing, options_.showProgress, qint64(report_.pages.size()));
        try {
            printReport(report_, print, this);
        } catch (const Exception&) {
            if (!progress.cancelled()) throw;
            statusBar()->showMessage(tr("The printing was cancelled."));
        }
        return;
    } catch (const Exception& e) {
        message = tr("The report was not printed: %1").arg(e.Message());
    }
    if (options_.showMessages && options_.showDialogs)
        showErrorBox(this, tr("Print"), message, options_.trace);
    else if (options_.trace)
        options_.trace(message.simplified());
    statusBar()->showMessage(errorSentence(message));
}

void PreviewWindow::showPageNumber(int page) {
    const QSignalBlocker block(pageBox_);
    pageBox_->setValue(page);
    if (view_->zoomMode() == ZoomMode::WholePage) view_->setZoomMode(ZoomMode::WholePage);   // pages may differ in size
}

void PreviewWindow::showZoom(double zoom) {
    const QSignalBlocker block(zoomBox_);
    zoomBox_->setEditText(QStringLiteral("%1%").arg(std::lround(zoom * 100)));
}

bool PreviewWindow::find(const QString& text) {
    findText_ = text;
    hit_ = {};
    hitItem_ = -1;
    if (text.isEmpty()) {
        view_->setHighlight(0, {});
        return false;
    }
    return findFrom(qMax(1, view_->currentPage()), -1);
}

bool PreviewWindow::findNext() {
    if (findText_.isEmpty()) return false;
    if (hit_.page == 0) return findFrom(qMax(1, view_->currentPage()), -1);
    return findFrom(hit_.page, hitItem_);
}

// Looks from the item after position `after` (reading order) of page `start` on, through the
// last page and round to the start again.
bool PreviewWindow::findFrom(int start, int after) {
    const int count = view_->pageCount();
    for (int step = 0; step <= count; ++step) {
        const int page = (start - 1 + step) % qMax(1, count) + 1;
        if (page > count) break;
        const PreparedPage& p = std::as_const(report_.pages)[page - 1];
        const std::vector<int> order = readingOrder(p);
        const int first = step == 0 ? after + 1 : 0;
        const int last = step == count ? after : int(order.size()) - 1;   // the wrap ends where it began
        for (int pos = first; pos <= last && pos < int(order.size()); ++pos) {
            const TextItem& t = std::get<TextItem>(p.items[order[pos]]);
            if (t.lines.join(QLatin1Char(' ')).contains(findText_, Qt::CaseInsensitive)) {
                hit_ = {page, t.rect};
                hitItem_ = pos;
                view_->setHighlight(page, t.rect);
                return true;
            }
        }
    }
    return false;
}

}  // namespace rpt
