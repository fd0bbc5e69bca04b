// The page list: pages in memory up to a bound, the rest in an unnamed cache file, and the
// compact binary form a page's items take there.
#include "budget/RunBudget.h"
#include "PreparedPages.h"
#include "RtlExceptions.h"
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>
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
    qint64 append(const std::string& bytes) {
        const qint64 at = size_;
        const qint64 length = qint64(bytes.size());
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::pwrite(fd_, bytes.data() + done, size_t(length - done), off_t(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                throw EInOutError(QStringLiteral("Cannot write the page cache file: %1")
                                      .arg(QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC))));
            done += n;
        }
        size_ += length;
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
//
// The file lives only as long as the process that wrote it, so values go as their bytes in
// memory, appended and read back with a copy each rather than through a stream.

enum Tag : quint8 { TextTag, FrameTag, FillTag, LineTag, ShapeTag, PictureTag, BarsTag };

static_assert(std::is_trivially_copyable_v<QColor> && std::is_trivially_copyable_v<QRectF> &&
              std::is_trivially_copyable_v<QPointF>);

// Writes into a std::string: a page is thousands of small appends, which it takes without the
// checks of a shared byte array.
struct ByteWriter {
    std::string& b;
    template <typename T>
    void put(const T& v) const {
        static_assert(std::is_trivially_copyable_v<T>);
        b.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    // A null string keeps apart from an empty one.
    void put(const QString& text) const {
        put(qint32(text.isNull() ? -1 : text.size()));
        b.append(reinterpret_cast<const char*>(text.constData()), size_t(text.size()) * sizeof(QChar));
    }
    void put(const QStringList& list) const {
        put(quint32(list.size()));
        for (const QString& text : list) put(text);
    }
    void put(const Pen& pen) const {
        put(pen.color);
        put(pen.width);
        put(quint8(pen.style));
    }
    void put(const QByteArray& bytes) const {
        put(quint32(bytes.size()));
        b.append(bytes.constData(), size_t(bytes.size()));
    }
};

class ByteReader {
public:
    explicit ByteReader(const QByteArray& bytes) : p_(bytes.constData()), end_(p_ + bytes.size()) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return p_ == end_; }

    template <typename T>
    void get(T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (const char* at = take(sizeof v)) std::memcpy(&v, at, sizeof v);
    }
    void get(QString& text) {
        qint32 size = 0;
        get(size);
        if (size < 0) {
            text = QString();
            return;
        }
        if (const char* at = take(size_t(size) * sizeof(QChar))) text = QString(reinterpret_cast<const QChar*>(at), size);
    }
    void get(QStringList& list) {
        quint32 count = 0;
        get(count);
        if (count > size_t(end_ - p_) / sizeof(qint32)) return fail();
        list.clear();
        list.reserve(count);
        for (quint32 i = 0; i < count && ok_; ++i) get(list.emplace_back());
    }
    void get(Pen& pen) {
        quint8 style = 0;
        get(pen.color);
        get(pen.width);
        get(style);
        pen.style = LineStyle(style);
    }
    void get(QByteArray& bytes) {
        quint32 size = 0;
        get(size);
        if (const char* at = take(size)) bytes = QByteArray(at, size);
    }

private:
    const char* take(size_t n) {
        if (!ok_ || size_t(end_ - p_) < n) {
            fail();
            return nullptr;
        }
        const char* at = p_;
        p_ += n;
        return at;
    }
    void fail() {
        ok_ = false;
        p_ = end_;
    }
    const char* p_;
    const char* end_;
    bool ok_ = true;
};

