// The report designer on the largest real layout (tests/fixtures/fr3, 55 kB, a landscape page
// with a cross-tab, a picture and four datasets): opening it in the designer window and drawing its first page,
// against reading the same file into the layout model alone; and dragging an object with the
// mouse, one frame per mouse move, against drawing the whole page once per frame (what a canvas
// that repaints the page per move would cost). The counter items_per_frame tells how many object
// items paint per drag frame.
#include "Report.h"
#include "TestSupport.h"
#include "designer/DesignCanvas.h"
#include "designer/DesignerWindow.h"
#include <QApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

QString largestLayout() { return testsupport::fixturePath(QStringLiteral("fr3/10-crosstab-price-map.fr3")); }

// Baseline: the file read into the layout model, nothing shown.
void BM_LoadLayoutOnly(benchmark::State& state) {
    for (auto _ : state) {
        rpt::Layout layout;
        layout.loadFromFile(largestLayout());
        benchmark::DoNotOptimize(layout.root());
    }
}
BENCHMARK(BM_LoadLayoutOnly)->Unit(benchmark::kMillisecond);

// The designer opened on the file, shown and its page painted once.
void BM_OpenInDesigner(benchmark::State& state) {
    for (auto _ : state) {
        rpt::Report report;
        report.loadFromFile(largestLayout());
        rpt::DesignerWindow window(report);
        window.show();
        window.canvas()->viewport()->repaint();
        benchmark::DoNotOptimize(window.canvas()->itemCount());
    }
}
BENCHMARK(BM_OpenInDesigner)->Unit(benchmark::kMillisecond);

struct DragSetup {
    DragSetup() {
        report.loadFromFile(largestLayout());
        window = std::make_unique<rpt::DesignerWindow>(report);
        window->resize(1400, 1000);
        window->show();
        canvas = window->canvas();
        canvas->setSnapToGrid(false);
        // The first object of the first band with objects.
        for (const rpt::Band& b : report.layout().pages().first().bands())
            if (!b.views().isEmpty()) {
                object = b.views().first().component();
                break;
            }
        canvas->viewport()->repaint();
    }
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), canvas->viewport()->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(canvas->viewport(), &e);
    }
    rpt::Report report;
    std::unique_ptr<rpt::DesignerWindow> window;
    rpt::DesignCanvas* canvas = nullptr;
    rpt::Component* object = nullptr;
};

// One frame per mouse move while an object is dragged: the move, then the repaint it causes.
void BM_DragFrame(benchmark::State& state) {
    DragSetup s;
    if (!s.object) {
        state.SkipWithError("no object on the page");
        return;
    }
    // The object in view, so that each frame paints it where it moved.
    s.canvas->ensureVisible(s.canvas->sceneRectOf(s.object));
    s.canvas->viewport()->repaint();
    const QRectF before = s.canvas->sceneRectOf(s.object);
    const QPoint start = s.canvas->mapFromScene(before.center());
    s.send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    int step = 0;
    const int paintsBefore = rpt::DesignCanvas::paintCount();
    for (auto _ : state) {
        ++step;
        s.send(QEvent::MouseMove, start + QPoint(step % 40, (step / 40) % 20), Qt::NoButton, Qt::LeftButton);
        s.canvas->viewport()->repaint();
    }
    // The frames count only if the press took hold of the object: one more move must carry it along.
    s.send(QEvent::MouseMove, start + QPoint(25, 15), Qt::NoButton, Qt::LeftButton);
    const bool dragged = s.canvas->sceneRectOf(s.object).topLeft() != before.topLeft();
    s.send(QEvent::MouseButtonRelease, start + QPoint(25, 15), Qt::LeftButton, Qt::NoButton);
    if (!dragged) {
        state.SkipWithError("the press did not take hold of the object: nothing was dragged");
        return;
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["items_per_frame"] = double(rpt::DesignCanvas::paintCount() - paintsBefore) / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_DragFrame)->Unit(benchmark::kMicrosecond);

// Baseline: the whole page drawn once per frame into an image of the viewport's size.
void BM_FullPagePerFrame(benchmark::State& state) {
    DragSetup s;
    QImage image(s.canvas->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::gray);
        QPainter p(&image);
        s.canvas->scene()->render(&p, QRectF(), s.canvas->mapToScene(s.canvas->viewport()->rect()).boundingRect());
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullPagePerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
