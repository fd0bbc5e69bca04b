// Registered buttons, panel borders, class tests, pop-up menus, joining grid rows, layout
// percentages, text alignment in grid cells and right-to-left layout.
#include <gtest/gtest.h>

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "TestSupport.h"
#include "uControls.h"
#include "uGeneralFunctions.h"

namespace {

TEST(RegisteredButtons, ParallelListsCreatedOnFirstUse)
{
    TGeneralFunctions gf;
    EXPECT_NO_THROW(gf.ButtonUnRegister("Save"));   // nothing registered yet
    EXPECT_EQ(gf.ButtonRegister("Save", "dosave"), 0);
    EXPECT_EQ(gf.ButtonRegister("Print", "doprint"), 1);
    EXPECT_EQ(gf.ButtonRegister("save", "dosave2"), 2);
    gf.ButtonUnRegister("SAVE");   // the first entry, case ignored
    ASSERT_EQ(gf.Registered->Count(), 2);
    EXPECT_EQ(gf.Registered->Text(), "Print\r\nsave\r\n");
    EXPECT_EQ(gf.BtnActions->Text(), "doprint\r\ndosave2\r\n");
    gf.ButtonUnRegister("close");
    EXPECT_EQ(gf.BtnActions->Count(), 2);
    EXPECT_EQ(gf.ButtonRegister("Close", "doclose"), 2);
}

std::vector<TShape*> borderLines(const QFrame& panel)
{
    std::vector<TShape*> lines;
    for (QObject* child : panel.children())
        if (auto* s = dynamic_cast<TShape*>(child); s && ControlTag(s) == 500)
            lines.push_back(s);
    return lines;
}

TEST(PanelBorder, LinesOnTheNamedEdgesOnce)
{
    const struct {
        const char* edges;
        std::vector<QRect> geometry;   // of the lines in the order l, t, r, b
        std::vector<TColor> pens;
    } cases[] = {
        {"ltrb", {{0, 0, 1, 50}, {0, 0, 100, 1}, {99, 0, 1, 50}, {0, 49, 100, 1}},
         {clRed, clRed, clRed, clSilver}},
        {"bl", {{0, 0, 1, 50}, {0, 49, 100, 1}}, {clRed, clSilver}},
        {"T", {}, {}},   // upper-case letters name no edge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edges);
        QFrame panel;
        panel.setFrameStyle(QFrame::Panel | QFrame::Raised);
        panel.setLineWidth(2);
        panel.resize(100, 50);
        TGeneralFunctions::DrawBorder(&panel, clRed, c.edges);
        TGeneralFunctions::DrawBorder(&panel, clBlue, c.edges);   // already drawn: no second set
        EXPECT_EQ(panel.frameShape(), QFrame::NoFrame);
        const auto lines = borderLines(panel);
        ASSERT_EQ(lines.size(), c.geometry.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i]->geometry(), c.geometry[i]);
            EXPECT_EQ(lines[i]->PenColor(), c.pens[i]);
        }
    }
    // The lines stay on their edges when the panel changes size.
    QFrame panel;
    panel.resize(100, 50);
    panel.show();
    TGeneralFunctions::DrawBorder(&panel, clRed, "rb");
    panel.resize(200, 80);
    const auto lines = borderLines(panel);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->geometry(), QRect(199, 0, 1, 80));
    EXPECT_EQ(lines[1]->geometry(), QRect(0, 79, 200, 1));
    EXPECT_NO_THROW(TGeneralFunctions::DrawBorder(nullptr, clRed, "ltrb"));
}

TEST(ClassTests, ExactClassOfTheControlOrAParent)
{
    QWidget window;                      // exactly a windowed control
    auto* frame = new QFrame(&window);   // exactly a frame
    auto* label = new QLabel(frame);     // derived from the frame class
    QLabel lonelyLabel;
    QPushButton lonelyButton;
    QFrame lonelyFrame;
    QObject plainObject;
    const struct {
        const char* what;
        const QObject* object;
        bool wincontrol, isframe;
    } cases[] = {
        {"window", &window, true, false},
        {"frame on the window", frame, true, true},
        {"label in the frame", label, true, true},
        {"label alone", &lonelyLabel, false, false},
        {"button alone", &lonelyButton, false, false},
        {"frame alone", &lonelyFrame, false, true},
        {"not a control", &plainObject, false, false},
        {"nil", nullptr, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TGeneralFunctions::iswincontrol(c.object), c.wincontrol);
        EXPECT_EQ(TGeneralFunctions::isframe(c.object), c.isframe);
    }
}

