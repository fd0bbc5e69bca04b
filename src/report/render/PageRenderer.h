// One QPainter renderer for prepared pages, shared by the preview, the printer and PDF output.
#pragma once
#include <functional>
#include "pages/PreparedPages.h"
#include <QImage>

class QPainter;
class QPagedPaintDevice;

namespace rpt {

// Draws the page's items that show in output in page pixels (96 dpi) under the painter's
// current transform.
void renderPage(QPainter& painter, const PreparedPage& page, Output output = Output::Preview);

// Whether a text item's lines are drawn inside its box, before any clip: true also for an item
// its box clips. A check that no memo's text runs outside the memo.
bool textStaysInBox(const TextItem& text);

// The page on white at zoom (1.0 = 96 dpi), as output shows it.
QImage renderPageImage(const PreparedPage& page, double zoom = 1.0, Output output = Output::Preview);

// Draws pages fromPage..toPage (1-based, inclusive; 0 = to the end) on a paged device such as a
// printer or a PDF writer, one device page each, with each page's paper size and no margins.
// The painter is begun and ended here; false when the device cannot be painted on. output: the
// printer, or an exported file (PDF).
bool renderReport(QPagedPaintDevice& device, const PreparedReport& report, int fromPage = 1, int toPage = 0,
                  const std::function<void()>& afterPage = {}, Output output = Output::Print);

}  // namespace rpt
