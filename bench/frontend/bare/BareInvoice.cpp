// The floor of a one-page run: a bare Qt program that opens the demo database on the test
// PostgreSQL (the RIVLET_PG_* variables), reads the invoice lines of one customer and writes them
// as one PDF page with QPdfWriter and QPainter, in the fonts and at the places of the invoice
// layout. Arguments: <database> <customer id> <pdf file>.
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

QFont font(int pixelSize, bool bold = false)
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

int run(const QStringList& args)
{
    if (args.size() < 3) return 2;
    bool portOk = false;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"));
    db.setHostName(qEnvironmentVariable("RIVLET_PG_HOST"));
    db.setPort(qEnvironmentVariable("RIVLET_PG_PORT").toInt(&portOk));
    db.setUserName(qEnvironmentVariable("RIVLET_PG_USER"));
    db.setPassword(qEnvironmentVariable("RIVLET_PG_PASSWORD"));
    db.setDatabaseName(args[0]);
    if (!portOk || !db.open()) return 1;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select i.invno, c.name, i.item, i.qty, i.amount from demo_invoices i join demo_customers c "
                             "on c.custid = i.custid where i.custid = ? order by i.invno, i.item"));
    q.addBindValue(args[1].toInt());
    if (!q.exec()) return 1;
    const QLocale en(QLocale::English);
    QString name;
    QStringList rows[4];
    double total = 0;
    while (q.next()) {
        name = q.value(1).toString();
        rows[0] << q.value(0).toString();
        rows[1] << q.value(2).toString();
        rows[2] << QString::number(q.value(3).toLongLong());
        const double amount = q.value(4).toDouble();
        total += amount;
        rows[3] << en.toString(amount, 'f', 2);
    }
    // An A4 page at 600 dpi without margins, painted in pixels at 96 dpi from the paper's corner.
    QPdfWriter writer(args[2]);
    writer.setResolution(600);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF());
    QPainter p(&writer);
    p.scale(600.0 / 96, 600.0 / 96);
    const double margin = 10 * 96 / 25.4;
    p.setFont(font(19, true));
    p.drawText(QRectF(margin + 2, margin + 1, 396, 22), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Invoice for ") + name);
    const double lefts[4] = {0, 130, 440, 530};
    const double widths[4] = {120, 300, 80, 150};
    const Qt::Alignment aligns[4] = {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight};
    p.setFont(font(13));
    double y = margin + 40;
    for (qsizetype r = 0; r < rows[0].size(); ++r, y += 20)
        for (int col = 0; col < 4; ++col)
            p.drawText(QRectF(margin + lefts[col] + 2, y + 1, widths[col] - 4, 16), aligns[col] | Qt::AlignTop, rows[col][r]);
    p.setFont(font(13, true));
    p.drawText(QRectF(margin + 332, y + 5, 346, 16), Qt::AlignRight | Qt::AlignTop, QStringLiteral("Total: ") + en.toString(total, 'f', 2));
    return p.end() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Unattended, as the program's own run to a file: no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return run(app.arguments().mid(1));
}