TEST(PopupMenus, BelowOrAboveTheButton)
{
    QWidget window;
    window.setGeometry(50, 40, 500, 500);
    auto* button = new QToolButton(&window);
    button->setGeometry(20, 300, 60, 25);
    window.show();
    QMenu menu;
    for (const char* item : {"one", "two", "three"})
        menu.addAction(item);
    menu.addSeparator();

    const struct {
        const char* what;
        void (*show)(QAbstractButton*, QMenu*);
        QPoint local;
    } cases[] = {
        {"below", &TGeneralFunctions::ShowPopupMenu, {22, 328}},
        {"below, bitmap button", &TGeneralFunctions::ShowPopupMenuB, {22, 328}},
        {"above, 15 pixels per item", &TGeneralFunctions::ShowPopupMenuUp, {22, 300 - 10 - 4 * 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.show(button, &menu);
        EXPECT_TRUE(menu.isVisible());
        EXPECT_EQ(menu.pos(), window.mapToGlobal(c.local));
        menu.hide();
    }
}

// A grid from rows of cells; the first row is the heading row.
std::unique_ptr<TStringGrid> gridOf(const std::vector<std::vector<QString>>& rows)
{
    auto grid = std::make_unique<TStringGrid>();
    grid->SetColCount(int(rows[0].size()));
    grid->SetRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < int(rows[r].size()); ++c)
            grid->SetCells(c, r, rows[r][c]);
    return grid;
}

std::vector<std::vector<QString>> rowsOf(const TStringGrid& grid)
{
    std::vector<std::vector<QString>> rows(grid.RowCount());
    for (int r = 0; r < grid.RowCount(); ++r)
        for (int c = 0; c < grid.ColCount(); ++c)
            rows[r].push_back(grid.Cells(c, r));
    return rows;
}

TEST(GridRows, ContinuationRowsJoinTheRowAbove)
{
    using Rows = std::vector<std::vector<QString>>;
    const struct {
        const char* what;
        Rows source, result;
    } cases[] = {
        {"second row continues the first",
         {{"#", "item", "qty", "cont"}, {"1", "Blue ", "10", "0"}, {"2", "paint", "", "1"}},
         {{"#", "item", "qty", "cont"}, {"", "Blue paint", "10", "01"}}},
        {"two continuations, then a new row",
         {{"#", "a", "c"}, {"1", "x", ""}, {"2", "y", "1"}, {"3", "z", "1x"}, {"4", "w", "0"},
          {"5", "v", ""}},
         {{"#", "a", "c"}, {"", "xyz", "11x"}, {"", "w", "0"}, {"", "v", ""}}},
        {"a first data row marked as continuation still starts a row",
         {{"#", "a", "c"}, {"1", "x", "1"}, {"2", "y", " 1"}},
         {{"#", "a", "c"}, {"", "x", "1"}, {"", "y", " 1"}}},
        {"no data rows", {{"#", "a", "c"}}, {{"#", "a", "c"}, {"", "", ""}}},
    };
    for (bool rtl : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (rtl ? ", right to left" : ""));
            TGeneralFunctions gf;
            gf.biDirectional = rtl;
            auto source = gridOf(c.source);
            const auto joined = gf.GridConvert(*source);
            EXPECT_EQ(rowsOf(*joined), c.result);
            EXPECT_EQ(joined->FixedRows, 1);
        }
    }
}

TEST(GridRows, HeadingRowsWidthsAndCellPaintingCarriedOver)
{
    auto source = gridOf({{"h1", "h2", "h3"}, {"s1", "s2", "s3"}, {"1", "a", "0"}});
    source->FixedRows = 2;
    source->SetColWidths(0, 17);
    source->SetColWidths(2, 91);
    int painted = 0;
    source->OnDrawCell = [&](TStringGrid&, int, int, const QRect&) { ++painted; };
    TGeneralFunctions gf;
    const auto joined = gf.GridConvert(*source);
    EXPECT_EQ(joined->FixedRows, 2);
    EXPECT_EQ(rowsOf(*joined), (std::vector<std::vector<QString>>{
                                   {"h1", "h2", "h3"}, {"s1", "s2", "s3"}, {"", "a", "0"}}));
    EXPECT_EQ(joined->ColWidths(0), 17);
    EXPECT_EQ(joined->ColWidths(2), 91);
    ASSERT_TRUE(joined->OnDrawCell);
    joined->OnDrawCell(*joined, 0, 0, QRect());
    EXPECT_EQ(painted, 1);
}

