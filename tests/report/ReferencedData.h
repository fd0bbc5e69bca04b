// Data made from what a layout refers to: every dataset a band, memo, condition or query names
// gets the fields the layout reads from it, with two rows. The real-layout tests prepare over it.
#pragma once
#include "ExprTestContext.h"
#include "data/ReportData.h"
#include "model/Layout.h"
#include "RtlExceptions.h"
#include <QBuffer>
#include <QDate>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <map>
#include <memory>

namespace reporttest {

// What a host adds to the data a layout's references show: the datasets and fields a run asked
// for that no reference names (a rich text's or a script's own), and the fields it reads as
// dates, which hold dates (2024-03-05 and the day after) rather than "1" and "2".
struct HostFields {
    std::map<QString, QStringList> more;   // upper-case dataset -> fields
    QSet<QString> dates;                   // "DATASET.FIELD", upper-case
};

// The names a layout reads as dates: the argument of a date function (DateToStr, YearOf,
// FormatDateTime's second ...) and the single reference of a memo shown as a date, each as
// "NAME" (a variable) or "DATASET.FIELD", upper-case.
inline QSet<QString> namesReadAsDates(const rpt::Layout& layout) {
    static const QRegularExpression call(
        QStringLiteral("(?:\\b(?:DateToStr|DateTimeToStr|YearOf|MonthOf|DayOf|DayOfWeek|DecodeDate|DecodeDateTime|IncMonth|DateOf|"
                       "StartOfTheMonth|EndOfTheMonth|DaysInAMonth|WeekOf)\\s*\\(|\\bFormatDateTime\\s*\\(\\s*(?:'[^']*'|\\S+?)\\s*,)"
                       "\\s*[<\\[]?\\s*([A-Za-z_]\\w*)(?:\\s*\\.\\s*\"([^\"]+)\")?"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression single(QStringLiteral("^\\s*\\[\\s*<?\\s*([A-Za-z_]\\w*)(?:\\s*\\.\\s*\"([^\"]+)\")?\\s*>?\\s*\\]\\s*$"));
    QSet<QString> out;
    const auto add = [&](const QRegularExpressionMatch& m) {
        out.insert((m.captured(2).isEmpty() ? m.captured(1) : m.captured(1) + u'.' + m.captured(2)).toUpper());
    };
    auto scan = [&](const QString& text) {
        for (auto it = call.globalMatch(text); it.hasNext();) add(it.next());
    };
    scan(layout.scriptText());
    for (rpt::Component* c : layout.allObjects()) {
        for (int i = 0; i < c->attrCount(); ++i) scan(c->attrValue(i));
        if (c->attr(QStringLiteral("DisplayFormat.Kind")) == QLatin1String("fkDateTime"))
            if (const auto m = single.match(c->attr(QStringLiteral("Text"))); m.hasMatch()) add(m);
    }
    return out;
}

// Datasets named after every dataset reference of the layout, with the fields referred to; the
// values of a field are "1" and "2" unless given ("DATASET.FIELD" upper-case, one per row) or
// read as a date by a host's data (HostFields).
class ReferencedData : public rpt::DataProvider {
public:
    explicit ReferencedData(const rpt::Layout& layout, const std::map<QString, QStringList>& given = {}, const HostFields& host = {}) {
        // DS."F", also with a line break or spaces before or after the dot (as expressions read it).
        static const QRegularExpression ref(QStringLiteral("([A-Za-z_][\\w]*)\\s*\\.\\s*\"([^\"]+)\""));
        std::map<QString, QStringList> fields;   // upper-case dataset -> fields
        auto scan = [&](const QString& text) {
            for (auto it = ref.globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                QStringList& f = fields[m.captured(1).toUpper()];
                if (!f.contains(m.captured(2), Qt::CaseInsensitive)) f << m.captured(2);
            }
        };
        scan(layout.scriptText());
        for (rpt::Component* c : layout.allObjects()) {
            for (int i = 0; i < c->attrCount(); ++i) scan(c->attrValue(i));
            const QString ds = c->attr(QStringLiteral("DataSetName")).trimmed();
            if (!ds.isEmpty()) {
                QStringList& f = fields[ds.toUpper()];
                QStringList named{c->attr(QStringLiteral("DataField"))};
                // Cross-tabs read the fields of their row, column and cell lists.
                for (const char* list : {"RowFields.Text", "ColumnFields.Text", "CellFields.Text"})
                    named << c->attr(QLatin1String(list)).split(QRegularExpression(QStringLiteral("[\\r\\n]+")));
                for (const QString& field : named)
                    if (!field.isEmpty() && !f.contains(field, Qt::CaseInsensitive)) f << field;
            }
        }
        // Fields a picture shows hold a PNG (a BLOB of the host's database).
        QSet<QString> pictureFields;
        for (rpt::Component* c : layout.allObjects())
            if (rpt::View(c).kind() == rpt::ViewKind::Picture && !c->attr(QStringLiteral("DataField")).isEmpty())
                pictureFields.insert(c->attr(QStringLiteral("DataField")).toUpper());
        QByteArray png;
        {
            QImage img(16, 8, QImage::Format_RGB32);
            img.fill(Qt::darkGreen);
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            img.save(&buf, "PNG");
        }
        for (const rpt::Query& q : layout.queries()) fields[q.userName().toUpper()];
        for (const rpt::DatasetLink& l : layout.datasets()) fields[l.dataSetName.toUpper()];
        for (const auto& [name, list] : host.more) {
            QStringList& f = fields[name.toUpper()];
            for (const QString& field : list)
                if (!f.contains(field, Qt::CaseInsensitive)) f << field;
        }
        for (auto& [name, list] : fields) {
            QList<rpt::FieldInfo> info;
            for (const QString& f : list)
                info << rpt::FieldInfo{f, host.dates.contains(name + u'.' + f.toUpper()) ? QMetaType::QDate : QMetaType::QString};
            auto ds = std::make_unique<rpt::MemoryDataset>(info);
            for (int row = 1; row <= 2; ++row) {
                QVariantList values;
                for (int i = 0; i < info.size(); ++i) {
                    const auto value = given.find(name + u'.' + info[i].name.toUpper());
                    values << (pictureFields.contains(info[i].name.toUpper()) ? QVariant(png)
                               : value != given.end()                         ? QVariant(value->second.value(row - 1))
                               : info[i].type == QMetaType::QDate             ? QVariant(QDate(2024, 3, 4 + row))
                                                                              : QVariant(QString::number(row)));
                }
                ds->addRow(values);
            }
            sets_[name] = std::move(ds);
        }
    }
    std::unique_ptr<rpt::ReportDataset> openQuery(const rpt::Query& query, const QList<rpt::BoundParam>&) override {
        auto it = sets_.find(query.userName().toUpper());
        if (it == sets_.end()) throw EDatabaseError(QStringLiteral("no data for %1").arg(query.userName()));
        // A fresh copy each time (detail queries open once per master row).
        auto* src = it->second.get();
        auto copy = std::make_unique<rpt::MemoryDataset>(src->fields());
        for (src->first(); !src->eof(); src->next()) {
            QVariantList row;
            for (const rpt::FieldInfo& f : src->fields()) {
                QVariant v;
                src->value(f.name, v);
                row << v;
            }
            copy->addRow(row);
        }
        return copy;
    }
    rpt::ReportDataset* dataset(const QString& userName) override {
        auto it = sets_.find(userName.toUpper());
        return it == sets_.end() ? nullptr : it->second.get();
    }
private:
    std::map<QString, std::unique_ptr<rpt::MemoryDataset>> sets_;
};

}  // namespace reporttest
