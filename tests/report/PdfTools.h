// Runs the poppler and qpdf command-line tools on PDF files written by the tests.
#pragma once
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include "model/Objects.h"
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

// A word pdftotext places on a page, with its box.
struct Word {
    QString text;
    QRectF box;
};

// The words of one page as pdftotext -bbox (or -bbox-layout, which orders them by block and
// line) gives them: boxes in points from the paper's corner, text with its XML entities decoded.
inline QList<Word> pdfWordBoxes(const QString& pdf, int page = 1, bool byBlocks = false) {
    const QString p = QString::number(page);
    const QString xml = runTool(QStringLiteral("pdftotext"), {byBlocks ? QStringLiteral("-bbox-layout") : QStringLiteral("-bbox"),
                                                              QStringLiteral("-f"), p, QStringLiteral("-l"), p, pdf, QStringLiteral("-")}).out;
    static const QRegularExpression word(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> out;
    for (const QRegularExpressionMatch& m : word.globalMatch(xml)) {
        QString text = m.captured(5);
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&apos;"), QStringLiteral("'"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        out << Word{text, QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                 QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))};
    }
    return out;
}

// Word boxes moved from points into layout pixels (96 dpi), measured from a corner that lies
// originMm in from the paper's left and top edges.
inline QList<Word> inLayoutPixels(QList<Word> words, double originMm = 0) {
    const double px = 96.0 / 72.0, origin = rpt::mmToPixels(originMm);
    for (Word& w : words)
        w.box = QRectF(QPointF(w.box.left() * px - origin, w.box.top() * px - origin),
                       QPointF(w.box.right() * px - origin, w.box.bottom() * px - origin));
    return words;
}

// The words of page 1 in layout pixels from margins of 10 mm (those of the test layouts).
inline QList<Word> pageWords(const QString& pdf) { return inLayoutPixels(pdfWordBoxes(pdf, 1, true), 10); }
inline QRectF wordBox(const QList<Word>& words, const QString& text) {
    for (const Word& w : words)
        if (w.text == text) return w.box;
    ADD_FAILURE() << "no word " << text.toStdString();
    return QRectF();
}

}  // namespace reporttest
