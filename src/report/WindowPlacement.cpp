// Window places: the text form a host keeps, the screen checks and centring.
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace rpt {

namespace {

// How much of a window must lie on a screen to count as reachable: enough of its title to take
// it with the mouse.
constexpr int kReachable = 80;

QRect fitInto(QRect r, const QRect& area)
{
    r.setWidth(qMin(r.width(), area.width()));
    r.setHeight(qMin(r.height(), area.height()));
    if (r.right() > area.right()) r.moveRight(area.right());
    if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
    if (r.left() < area.left()) r.moveLeft(area.left());
    if (r.top() < area.top()) r.moveTop(area.top());
    return r;
}

}  // namespace

QString placementText(const QWidget* w)
{
    const QRect g = w->isMaximized() || w->isFullScreen() ? w->normalGeometry() : w->geometry();
    QString text = QStringLiteral("%1,%2,%3,%4").arg(g.left()).arg(g.top()).arg(g.width()).arg(g.height());
    if (w->isMaximized()) text += QStringLiteral(",max");
    return text;
}

bool parsePlacement(const QString& text, QRect& geometry, bool& maximized)
{
    const QStringList parts = text.trimmed().split(u',');
    if (parts.size() != 4 && !(parts.size() == 5 && parts[4].trimmed() == u"max")) return false;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return false;
    }
    if (v[2] <= 0 || v[3] <= 0) return false;
    geometry = QRect(v[0], v[1], v[2], v[3]);
    maximized = parts.size() == 5;
    return true;
}

QRect availableArea(const QWidget* near)
{
    QScreen* screen = near && near->isVisible() ? near->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void centreWindow(QWidget* w, QSize size, const QWidget* over)
{
    const QWidget* parent = over && over->isVisible() ? over->window() : nullptr;
    const QRect area = availableArea(parent);
    size = size.boundedTo(area.size()).expandedTo(w->minimumSize());
    QRect r(QPoint(0, 0), size);
    r.moveCenter(parent ? parent->geometry().center() : area.center());
    w->setGeometry(fitInto(r, area));
}

void restorePlacement(QWidget* w, const PlacementStore& store, const QString& window, QSize defaultSize,
                      const QWidget* over)
{
    QRect g;
    bool maximized = false;
    if (!store || !parsePlacement(store.load(window), g, maximized)) {
        centreWindow(w, defaultSize, over);
        return;
    }
    // The screens may have changed since: a window with too little of it on any screen comes back
    // onto the nearest area, and one larger than that area shrinks to it.
    QRect area;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect a = s->availableGeometry();
        const QRect common = a.intersected(g);
        if (common.width() >= qMin(kReachable, g.width()) && common.height() >= qMin(kReachable / 2, g.height())) {
            area = a;
            break;
        }
    }
    if (area.isNull()) area = availableArea();
    w->setGeometry(fitInto(g, area));
    if (maximized) w->setWindowState(w->windowState() | Qt::WindowMaximized);
}

void keepPlacement(const QWidget* w, const PlacementStore& store, const QString& window)
{
    if (!store) return;
    try {
        store.save(window, placementText(w));
    } catch (const std::exception&) {
        // A settings file that cannot be written costs the window its place next time, nothing more.
    }
}

}  // namespace rpt