TEST(LayoutPercentages, StoredWithFourDecimals)
{
    TFormatSettings fs;
    fs.DecimalSeparator = u'.';
    ScopedFormatSettings scoped(fs);
    const struct {
        QSize parent;
        const char* pixels;
        const char* percent;
    } cases[] = {
        {{300, 200}, "20,30,50,75", "10,10,25,25"},
        {{300, 200}, "1,1,3,7", "0.5,0.3333,1.5,2.3333"},
        {{300, 200}, "0,0,0,0", "0,0,0,0"},
        {{300, 200}, "-20,600,200,300", "-10,200,100,100"},
        // 0.03125 and 0.09375: halves go to the even last digit
        {{3200, 3200}, "1,3,1,3", "0.0312,0.0938,0.0312,0.0938"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixels);
        QWidget parent;
        parent.resize(c.parent);
        QWidget child(&parent);
        XmlDocument doc;
        XmlNode n = doc.CreateDocumentElement("control");
        TGeneralFunctions::StoreInPercentage(n, c.pixels, &child);
        EXPECT_EQ(n.Attribute("ptlhw"), c.percent);
    }
    QWidget parent;
    QWidget child(&parent);
    XmlDocument doc;
    XmlNode n = doc.CreateDocumentElement("control");
    EXPECT_THROW(TGeneralFunctions::StoreInPercentage(n, "1,2,x,4", &child), EConvertError);
    EXPECT_THROW(TGeneralFunctions::StoreInPercentage(n, "1,2,3", &child), EConvertError);
    EXPECT_FALSE(n.HasAttribute("ptlhw"));
    QWidget orphan;
    EXPECT_THROW(TGeneralFunctions::StoreInPercentage(n, "1,2,3,4", &orphan), Exception);
}

TEST(LayoutPercentages, BackToPixelsOfTheClientArea)
{
    TFormatSettings fs;
    fs.DecimalSeparator = u'.';
    ScopedFormatSettings scoped(fs);
    // A 302 x 202 frame with a one-pixel box leaves a 300 x 200 client area.
    QFrame parent;
    parent.setFrameStyle(QFrame::Box | QFrame::Plain);
    parent.setLineWidth(1);
    parent.resize(302, 202);
    QWidget child(&parent);
    const struct {
        const char* percent;
        const char* pixels;
    } cases[] = {
        {"10,10,25,25", "20,30,50,75"},
        {"0.5,0.3333,1.5,2.3333", "1,1,3,7"},
        {"0.25,0.5,0.75,0.1", "0,2,2,0"},   // 0.5 to 0, 1.5 to 2: halves go to even
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(TGeneralFunctions::GetTlhw(c.percent, &child), c.pixels);
    }
    EXPECT_THROW(TGeneralFunctions::GetTlhw("1,2,3", &child), EConvertError);
    EXPECT_THROW(TGeneralFunctions::GetTlhw("1,2,3,4x", &child), EConvertError);
}

// The horizontal extent of the dark pixels of an image; (-1, -1) when there are none.
std::pair<int, int> inkColumns(const QImage& image)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 128) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

TEST(GridText, AlignmentFlagsPlaceTheText)
{
    const QRect cell(40, 5, 120, 30);   // pixels 40..159
    const struct {
        int flags;
        const char* text;
        int left, right;   // expected ink extent, give or take the glyphs' side bearings
    } cases[] = {
        {0, "IIII", 42, -1},        // left edge at left + 2
        {2, "IIII", -1, 157},       // right edge at right - 2
        {6, "IIII", -1, -1},        // centred on the middle (checked below)
        {0, "WWWWWWWWWWWWWWWWWWWW", 42, 159},   // clipped at the cell's right edge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        QImage image(200, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            p.setFont(QFont("DejaVu Sans", 12));
            p.setPen(Qt::black);
            TGeneralFunctions::AlignTextinGrid(&p, c.flags, cell, c.text);
        }
        const auto [left, right] = inkColumns(image);
        ASSERT_GE(left, 0);
        if (c.left >= 0) {
            EXPECT_NEAR(left, c.left, 2);
        }
        if (c.right >= 0) {
            EXPECT_NEAR(right, c.right, 2);
        }
        if (c.flags == 6) {
            EXPECT_NEAR((left + right) / 2.0, 100, 2);
        }
        EXPECT_LE(right, 159);
    }
    for (int other : {1, 4, 24}) {
        QImage image(200, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            TGeneralFunctions::AlignTextinGrid(&p, other, cell, "IIII");
        }
        EXPECT_EQ(inkColumns(image).first, -1) << other;
    }
}

TEST(RightToLeft, OnlyWhenBiDirectional)
{
    for (bool bidi : {false, true}) {
        TGeneralFunctions gf;
        gf.biDirectional = bidi;
        QWidget w;
        w.setLayoutDirection(Qt::LeftToRight);
        gf.SetBiDiMode(&w);
        EXPECT_EQ(w.layoutDirection(), bidi ? Qt::RightToLeft : Qt::LeftToRight);
    }
}

}  // namespace
