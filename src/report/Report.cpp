// The report as the host drives it: document, preparation, error list and outputs.
#include "Report.h"
#include "engine/ReportEngine.h"
#include "preview/PreviewWindow.h"
#include "preview/ReportPrint.h"
#include "RtlExceptions.h"
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QRegularExpression>

namespace rpt {

namespace {

// Preparation without a host provider: the layout's queries cannot run.
class NoData : public DataProvider {
public:
    std::unique_ptr<ReportDataset> openQuery(const Query& query, const QList<BoundParam>&) override {
        throw EDatabaseError(QStringLiteral("%1: no database to run the query on").arg(query.name()));
    }
};

}  // namespace

Report::Report() = default;
Report::~Report() = default;

void Report::clear() {
    layout_.clear();
    fileName_.clear();
    prepared_ = PreparedReport();
    errors_.clear();
}

void Report::loadFromFile(const QString& path) {
    prepared_ = PreparedReport();
    layout_.loadFromFile(path);
    fileName_ = path;
}

void Report::addFunction(const QString& declaration, const QString&, const QString&) {
    // "function Name(a: T; b, c: T): T" or "procedure Name(...)"; the parameter count sets the arity.
    static const QRegularExpression decl(QStringLiteral("^\\s*(?:function|procedure)\\s+([A-Za-z_]\\w*)\\s*(?:\\(([^)]*)\\))?"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = decl.match(declaration);
    if (!m.hasMatch()) throw EExpressionError(QStringLiteral("Cannot read the function declaration \"%1\"").arg(declaration));
    const QString name = m.captured(1);
    int count = 0;
    for (const QString& group : m.captured(2).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString names = group.section(QLatin1Char(':'), 0, 0).trimmed();
        if (!names.isEmpty()) count += int(names.split(QLatin1Char(','), Qt::SkipEmptyParts).size());
    }
    functions_.add(name, count, count, [this, name](const QList<Value>& args, ExprContext&) {
        return onUserFunction_ ? onUserFunction_(name, args) : Value();
    });
}

bool Report::prepareReport() {
    NoData none;
    ReportEngine engine(layout_, provider_ ? *provider_ : static_cast<DataProvider&>(none));
    engine.setFunctions(&functions_);
    for (auto it = variables_.constBegin(); it != variables_.constEnd(); ++it) engine.setVariable(it.key(), it.value());
    const bool ok = engine.prepare();
    prepared_ = engine.report();
    errors_ += engine.errors();
    if (!ok && !silent_ && qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMessageBox::critical(nullptr, QStringLiteral("Report"), engine.errors().join(QLatin1Char('\n')));
    return ok;
}

QString Report::errorsText() const {
    QString out;
    for (const QString& e : errors_) out += e + QStringLiteral("\r\n");
    return out;
}

bool Report::showReport(QWidget* parent, bool modal) {
    if (onPreview_) onPreview_();
    if (!prepareReport()) return false;
    PreviewOptions options;
    options.showDialogs = !silent_;
    auto* window = new PreviewWindow(prepared_, options, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (!layout_.reportOptions().name.isEmpty()) window->setWindowTitle(layout_.reportOptions().name);
    if (modal) {
        window->setWindowModality(Qt::ApplicationModal);
        QEventLoop loop;
        QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
        window->show();
        loop.exec();
    } else {
        window->show();
    }
    return true;
}

void Report::ensurePrepared() {
    if (!prepared_.pages.empty()) return;
    if (!prepareReport())
        throw EInOutError(errorsText().trimmed());
}

bool Report::print(const PrintOptions& options, QWidget* parent) {
    ensurePrepared();
    return printReport(prepared_, options, parent);
}

void Report::exportPdf(const QString& fileName, const PdfOptions& options) {
    ensurePrepared();
    writePdf(prepared_, fileName, options);
}

}  // namespace rpt
