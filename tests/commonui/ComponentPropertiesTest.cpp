// Captions, hints, default names and access rights read from a component-properties dataset.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "RtlExceptions.h"
#include "cds/ClientDataSet.h"
#include "uGeneralFunctions.h"

namespace {

using GF = TGeneralFunctions;

// The default name comes first and the component name second, as the default-name look-up
// reads them by position. "btnsave" appears twice: the first row wins.
void fillProperties(TClientDataSet& ds)
{
    for (const char* name : {"defname", "compname", "compcaption", "comphint", "name"})
        ds.AddFieldDef(name, ftString, 40);
    const QStringList rows[] = {
        {"dSave", "btnSave", "Save", "Saves the form", "sales"},
        {"dPrint", "btnPrint", "", "", "Purchase"},
        {"dBox", "grpMain", "Main", "", ""},
        {"dLbl", "lblTotal", "Total", "", ""},
        {"dSave2", "BTNSAVE", "Store", "Stores", "stock"},
    };
    ds.CreateDataSet();
    for (const auto& r : rows) {
        ds.Append();
        for (int i = 0; i < r.size(); ++i)
            ds.Fields(i).SetValue(r[i]);
        ds.Post();
    }
}

TEST(ComponentProperties, LookUpsMatchTheFirstRowIgnoringCase)
{
    TClientDataSet ds;
    fillProperties(ds);
    const struct {
        const char* name;
        const char* heading;   // setColHeadings
        const char* defName;   // GetDefName
        bool access;           // UserAccess
    } cases[] = {
        {"btnsave", "Save", "dSave", false},   {"BtnPrint", "", "dPrint", false},
        {"grpmain", "Main", "dBox", false},    {"missing", "", "", false},
        {"SALES", "", "", true},               {"purchase", "", "", true},
        {"Inbox", "", "", true},               {"", "", "", true},   // rows with an empty name
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GF::setColHeadings(c.name, ds), c.heading) << c.name;
        EXPECT_EQ(GF::GetDefName(c.name, ds), c.defName) << c.name;
        EXPECT_EQ(GF::UserAccess(c.name, ds), c.access) << c.name;
    }
}

TEST(ComponentProperties, ClosedDatasetGivesNoHeadingAndRaisesForTheOthers)
{
    TClientDataSet ds;
    fillProperties(ds);
    ds.Close();
    QPushButton button;
    EXPECT_EQ(GF::setColHeadings("btnSave", ds), "");
    EXPECT_THROW(GF::GetDefName("btnSave", ds), EDatabaseError);
    EXPECT_THROW(GF::setcompprop("btnSave", ds, &button), EDatabaseError);
    EXPECT_THROW(GF::UserAccess("sales", ds), EDatabaseError);
    EXPECT_TRUE(GF::UserAccess("INBOX", ds));
}

TEST(ComponentProperties, SetCompPropGivesCaptionHintAndTheParentsFont)
{
    TClientDataSet ds;
    fillProperties(ds);
    QWidget form;
    QFont formFont(QStringLiteral("Serif"), 15);
    form.setFont(formFont);
    auto* save = new QPushButton(QStringLiteral("old"), &form);
    auto* print = new QPushButton(QStringLiteral("Print it"), &form);
    auto* box = new QGroupBox(QStringLiteral("old"), &form);
    auto* label = new QLabel(QStringLiteral("old"), &form);
    auto* other = new QPushButton(QStringLiteral("keep"), &form);
    for (QWidget* w : std::initializer_list<QWidget*>{save, print, box, label, other}) {
        w->setFont(QFont(QStringLiteral("Monospace"), 7));
        w->setToolTip(QStringLiteral("tip"));
    }

    EXPECT_EQ(GF::setcompprop("BTNSAVE", ds, save), "yes");
    EXPECT_EQ(save->text(), "Save");
    EXPECT_EQ(save->toolTip(), "Saves the form");
    // Empty caption and hint leave the control's own.
    EXPECT_EQ(GF::setcompprop("btnPrint", ds, print), "yes");
    EXPECT_EQ(print->text(), "Print it");
    EXPECT_EQ(print->toolTip(), "tip");
    EXPECT_EQ(GF::setcompprop("grpMain", ds, box), "yes");
    EXPECT_EQ(box->title(), "Main");
    EXPECT_EQ(GF::setcompprop("lblTotal", ds, label), "yes");
    EXPECT_EQ(label->text(), "Total");
    for (QWidget* w : std::initializer_list<QWidget*>{save, print, box, label})
        EXPECT_EQ(w->font().pointSize(), 15) << w->metaObject()->className();

    EXPECT_EQ(GF::setcompprop("btnNone", ds, other), "");
    EXPECT_EQ(other->text(), "keep");
    EXPECT_EQ(other->toolTip(), "tip");
    EXPECT_EQ(other->font().pointSize(), 7);
}

}  // namespace
