// Prepared pages: item bounds, page sizes and the plain text of a page.
#include "PreparedPages.h"
#include <algorithm>

namespace rpt {

QRectF itemRect(const PageItem& item) {
    return std::visit([](const auto& it) -> QRectF {
        using T = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<T, LineItem>)
            return QRectF(it.from, it.to).normalized();
        else
            return it.rect;
    }, item);
}

QRectF pictureTarget(const PictureItem& picture) {
    const QRectF box = picture.rect;
    const QSizeF size = picture.image.size();
    switch (picture.fit) {
    case PictureFit::Stretch: break;
    case PictureFit::KeepAspect: return QRectF(box.topLeft(), size.scaled(box.size(), Qt::KeepAspectRatio));
    case PictureFit::Center: return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
    case PictureFit::TopLeft: return QRectF(box.topLeft(), size);
    }
    return box;
}

QSizeF PreparedPage::sizePixels() const {
    return QSizeF(paperMm.width() * 96.0 / 25.4, paperMm.height() * 96.0 / 25.4);
}

QStringList pageText(const PreparedPage& page) {
    std::vector<const TextItem*> texts;
    for (const PageItem& it : page.items)
        if (const auto* t = std::get_if<TextItem>(&it)) texts.push_back(t);
    std::stable_sort(texts.begin(), texts.end(), [](const TextItem* a, const TextItem* b) {
        if (a->rect.top() != b->rect.top()) return a->rect.top() < b->rect.top();
        return a->rect.left() < b->rect.left();
    });
    QStringList out;
    for (const TextItem* t : texts) out += t->lines;
    return out;
}

}  // namespace rpt
