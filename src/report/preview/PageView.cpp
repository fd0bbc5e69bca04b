// Page layout in the scroll area, zoom, page images on demand and the find highlight.
#include "PageView.h"
#include "render/PageRenderer.h"
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

namespace rpt {

namespace {
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8.0;
// The fixed steps of zoom in and out.
constexpr double kSteps[] = {0.1, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0};
}  // namespace

PageView::PageView(const PreparedReport& report, QWidget* parent) : QAbstractScrollArea(parent), report_(report) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);   // fitting the width must not make it appear
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    current_ = pageCount() > 0 ? 1 : 0;
    relayout();
}

QSize PageView::pageSize(int page) const {
    const QSizeF s = report_.pages.sizePixels(size_t(page - 1)) * zoom_;
    return QSize(qMax(1, int(std::lround(s.width()))), qMax(1, int(std::lround(s.height()))));
}

double PageView::fitZoom() const {
    if (pageCount() == 0) return zoom_;
    const double w = viewport()->width() - 2 * kGap, h = viewport()->height() - 2 * kGap;
    if (mode_ == ZoomMode::PageWidth) {
        double widest = 0;
        for (size_t i = 0; i < report_.pages.size(); ++i) widest = qMax(widest, report_.pages.sizePixels(i).width());
        return w / widest;
    }
    const QSizeF s = report_.pages.sizePixels(size_t(qMax(1, current_) - 1));
    return qMin(w / s.width(), h / s.height());
}

void PageView::relayout() {
    if (mode_ != ZoomMode::Custom) zoom_ = qBound(kMinZoom, fitZoom(), kMaxZoom);
    tops_.assign(pageCount(), 0);
    int y = kGap, widest = 0;
    for (int i = 1; i <= pageCount(); ++i) {
        tops_[i - 1] = y;
        const QSize s = pageSize(i);
        y += s.height() + kGap;
        widest = qMax(widest, s.width());
    }
    contentWidth_ = widest + 2 * kGap;
    contentHeight_ = y;
    scrolling_ = true;
    horizontalScrollBar()->setRange(0, qMax(0, contentWidth_ - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, qMax(0, contentHeight_ - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(20);
    scrolling_ = false;
    viewport()->update();
    if (zoom_ != announcedZoom_) {
        announcedZoom_ = zoom_;
        Q_EMIT zoomChanged(zoom_);
    }
}

QRect PageView::pageRect(int page) const {
    if (page < 1 || page > pageCount()) return {};
    const QSize s = pageSize(page);
    const int left = contentWidth_ <= viewport()->width() ? (viewport()->width() - s.width()) / 2
                                                          : (contentWidth_ - s.width()) / 2 - horizontalScrollBar()->value();
    return QRect(QPoint(left, tops_[page - 1] - verticalScrollBar()->value()), s);
}

void PageView::applyZoom(double zoom) {
    const int keep = current_;
    zoom_ = qBound(kMinZoom, zoom, kMaxZoom);
    relayout();
    if (keep > 0) goToPage(keep);
}

void PageView::setZoom(double zoom) {
    mode_ = ZoomMode::Custom;
    applyZoom(zoom);
}

void PageView::setZoomMode(ZoomMode mode) {
    mode_ = mode;
    applyZoom(mode == ZoomMode::Custom ? zoom_ : fitZoom());
}

void PageView::zoomIn() {
    for (double s : kSteps)
        if (s > zoom_ + 1e-6) return setZoom(s);
    setZoom(kMaxZoom);
}

void PageView::zoomOut() {
    for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it)
        if (*it < zoom_ - 1e-6) return setZoom(*it);
    setZoom(kMinZoom);
}

void PageView::goToPage(int page) {
    if (pageCount() == 0) return;
    page = qBound(1, page, pageCount());
    scrolling_ = true;
    verticalScrollBar()->setValue(tops_[page - 1] - kGap);
    scrolling_ = false;
    setCurrent(page);
    viewport()->update();
}

void PageView::goToPlace(int page, double y) {
    if (pageCount() == 0) return;
    goToPage(page);
    scrolling_ = true;
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(y * zoom_));
    scrolling_ = false;
    viewport()->update();
}

void PageView::setCurrent(int page) {
    if (page == current_) return;
    current_ = page;
    Q_EMIT currentPageChanged(page);
}

void PageView::setHighlight(int page, const QRectF& rect) {
    highlightPage_ = rect.isEmpty() ? 0 : page;
    highlight_ = rect;
    if (highlightPage_ > 0) {
        // Show the page, then bring the marked text into sight when it lies below the fold.
        goToPage(page);
        const int bottom = pageRect(page).top() + int(rect.bottom() * zoom_) + kGap;
        if (bottom > viewport()->height()) {
            scrolling_ = true;
            verticalScrollBar()->setValue(verticalScrollBar()->value() + bottom - viewport()->height());
            scrolling_ = false;
        }
    }
    viewport()->update();
}

const QImage& PageView::pageImage(int page) {
    const qreal dpr = devicePixelRatioF();
    for (auto it = cache_.begin(); it != cache_.end(); ++it)
        if (it->page == page && it->zoom == zoom_ && it->dpr == dpr) {
            cache_.splice(cache_.begin(), cache_, it);
            return cache_.front().image;
        }
    QImage image = renderPageImage(report_.pages[page - 1], zoom_ * dpr);
    image.setDevicePixelRatio(dpr);
    cache_.push_front({page, zoom_, dpr, std::move(image)});
    while (int(cache_.size()) > kCachedPages) cache_.pop_back();
    return cache_.front().image;
}

void PageView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const QRect area = event->rect();
    for (int i = 1; i <= pageCount(); ++i) {
        const QRect r = pageRect(i);
        if (!r.intersects(area)) continue;
        p.fillRect(r.translated(3, 3), QColor(0, 0, 0, 60));   // shadow
        p.drawImage(r, pageImage(i));
        p.setPen(QColor(Qt::darkGray));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        if (i == highlightPage_) {
            const QRectF h(r.left() + highlight_.left() * zoom_, r.top() + highlight_.top() * zoom_,
                           highlight_.width() * zoom_, highlight_.height() * zoom_);
            p.fillRect(h, QColor(255, 200, 0, 90));
            p.setPen(QPen(QColor(230, 120, 0), 2));
            p.drawRect(h);
        }
    }
}

void PageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const int keep = current_;
    relayout();
    if (keep > 0) goToPage(keep);
}

void PageView::scrollContentsBy(int, int) {
    viewport()->update();
    if (scrolling_ || pageCount() == 0) return;
    // Scrolled by the user: the current page is the one that fills most of the view.
    int best = current_, bestHeight = -1;
    for (int i = 1; i <= pageCount(); ++i) {
        const QRect r = pageRect(i) & viewport()->rect();
        if (!r.isEmpty() && r.height() > bestHeight) {
            best = i;
            bestHeight = r.height();
        }
    }
    setCurrent(best);
}

}  // namespace rpt
