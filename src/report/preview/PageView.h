// The scrolling view of a preview: every page one below the other on grey, each drawn from an
// image of the page that is rendered when it comes into sight (a few are kept).
#pragma once
#include "pages/PreparedPages.h"
#include <QAbstractScrollArea>
#include <QImage>
#include <list>

namespace rpt {

enum class ZoomMode { Custom, PageWidth, WholePage };

class PageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PageView(const PreparedReport& report, QWidget* parent = nullptr);

    int pageCount() const { return int(report_.pages.size()); }
    int currentPage() const { return current_; }   // 1-based; 0 without pages
    double zoom() const { return zoom_; }          // 1.0 = 96 dpi
    ZoomMode zoomMode() const { return mode_; }
    // Where page n (1-based) lies in viewport coordinates at the present scroll position.
    QRect pageRect(int page) const;

    void setZoom(double zoom);         // a fixed scale (Custom), clamped to 0.1..8
    void setZoomMode(ZoomMode mode);   // fit the width or the whole page to the viewport
    void zoomIn();
    void zoomOut();
    // Scrolls page n's top to the top of the view (n clamped to the pages).
    void goToPage(int page);
    // Scrolls the place y pixels (96 dpi) down page n to the top of the view, below the gap
    // goToPage leaves above a page.
    void goToPlace(int page, double y);
    // Marks rect (page pixels) on the page and scrolls it into sight; an empty rect clears it.
    void setHighlight(int page, const QRectF& rect);

    static constexpr int kGap = 12;   // grey space around the pages
    static constexpr int kCachedPages = 6;

Q_SIGNALS:
    void currentPageChanged(int page);
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void relayout();
    double fitZoom() const;
    QSize pageSize(int page) const;    // scaled, in device-independent pixels
    const QImage& pageImage(int page);
    void setCurrent(int page);
    void applyZoom(double zoom);

    const PreparedReport& report_;
    double zoom_ = 1.0;
    double announcedZoom_ = 1.0;   // the zoom last sent with zoomChanged
    ZoomMode mode_ = ZoomMode::PageWidth;
    int current_ = 0;
    std::vector<int> tops_;   // each page's top in content coordinates
    int contentWidth_ = 0, contentHeight_ = 0;
    bool scrolling_ = false;   // set while the view itself moves the scroll bars
    int highlightPage_ = 0;
    QRectF highlight_;
    struct Cached { int page; double zoom; qreal dpr; QImage image; };
    std::list<Cached> cache_;   // most recently used first
};

}  // namespace rpt
