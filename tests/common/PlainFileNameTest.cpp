// The file-name check every layer uses before a name from outside goes into a folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "PlainFileName.h"

using namespace Qt::StringLiterals;

namespace {

TEST(PlainFileName, APlainNameIsOneEntryOfItsFolder) {
    const QChar nul(0);
    const struct {
        QString name;
        bool plain;
    } cases[] = {
        {u"invoice.pdf"_s, true},
        {u"a..b"_s, true},   // two dots inside one name
        {u"..a"_s, true},
        {u"a.."_s, true},
        {u"..."_s, true},
        {u".hidden"_s, true},
        {u"my report (2).txt"_s, true},
        {QString(), false},
        {u"."_s, false},
        {u".."_s, false},
        {u"../x"_s, false},
        {u"a/b"_s, false},
        {u"/etc"_s, false},
        {u"a\\b"_s, false},
        {u"..\\x"_s, false},
        {u"a"_s + nul + u"b"_s, false},
        {QString(nul), false},
    };
    const QString folder = u"/data/files"_s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(IsPlainFileName(c.name), c.plain);
        // A name the check lets through stays one entry directly inside the folder.
        if (c.plain) {
            EXPECT_EQ(QFileInfo(QDir::cleanPath(folder + u'/' + c.name)).path(), folder);
        }
    }
}

}  // namespace
