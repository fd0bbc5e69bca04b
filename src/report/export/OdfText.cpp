// Blanks and tabs in ODF paragraphs, lengths in points.
#include "OdfText.h"
#include "SheetGrid.h"

namespace rpt {

void writeOdfLine(QXmlStreamWriter& w, const QString& line) {
    const QString s = xmlText(line);
    QString run;
    for (int i = 0; i < s.size();) {
        if (s[i] == u'\t') {
            w.writeCharacters(run);
            run.clear();
            w.writeEmptyElement(QStringLiteral("text:tab"));
            ++i;
            continue;
        }
        if (s[i] == u' ') {
            int n = 0;
            while (i + n < s.size() && s[i + n] == u' ') ++n;
            // One blank between words stays a character; any other run is spelled out.
            if (n == 1 && i > 0 && i + 1 < s.size()) {
                run += u' ';
            } else {
                w.writeCharacters(run);
                run.clear();
                w.writeEmptyElement(QStringLiteral("text:s"));
                if (n > 1) w.writeAttribute(QStringLiteral("text:c"), QString::number(n));
            }
            i += n;
            continue;
        }
        run += s[i++];
    }
    w.writeCharacters(run);
}

QString pointsOf(double pixels) { return QString::number(pixels * 0.75, 'f', 2) + QStringLiteral("pt"); }

}  // namespace rpt
