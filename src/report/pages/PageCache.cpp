// The page list: pages in memory up to a bound, the rest in an unnamed cache file, and the
// compact binary form a page's items take there.
#include "PreparedPages.h"
#include "RtlExceptions.h"
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace rpt {

// One cache file shared by a page list and its copies. It is opened without a name where the
// file system allows it, else created and unlinked at once: the open descriptor is the only way
// to it, and the file goes when the descriptor is closed or the process ends.
class PageCacheFile {
public:
    PageCacheFile() {
        // The temp folder as Qt resolves it: empty when TMPDIR names a folder that is not there.
        const QString folder = QDir::tempPath();
        if (folder.isEmpty())
            throw EInOutError(QStringLiteral("Cannot create the page cache file: the temp folder \"%1\" does not exist")
                                  .arg(qEnvironmentVariable("TMPDIR")));
        const QByteArray dir = QFile::encodeName(folder);
#ifdef O_TMPFILE
        fd_ = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
        if (fd_ < 0) {
            QByteArray name = dir + "/rivlet-pages-XXXXXX";
            fd_ = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd_ >= 0) ::unlink(name.constData());
        }
        if (fd_ < 0)
            throw EInOutError(QStringLiteral("Cannot create the page cache file in %1: %2")
                                  .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
    ~PageCacheFile() { ::close(fd_); }
    PageCacheFile(const PageCacheFile&) = delete;
    PageCacheFile& operator=(const PageCacheFile&) = delete;

    // Appends the bytes; returns where they start.
    qint64 append(const QByteArray& bytes) {
        const qint64 at = size_;
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pwrite(fd_, bytes.constData() + done, size_t(bytes.size() - done), off_t(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                throw EInOutError(QStringLiteral("Cannot write the page cache file: %1")
                                      .arg(QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC))));
            done += n;
        }
        size_ += bytes.size();
        return at;
    }

    QByteArray read(qint64 offset, qint64 length) const {
        QByteArray bytes(length, Qt::Uninitialized);
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd_, bytes.data() + done, size_t(length - done), off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                throw EInOutError(QStringLiteral("Cannot read the page cache file: %1")
                                      .arg(n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("it ends early")));
            done += n;
        }
        return bytes;
    }

private:
    int fd_ = -1;
    qint64 size_ = 0;
};

namespace {

// ---- the binary form of a page's items ----

enum Tag : quint8 { TextTag, FrameTag, FillTag, LineTag, ShapeTag, PictureTag, BarsTag };

QDataStream& operator<<(QDataStream& s, const Pen& p) { return s << p.color << p.width << quint8(p.style); }
QDataStream& operator>>(QDataStream& s, Pen& p) {
    quint8 style = 0;
    s >> p.color >> p.width >> style;
    p.style = LineStyle(style);
    return s;
}

// Images go as their pixels in their own format, so they come back exactly as they were.
void writeImage(QDataStream& s, const QImage& image) {
    s << qint32(image.format());
    if (image.isNull()) return;
    s << qint32(image.width()) << qint32(image.height()) << qint32(image.dotsPerMeterX()) << qint32(image.dotsPerMeterY())
      << image.colorTable();
    s.writeRawData(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes()));
}
QImage readImage(QDataStream& s) {
    qint32 format = 0, w = 0, h = 0, dpmX = 0, dpmY = 0;
    s >> format;
    if (format == QImage::Format_Invalid) return QImage();
    QList<QRgb> colors;
    s >> w >> h >> dpmX >> dpmY >> colors;
    QImage image(w, h, QImage::Format(format));
    image.setDotsPerMeterX(dpmX);
    image.setDotsPerMeterY(dpmY);
    if (!colors.isEmpty()) image.setColorTable(colors);
    s.readRawData(reinterpret_cast<char*>(image.bits()), int(image.sizeInBytes()));
    return image;
}

