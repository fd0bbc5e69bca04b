// Runs the poppler and qpdf command-line tools on PDF files written by the tests.
#pragma once
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace reporttest {

struct ToolResult {
    int exitCode = -1;
    QString out;
};

inline ToolResult runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    ToolResult r;
    if (!p.waitForFinished(60000)) return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

// pdftotext -layout of the file (with the user password when given), form feeds kept.
inline QString pdfText(const QString& file, const QString& password = {}) {
    QStringList args{QStringLiteral("-layout")};
    if (!password.isEmpty()) args << QStringLiteral("-upw") << password;
    args << file << QStringLiteral("-");
    return runTool(QStringLiteral("pdftotext"), args).out;
}

// The words of page 1 as pdftotext -bbox-layout places them, in layout pixels from margins of
// 10 mm (those of the test layouts).
struct Word {
    QString text;
    QRectF box;
};
inline QList<Word> pageWords(const QString& pdf) {
    const QString xml = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox-layout"), QStringLiteral("-f"), QStringLiteral("1"),
                                                              QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")}).out;
    static const QRegularExpression word(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> out;
    const double px = 96.0 / 72.0, margin = 10 * 96.0 / 25.4;
    for (auto it = word.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        const QRectF box(QPointF(m.captured(1).toDouble() * px - margin, m.captured(2).toDouble() * px - margin),
                         QPointF(m.captured(3).toDouble() * px - margin, m.captured(4).toDouble() * px - margin));
        QString text = m.captured(5);
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&")).replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        out << Word{text, box};
    }
    return out;
}
inline QRectF wordBox(const QList<Word>& words, const QString& text) {
    for (const Word& w : words)
        if (w.text == text) return w.box;
    ADD_FAILURE() << "no word " << text.toStdString();
    return QRectF();
}

}  // namespace reporttest
