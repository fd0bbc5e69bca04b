// Rich text: any bytes read as an RTF document, or as a memo text with HTML tags, give a
// document (never a failure), and its layout keeps every character that is not blank, in order.
#include "FuzzGui.h"
#include "FuzzSupport.h"
#include "pages/RichText.h"

namespace {

QString withoutBlanks(QString s)
{
    s.remove(QLatin1Char(' ')).remove(QLatin1Char('\t')).remove(QLatin1Char('\n'));
    return s;
}

}  // namespace

// Fontconfig keeps what it read of the installed fonts to the end of the process, and the
// process ends without the font database being torn down: that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::startGuiApplication();   // fonts are measured
    // The first byte picks the reader and the layout's width and wrapping; the rest is the text.
    if (size == 0) return -1;
    const rpt::TextFont font{QStringLiteral("Arial"), 13};
    const QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    const rpt::RichDocument doc = (data[0] & 1) ? rpt::readHtmlTags(fuzz::textOf(data + 1, size - 1), font, Qt::black)
                                                : rpt::readRtf(bytes, font, Qt::black);
    fuzz::check(!doc.paragraphs.empty(), "a document without a paragraph");
    const double width = 20 + (data[0] >> 1) * 4;
    const rpt::RichLayout layout = rpt::layoutRichText(doc, width, data[0] & 2);
    QString laid;
    for (const rpt::TextItem& item : layout.items) {
        fuzz::check(item.lines.size() == 1, "a laid-out run of more than one line");
        laid += item.lines.front();
    }
    fuzz::check(withoutBlanks(laid) == withoutBlanks(doc.plainText()), "the layout lost or changed text");
    fuzz::check(layout.height >= 0, "a negative height");
    return 0;
}