// Images go as their pixels in their own format, so they come back exactly as they were.
QByteArray imageBytes(const QImage& image) {
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s << qint32(image.format());
    if (image.isNull()) return bytes;
    s << qint32(image.width()) << qint32(image.height()) << qint32(image.dotsPerMeterX()) << qint32(image.dotsPerMeterY())
      << image.colorTable();
    s.writeRawData(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes()));
    return bytes;
}
QImage imageOf(const QByteArray& bytes, bool& ok) {
    QDataStream s(bytes);
    qint32 format = 0, w = 0, h = 0, dpmX = 0, dpmY = 0;
    s >> format;
    if (format == QImage::Format_Invalid) return QImage();
    QList<QRgb> colors;
    s >> w >> h >> dpmX >> dpmY >> colors;
    if (s.status() != QDataStream::Ok || w <= 0 || h <= 0 || format <= 0 || format >= QImage::NImageFormats) {
        ok = false;
        return QImage();
    }
    QImage image(w, h, QImage::Format(format));
    image.setDotsPerMeterX(dpmX);
    image.setDotsPerMeterY(dpmY);
    if (!colors.isEmpty()) image.setColorTable(colors);
    if (s.readRawData(reinterpret_cast<char*>(image.bits()), int(image.sizeInBytes())) != image.sizeInBytes()) ok = false;
    return image;
}

struct ItemWriter {
    ByteWriter w;
    void operator()(const TextItem& t) const {
        const quint8 flags = quint8(t.font.bold) | quint8(t.font.italic) << 1 | quint8(t.font.underline) << 2 | quint8(t.font.strikeOut) << 3
                            | quint8(t.clip) << 4 | quint8(t.turn != 0) << 5;
        w.put(quint8(TextTag));
        w.put(t.rect);
        w.put(t.lines);
        w.put(t.font.family);
        w.put(qint32(t.font.pixelSize));
        w.put(flags);
        w.put(t.color);
        w.put(quint8(t.hAlign));
        w.put(quint8(t.vAlign));
        w.put(t.lineHeight);
        w.put(t.gapX);
        w.put(t.gapY);
        w.put(qint16(t.rotation));
        if (t.turn != 0) {
            w.put(qint16(t.turn));
            w.put(t.turnBox);
        }
    }
    void operator()(const FrameItem& f) const {
        const quint8 sides = quint8(f.left) | quint8(f.top) << 1 | quint8(f.right) << 2 | quint8(f.bottom) << 3;
        w.put(quint8(FrameTag));
        w.put(f.rect);
        w.put(sides);
        for (const Pen* pen : {&f.leftPen, &f.topPen, &f.rightPen, &f.bottomPen}) w.put(*pen);
    }
    void operator()(const FillItem& f) const {
        w.put(quint8(FillTag));
        w.put(f.rect);
        w.put(f.color);
    }
    void operator()(const LineItem& l) const {
        w.put(quint8(LineTag));
        w.put(l.from);
        w.put(l.to);
        w.put(l.pen);
    }
    void operator()(const ShapeItem& sh) const {
        w.put(quint8(ShapeTag));
        w.put(sh.rect);
        w.put(quint8(sh.shape));
        w.put(sh.pen);
        w.put(sh.fill);
        w.put(sh.curve);
    }
    void operator()(const PictureItem& p) const {
        w.put(quint8(PictureTag));
        w.put(p.rect);
        w.put(quint8(p.fit));
        w.put(imageBytes(p.image));
    }
    void operator()(const BarsItem& b) const {
        w.put(quint8(BarsTag));
        w.put(b.rect);
        w.put(b.color);
        w.put(quint32(b.bars.size()));
        for (const QRectF& bar : b.bars) w.put(bar);
    }
};

// A text item; `family` is the font family of the text item before, shared when this one
// names the same (a page's texts come in a handful of fonts).
TextItem readText(ByteReader& r, QString& family) {
    TextItem t;
    qint32 pixelSize = 0;
    quint8 flags = 0, h = 0, v = 0;
    qint16 rotation = 0;
    r.get(t.rect);
    r.get(t.lines);
    QString name;
    r.get(name);
    if (name != family || name.isNull() != family.isNull()) family = name;
    t.font.family = family;
    r.get(pixelSize);
    r.get(flags);
    r.get(t.color);
    r.get(h);
    r.get(v);
    r.get(t.lineHeight);
    r.get(t.gapX);
    r.get(t.gapY);
    r.get(rotation);
    if (flags & 32) {
        qint16 turn = 0;
        r.get(turn);
        r.get(t.turnBox);
        t.turn = turn;
    }
    t.font.pixelSize = pixelSize;
    t.font.bold = flags & 1;
    t.font.italic = flags & 2;
    t.font.underline = flags & 4;
    t.font.strikeOut = flags & 8;
    t.clip = flags & 16;
    t.hAlign = HAlign(h);
    t.vAlign = VAlign(v);
    t.rotation = rotation;
    return t;
}

