// Text in OpenDocument and WordprocessingML paragraphs and runs.
#pragma once
#include <QString>
#include <QXmlStreamWriter>

namespace rpt {

// Writes a line as the characters of an ODF paragraph: runs of blanks and leading blanks as
// <text:s text:c="n"/>, tabs as <text:tab/>, characters XML cannot carry dropped.
void writeOdfLine(QXmlStreamWriter& w, const QString& line);

// Points of a length in page pixels (96 dpi): "12.75pt".
QString pointsOf(double pixels);

}  // namespace rpt
