// Where a window opens and how large: where the user left it last time, when that still lies on a
// screen, else centred on the screen (or over the window it belongs to) at a size that fits it.
// The engine keeps no settings of its own: the host hands a store of texts (one per window name),
// and a window without one opens at its default place every time.
#pragma once
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>

class QWidget;

namespace rpt {

// The host's store of window places: load answers "" for a window never placed.
struct PlacementStore {
    std::function<QString(const QString& window)> load;
    std::function<void(const QString& window, const QString& text)> save;
    explicit operator bool() const { return load && save; }
};

// The text a store keeps: "left,top,width,height" of the window's normal geometry, followed by
// ",max" when it is maximised.
QString placementText(const QWidget* w);
// Reads a placement text; false for a text that is empty or not of that form.
bool parsePlacement(const QString& text, QRect& geometry, bool& maximized);
// The area a window may take on the screen of the given window (or the primary screen): the
// screen's available geometry.
QRect availableArea(const QWidget* near = nullptr);
// Centres w on the available area (over `over` when it is a visible window), at size shrunk to
// fit that area.
void centreWindow(QWidget* w, QSize size, const QWidget* over = nullptr);
// Opens w where the store says (a place off every screen, or larger than it, is brought back
// onto the screen), or centred at defaultSize when the store has none.
void restorePlacement(QWidget* w, const PlacementStore& store, const QString& window, QSize defaultSize,
                      const QWidget* over = nullptr);
// Keeps w's place in the store; a failing store is not the window's failure and is ignored.
void keepPlacement(const QWidget* w, const PlacementStore& store, const QString& window);

}  // namespace rpt
