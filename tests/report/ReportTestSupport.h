// Shared helpers of the report tests: fixture layouts.
#pragma once
#include "data/ReportData.h"
#include "model/Layout.h"
#include "RtlExceptions.h"
#include "TestSupport.h"
#include <map>

#include <QString>
#include <memory>

namespace reporttest {

inline QString fr3(const QString& name) { return testsupport::fixturePath(QStringLiteral("fr3/") + name); }

inline std::unique_ptr<rpt::Layout> load(const QString& name) {
    auto l = std::make_unique<rpt::Layout>();
    l->loadFromFile(fr3(name));
    return l;
}

// Host datasets held in memory; the layout's queries cannot run here.
class MemoryProvider : public rpt::DataProvider {
public:
    rpt::MemoryDataset& add(const QString& userName, QList<rpt::FieldInfo> fields) {
        auto& slot = sets_[userName.toUpper()];
        slot = std::make_unique<rpt::MemoryDataset>(std::move(fields));
        return *slot;
    }
    rpt::MemoryDataset& rows(const QString& userName) { return *sets_.at(userName.toUpper()); }
    std::unique_ptr<rpt::ReportDataset> openQuery(const rpt::Query& query, const QList<rpt::BoundParam>&) override {
        throw EDatabaseError(QStringLiteral("no query %1 here").arg(query.name()));
    }
    rpt::ReportDataset* dataset(const QString& userName) override {
        auto it = sets_.find(userName.toUpper());
        return it == sets_.end() ? nullptr : it->second.get();
    }
private:
    std::map<QString, std::unique_ptr<rpt::MemoryDataset>> sets_;
};

// A band of a test layout, given as XML: one memo at the band's left edge, its text escaped.
inline QString bandXml(const QString& tag, const QString& name, int top, const QString& text, const QString& attrs = {},
                       int height = 16) {
    return QStringLiteral(R"(    <%1 Name="%2" Height="%3" Left="0" Top="%4" Width="400" %5>
      <TfrxMemoView Name="%2Text" Left="0" Top="0" Width="300" Height="%6" Font.Height="-11" Font.Name="Arial" Text="%7"/>
    </%1>
)").arg(tag, name).arg(height).arg(top).arg(attrs).arg(height - 2).arg(text.toHtmlEscaped());
}

// A layout of one report page of the paper given in mm (10 mm side margins) holding bands.
inline QByteArray pageLayoutXml(const QString& bands, int paperWidth, int paperHeight, int topBottomMargin) {
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3">
  <TfrxReportPage Name="Page1" PaperWidth="%1" PaperHeight="%2" LeftMargin="10" RightMargin="10" TopMargin="%3" BottomMargin="%3">
%4  </TfrxReportPage>
</TfrxReport>
)").arg(paperWidth).arg(paperHeight).arg(topBottomMargin).arg(bands).toUtf8();
}

// A text as an XML attribute's value, its line breaks as the designer writes them.
inline QString attrText(QString s) {
    return s.replace(u'&', QStringLiteral("&#38;")).replace(u'"', QStringLiteral("&#34;")).replace(u'<', QStringLiteral("&#60;"))
        .replace(u'>', QStringLiteral("&#62;")).replace(u'\n', QStringLiteral("&#13;&#10;"));
}

// A layout with a Pascal script and one A4 report page (10 mm margins) holding bands.
inline QByteArray scriptPageXml(const QString& script, const QString& bands) {
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\" ScriptLanguage=\"PascalScript\" "
                           "ScriptText.Text=\"%1\">\n<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" "
                           "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n")
                .arg(attrText(script))
            + bands + QStringLiteral("</TfrxReportPage>\n</TfrxReport>\n"))
        .toUtf8();
}

}  // namespace reporttest