struct ItemWriter {
    QDataStream& s;
    void operator()(const TextItem& t) const {
        const quint8 flags = quint8(t.font.bold) | quint8(t.font.italic) << 1 | quint8(t.font.underline) << 2 | quint8(t.font.strikeOut) << 3;
        s << quint8(TextTag) << t.rect << t.lines << t.font.family << qint32(t.font.pixelSize) << flags << t.color
          << quint8(t.hAlign) << quint8(t.vAlign) << t.lineHeight << t.gapX << t.gapY << qint16(t.rotation);
    }
    void operator()(const FrameItem& f) const {
        const quint8 sides = quint8(f.left) | quint8(f.top) << 1 | quint8(f.right) << 2 | quint8(f.bottom) << 3;
        s << quint8(FrameTag) << f.rect << sides << f.leftPen << f.topPen << f.rightPen << f.bottomPen;
    }
    void operator()(const FillItem& f) const { s << quint8(FillTag) << f.rect << f.color; }
    void operator()(const LineItem& l) const { s << quint8(LineTag) << l.from << l.to << l.pen; }
    void operator()(const ShapeItem& sh) const { s << quint8(ShapeTag) << sh.rect << quint8(sh.shape) << sh.pen << sh.fill << sh.curve; }
    void operator()(const PictureItem& p) const {
        s << quint8(PictureTag) << p.rect << quint8(p.fit);
        writeImage(s, p.image);
    }
    void operator()(const BarsItem& b) const {
        s << quint8(BarsTag) << b.rect << b.color << quint32(b.bars.size());
        for (const QRectF& bar : b.bars) s << bar;
    }
};

PageItem readItem(QDataStream& s) {
    quint8 tag = 0;
    s >> tag;
    switch (tag) {
    case TextTag: {
        TextItem t;
        qint32 pixelSize = 0;
        quint8 flags = 0, h = 0, v = 0;
        qint16 rotation = 0;
        s >> t.rect >> t.lines >> t.font.family >> pixelSize >> flags >> t.color >> h >> v >> t.lineHeight >> t.gapX >> t.gapY >> rotation;
        t.font.pixelSize = pixelSize;
        t.font.bold = flags & 1;
        t.font.italic = flags & 2;
        t.font.underline = flags & 4;
        t.font.strikeOut = flags & 8;
        t.hAlign = HAlign(h);
        t.vAlign = VAlign(v);
        t.rotation = rotation;
        return t;
    }
    case FrameTag: {
        FrameItem f;
        quint8 sides = 0;
        s >> f.rect >> sides >> f.leftPen >> f.topPen >> f.rightPen >> f.bottomPen;
        f.left = sides & 1;
        f.top = sides & 2;
        f.right = sides & 4;
        f.bottom = sides & 8;
        return f;
    }
    case FillTag: {
        FillItem f;
        s >> f.rect >> f.color;
        return f;
    }
    case LineTag: {
        LineItem l;
        s >> l.from >> l.to >> l.pen;
        return l;
    }
    case ShapeTag: {
        ShapeItem sh;
        quint8 kind = 0;
        s >> sh.rect >> kind >> sh.pen >> sh.fill >> sh.curve;
        sh.shape = ShapeKind(kind);
        return sh;
    }
    case PictureTag: {
        PictureItem p;
        quint8 fit = 0;
        s >> p.rect >> fit;
        p.fit = PictureFit(fit);
        p.image = readImage(s);
        return p;
    }
    case BarsTag: {
        BarsItem b;
        quint32 count = 0;
        s >> b.rect >> b.color >> count;
        b.bars.resize(count);
        for (QRectF& bar : b.bars) s >> bar;
        return b;
    }
    }
    throw EInOutError(QStringLiteral("The page cache file holds an item it does not know"));
}

QByteArray encodeItems(const std::vector<PageItem>& items) {
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_6_0);
    s << quint32(items.size());
    const ItemWriter write{s};
    for (const PageItem& item : items) std::visit(write, item);
    return bytes;
}