// One item (`family` as readText takes it).
PageItem readItem(ByteReader& r, QString& family) {
    quint8 tag = 0;
    r.get(tag);
    switch (tag) {
    case TextTag: return readText(r, family);
    case FrameTag: {
        FrameItem f;
        quint8 sides = 0;
        r.get(f.rect);
        r.get(sides);
        for (Pen* pen : {&f.leftPen, &f.topPen, &f.rightPen, &f.bottomPen}) r.get(*pen);
        f.left = sides & 1;
        f.top = sides & 2;
        f.right = sides & 4;
        f.bottom = sides & 8;
        return f;
    }
    case FillTag: {
        FillItem f;
        r.get(f.rect);
        r.get(f.color);
        return f;
    }
    case LineTag: {
        LineItem l;
        r.get(l.from);
        r.get(l.to);
        r.get(l.pen);
        return l;
    }
    case ShapeTag: {
        ShapeItem sh;
        quint8 kind = 0;
        r.get(sh.rect);
        r.get(kind);
        r.get(sh.pen);
        r.get(sh.fill);
        r.get(sh.curve);
        sh.shape = ShapeKind(kind);
        return sh;
    }
    case PictureTag: {
        PictureItem p;
        quint8 fit = 0;
        QByteArray image;
        r.get(p.rect);
        r.get(fit);
        r.get(image);
        p.fit = PictureFit(fit);
        bool ok = true;
        if (r.ok()) p.image = imageOf(image, ok);
        if (!ok) throw EInOutError(QStringLiteral("The page cache file holds a page it cannot read"));
        return p;
    }
    case BarsTag: {
        BarsItem b;
        quint32 count = 0;
        r.get(b.rect);
        r.get(b.color);
        r.get(count);
        if (count > 1u << 24) throw EInOutError(QStringLiteral("The page cache file holds a page it cannot read"));
        b.bars.resize(count);
        for (QRectF& bar : b.bars) r.get(bar);
        return b;
    }
    }
    throw EInOutError(QStringLiteral("The page cache file holds an item it does not know"));
}

std::string encodeItems(const std::vector<PageItem>& items) {
    std::string bytes;
    // Room for a page of short texts at once, grown as needed.
    bytes.reserve(items.size() * 128 + 16);
    const ByteWriter w{bytes};
    w.put(quint32(items.size()));
    const ItemWriter write{w};
    for (const PageItem& item : items) std::visit(write, item);
    return bytes;
}

std::vector<PageItem> decodeItems(const QByteArray& bytes) {
    ByteReader r(bytes);
    quint32 count = 0;
    r.get(count);
    std::vector<PageItem> items;
    if (!r.ok() || count > quint32(bytes.size())) throw EInOutError(QStringLiteral("The page cache file holds a page it cannot read"));
    items.reserve(count);
    QString family;
    for (quint32 i = 0; i < count && r.ok(); ++i) items.push_back(readItem(r, family));
    if (!r.ok() || !r.atEnd()) throw EInOutError(QStringLiteral("The page cache file holds a page it cannot read"));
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
    // Every page written out (PDF, exports, printing) is read here: a point of the run's budget,
    // and the first reading of a page adds to what the run may do as a page made does.
    RunBudget::pageWritten(this, i);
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
    const std::string bytes = encodeItems(pages_[i].items);
    const qint64 at = file_->append(bytes);
    if (cached_.empty()) cached_.resize(pages_.size());
    cached_[i] = Where{at, qint64(bytes.size())};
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