std::vector<PageItem> decodeItems(const QByteArray& bytes) {
    QDataStream s(bytes);
    s.setVersion(QDataStream::Qt_6_0);
    quint32 count = 0;
    s >> count;
    std::vector<PageItem> items;
    items.reserve(count);
    for (quint32 i = 0; i < count; ++i) items.push_back(readItem(s));
    if (s.status() != QDataStream::Ok) throw EInOutError(QStringLiteral("The page cache file holds a page it cannot read"));
    return items;
}

}  // namespace

// ---- the page list ----

PageList::PageList(std::initializer_list<PreparedPage> pages) {
    for (const PreparedPage& p : pages) push_back(p);
}

PageList& PageList::operator=(std::initializer_list<PreparedPage> pages) {
    clear();
    for (const PreparedPage& p : pages) push_back(p);
    return *this;
}

PageList::PageList(const PageList& other)
    : pages_(other.pages_), cached_(other.cached_), file_(other.file_), memoryPages_(other.memoryPages_) {}

PageList& PageList::operator=(const PageList& other) {
    if (this != &other) {
        pages_ = other.pages_;
        cached_ = other.cached_;
        file_ = other.file_;
        memoryPages_ = other.memoryPages_;
        readBack_.clear();
    }
    return *this;
}

PageList::PageList(PageList&& other) noexcept
    : pages_(std::move(other.pages_)), cached_(std::move(other.cached_)), file_(std::move(other.file_)),
      memoryPages_(other.memoryPages_), readBack_(std::move(other.readBack_)) {
    other.clear();
}

PageList& PageList::operator=(PageList&& other) noexcept {
    if (this != &other) {
        pages_ = std::move(other.pages_);
        cached_ = std::move(other.cached_);
        file_ = std::move(other.file_);
        memoryPages_ = other.memoryPages_;
        readBack_ = std::move(other.readBack_);
        other.clear();
    }
    return *this;
}

PageList::~PageList() = default;

const PreparedPage& PageList::operator[](size_t i) const {
    if (inMemory(i)) return pages_[i];
    for (const auto& [index, page] : readBack_)
        if (index == i) return page;
    PreparedPage page = pages_[i];
    page.items = decodeItems(file_->read(cached_[i].offset, cached_[i].length));
    ++fileReads_;
    if (readBack_.size() >= kReadBackPages) readBack_.pop_front();
    readBack_.emplace_back(i, std::move(page));
    return readBack_.back().second;
}

PreparedPage& PageList::operator[](size_t i) {
    if (!inMemory(i)) {
        pages_[i].items = decodeItems(file_->read(cached_[i].offset, cached_[i].length));
        ++fileReads_;
        cached_[i] = Where{};
        dropReadBack();
    }
    return pages_[i];
}

void PageList::dropReadBack() const { readBack_.clear(); }

void PageList::spill(size_t i) {
    if (!inMemory(i)) return;
    if (!file_) file_ = std::make_shared<PageCacheFile>();
    const QByteArray bytes = encodeItems(pages_[i].items);
    const qint64 at = file_->append(bytes);
    if (cached_.empty()) cached_.resize(pages_.size());
    cached_[i] = Where{at, bytes.size()};
    std::vector<PageItem>().swap(pages_[i].items);
}

void PageList::push_back(PreparedPage page) {
    pages_.push_back(std::move(page));
    if (!cached_.empty()) cached_.emplace_back();
    // The first memoryPages_ - 1 pages stay, and the newest; the one before the newest goes.
    const size_t previous = pages_.size() - 2;
    if (pages_.size() >= 2 && previous + 1 >= memoryPages_) spill(previous);
}

PreparedPage& PageList::emplace_back() {
    push_back(PreparedPage{});
    return pages_.back();
}

void PageList::clear() {
    pages_.clear();
    cached_.clear();
    file_.reset();
    readBack_.clear();
}

}  // namespace rpt
