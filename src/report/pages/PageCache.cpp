// The page list: pages in memory up to a bound, the rest in an unnamed cache file, and the
// compact binary form a page's items take there.
#include "budget/RunBudget.h"
#include "PreparedPages.h"
#include "RtlExceptions.h"
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <type_traits>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace rpt {

// One cache file shared by a page list and its copies. It is opened without a name where the
// file system allows it, else created and unlinked at once: the open descriptor is the only way
// to it, and the file goes when the descriptor is closed or the process ends.
//
// Pictures are kept apart from the pages, once for each content: a page's picture item refers
// to its stored copy, so a logo or a gradient printed on every row of a long list takes its
// bytes once. The file's growth counts against the run's budget (RunBudget::pageFile), and a
// file system running short of room ends the run before it is full.
class PageCacheFile {
public:
    // Where a stored picture lies in the file.
    struct Stored {
        qint64 offset = -1;   // -1: a null image
        qint64 length = 0;
    };

    PageCacheFile() : folder_(QDir::tempPath()) {
        // The temp folder as Qt resolves it: empty when TMPDIR names a folder that is not there.
        if (folder_.isEmpty())
            throw EInOutError(QStringLiteral("Cannot create the page cache file: the temp folder \"%1\" does not exist")
                                  .arg(qEnvironmentVariable("TMPDIR")));
        const QByteArray dir = QFile::encodeName(folder_);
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
                                  .arg(folder_, QString::fromLocal8Bit(std::strerror(errno))));
    }
    ~PageCacheFile() { ::close(fd_); }
    PageCacheFile(const PageCacheFile&) = delete;
    PageCacheFile& operator=(const PageCacheFile&) = delete;

    qint64 size() const { return size_; }

    // Appends the bytes; returns where they start.
    qint64 append(const char* data, qint64 length) {
        const qint64 at = size_;
        RunBudget::pageFile(size_ + length, folder_);
        if (size_ + length > nextRoomCheck_) checkRoom(length);
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::pwrite(fd_, data + done, size_t(length - done), off_t(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                throw EInOutError(QStringLiteral("Cannot write the page cache file in %1: %2")
                                      .arg(folder_, QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC))));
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
                throw EInOutError(QStringLiteral("Cannot read the page cache file in %1: %2")
                                      .arg(folder_, n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("it ends early")));
            done += n;
        }
        return bytes;
    }

    // The picture's stored copy, written the first time its content is seen.
    Stored store(const QImage& image);
    // The stored picture; the same stored copy gives the same image (shared pixels) while it is
    // among the pictures read back last, so that a PDF holds it once.
    QImage picture(const Stored& at) const;

private:
    // Room the file system keeps free: the run ends before it writes into it.
    static constexpr qint64 kKeepFree = 256LL * 1024 * 1024;
    // The file system's room is looked at each time the file has grown by this much.
    static constexpr qint64 kRoomCheckBytes = 64LL * 1024 * 1024;
    // Pictures read back that stay decoded: this many at most, and this many bytes.
    static constexpr size_t kReadPictures = 32;
    static constexpr qint64 kReadPictureBytes = 64LL * 1024 * 1024;

    void checkRoom(qint64 length) {
        nextRoomCheck_ = size_ + length + kRoomCheckBytes;
        struct statvfs fs {};
        if (::fstatvfs(fd_, &fs) != 0) return;
        const qint64 room = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        if (room - kRoomCheckBytes - length < kKeepFree)
            throw EInOutError(QStringLiteral("Cannot write the page cache file in %1: it holds %2 MB and the disk has only %3 MB "
                                             "left, of which %4 MB are kept free")
                                  .arg(folder_).arg(size_ >> 20).arg(room >> 20).arg(kKeepFree >> 20));
    }

    QString folder_;
    int fd_ = -1;
    qint64 size_ = 0;
    qint64 nextRoomCheck_ = 0;
    // Pictures stored: by the image's cache key (the same shared image printed again), and by
    // a digest of their content (the same pixels made again).
    std::unordered_map<qint64, Stored> byKey_;
    std::map<QByteArray, Stored> byContent_;
    mutable std::deque<std::pair<qint64, QImage>> read_;   // by offset, oldest first
    mutable qint64 readBytes_ = 0;
};

namespace {

// ---- the binary form of a page's items ----
//
// The file lives only as long as the process that wrote it, so values go as their bytes in
// memory, appended and read back with a copy each rather than through a stream. Texts, most of
// a page, go short: Latin-1 strings a byte a character, a text's look once per page, and of its
// box only what differs from the text before.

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
    // A null string keeps apart from an empty one (-1); any other goes as its length times two,
    // plus one where every character is Latin-1 and takes a byte.
    void put(const QString& text) const {
        if (text.isNull()) return put(qint32(-1));
        const qsizetype n = text.size();
        const QChar* c = text.constData();
        bool latin1 = true;
        for (qsizetype i = 0; i < n && latin1; ++i) latin1 = c[i].unicode() < 0x100;
        put(qint32(n * 2 + (latin1 ? 1 : 0)));
        if (!latin1) return void(b.append(reinterpret_cast<const char*>(c), size_t(n) * sizeof(QChar)));
        const size_t at = b.size();
        b.resize(at + size_t(n));
        for (qsizetype i = 0; i < n; ++i) b[at + size_t(i)] = char(c[i].unicode());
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
        qint32 header = 0;
        get(header);
        if (header < 0) {
            text = QString();
            return;
        }
        const qint32 size = header / 2;
        if (header & 1) {
            if (const char* at = take(size_t(size))) text = QString::fromLatin1(at, size);
        } else if (const char* at = take(size_t(size) * sizeof(QChar))) {
            text = QString(reinterpret_cast<const QChar*>(at), size);
        }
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

// A page's texts come in a handful of looks (font, colour, alignment, spacing): each look goes
// once per page, and a text names the one it has by its place in that list.
constexpr quint16 kNewLook = 0xFFFF;
constexpr size_t kMostLooks = 4096;   // later new looks go with their text each time

bool sameLook(const TextItem& a, const TextItem& b) {
    return a.font == b.font && a.font.family.isNull() == b.font.family.isNull() && a.color == b.color && a.hAlign == b.hAlign && a.vAlign == b.vAlign && a.lineHeight == b.lineHeight
           && a.gapX == b.gapX && a.gapY == b.gapY && a.rotation == b.rotation && a.clip == b.clip;
}

// The looks written so far on the page, and the one used last; the box of the text before
// (the texts of a row share their top and height: a text's box gives only what differs).
struct WrittenLooks {
    std::vector<const TextItem*> list;
    size_t last = 0;
    QRectF box;
    quint16 find(const TextItem& t) {
        if (last < list.size() && sameLook(*list[last], t)) return quint16(last);
        for (size_t i = list.size(); i-- > 0;)
            if (sameLook(*list[i], t)) return quint16(last = i);
        return kNewLook;
    }
};

struct ItemWriter {
    ByteWriter w;
    PageCacheFile& file;
    WrittenLooks& looks;
    void operator()(const TextItem& t) const {
        w.put(quint8(TextTag));
        const double now[4] = {t.rect.x(), t.rect.y(), t.rect.width(), t.rect.height()};
        const double before[4] = {looks.box.x(), looks.box.y(), looks.box.width(), looks.box.height()};
        quint8 same = 0;
        for (int i = 0; i < 4; ++i) same |= quint8(std::memcmp(&now[i], &before[i], sizeof(double)) == 0) << i;
        w.put(same);
        for (int i = 0; i < 4; ++i)
            if (!(same & 1 << i)) w.put(now[i]);
        looks.box = t.rect;
        w.put(t.lines);
        const quint16 look = looks.find(t);
        w.put(look);
        if (look == kNewLook) {
            const quint8 flags = quint8(t.font.bold) | quint8(t.font.italic) << 1 | quint8(t.font.underline) << 2
                                | quint8(t.font.strikeOut) << 3 | quint8(t.clip) << 4;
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
            if (looks.list.size() < kMostLooks) looks.list.push_back(&t);
        }
        w.put(qint16(t.turn));
        if (t.turn != 0) w.put(t.turnBox);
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
        w.put(quint8(quint8(p.fit) | quint8(p.back) << 7));
        const PageCacheFile::Stored stored = file.store(p.image);
        w.put(stored.offset);
        w.put(stored.length);
    }
    void operator()(const BarsItem& b) const {
        w.put(quint8(BarsTag));
        w.put(b.rect);
        w.put(b.color);
        w.put(quint32(b.bars.size()));
        for (const QRectF& bar : b.bars) w.put(bar);
    }
};

// A text item; looks holds the looks read so far on the page, box the box of the text before.
TextItem readText(ByteReader& r, std::vector<TextItem>& looks, QRectF& box) {
    quint8 same = 0;
    r.get(same);
    double v[4] = {box.x(), box.y(), box.width(), box.height()};
    for (int i = 0; i < 4; ++i)
        if (!(same & 1 << i)) r.get(v[i]);
    const QRectF rect(v[0], v[1], v[2], v[3]);
    box = rect;
    QStringList lines;
    quint16 look = 0;
    r.get(lines);
    r.get(look);
    TextItem t;
    if (look != kNewLook) {
        if (look >= looks.size()) throw EInOutError(QStringLiteral("The page cache file holds a page it cannot read"));
        t = looks[look];
    } else {
        qint32 pixelSize = 0;
        quint8 flags = 0, h = 0, v = 0;
        qint16 rotation = 0;
        r.get(t.font.family);
        r.get(pixelSize);
        r.get(flags);
        r.get(t.color);
        r.get(h);
        r.get(v);
        r.get(t.lineHeight);
        r.get(t.gapX);
        r.get(t.gapY);
        r.get(rotation);
        t.font.pixelSize = pixelSize;
        t.font.bold = flags & 1;
        t.font.italic = flags & 2;
        t.font.underline = flags & 4;
        t.font.strikeOut = flags & 8;
        t.clip = flags & 16;
        t.hAlign = HAlign(h);
        t.vAlign = VAlign(v);
        t.rotation = rotation;
        if (looks.size() < kMostLooks) looks.push_back(t);
    }
    qint16 turn = 0;
    r.get(turn);
    if (turn != 0) r.get(t.turnBox);
    t.turn = turn;
    t.rect = rect;
    t.lines = std::move(lines);
    return t;
}

// One item (looks and box as readText takes them; pictures from file).
PageItem readItem(ByteReader& r, std::vector<TextItem>& looks, QRectF& box, const PageCacheFile& file) {
    quint8 tag = 0;
    r.get(tag);
    switch (tag) {
    case TextTag: return readText(r, looks, box);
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
        PageCacheFile::Stored stored;
        r.get(p.rect);
        r.get(fit);
        r.get(stored.offset);
        r.get(stored.length);
        p.fit = PictureFit(fit & 0x7F);
        p.back = fit & 0x80;
        if (r.ok()) p.image = file.picture(stored);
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

std::string encodeItems(const std::vector<PageItem>& items, PageCacheFile& file) {
    std::string bytes;
    // Room for a page of short texts at once, grown as needed.
    bytes.reserve(items.size() * 128 + 16);
    const ByteWriter w{bytes};
    w.put(quint32(items.size()));
    WrittenLooks looks;
    const ItemWriter write{w, file, looks};
    for (const PageItem& item : items) std::visit(write, item);
    return bytes;
}

std::vector<PageItem> decodeItems(const QByteArray& bytes, const PageCacheFile& file) {
    ByteReader r(bytes);
    quint32 count = 0;
    r.get(count);
    std::vector<PageItem> items;
    if (!r.ok() || count > quint32(bytes.size())) throw EInOutError(QStringLiteral("The page cache file holds a page it cannot read"));
    items.reserve(count);
    std::vector<TextItem> looks;
    QRectF box;
    for (quint32 i = 0; i < count && r.ok(); ++i) items.push_back(readItem(r, looks, box, file));
    if (!r.ok() || !r.atEnd()) throw EInOutError(QStringLiteral("The page cache file holds a page it cannot read"));
    return items;
}

}  // namespace

// ---- pictures in the file ----

PageCacheFile::Stored PageCacheFile::store(const QImage& image) {
    if (image.isNull()) return Stored{};
    if (const auto known = byKey_.find(image.cacheKey()); known != byKey_.end()) return known->second;
    const QByteArray bytes = imageBytes(image);
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256);
    auto stored = byContent_.find(digest);
    if (stored == byContent_.end()) stored = byContent_.emplace(digest, Stored{append(bytes.constData(), bytes.size()), bytes.size()}).first;
    byKey_.emplace(image.cacheKey(), stored->second);
    return stored->second;
}

QImage PageCacheFile::picture(const Stored& at) const {
    if (at.offset < 0) return QImage();
    if (at.length <= 0 || at.offset > size_ - at.length) throw EInOutError(QStringLiteral("The page cache file holds a page it cannot read"));
    for (const auto& [offset, image] : read_)
        if (offset == at.offset) return image;
    bool ok = true;
    QImage image = imageOf(read(at.offset, at.length), ok);
    if (!ok || image.isNull()) throw EInOutError(QStringLiteral("The page cache file holds a page it cannot read"));
    while (!read_.empty() && (read_.size() >= kReadPictures || readBytes_ + image.sizeInBytes() > kReadPictureBytes)) {
        readBytes_ -= read_.front().second.sizeInBytes();
        read_.pop_front();
    }
    readBytes_ += image.sizeInBytes();
    read_.emplace_back(at.offset, image);
    return image;
}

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
    page.items = decodeItems(file_->read(cached_[i].offset, cached_[i].length), *file_);
    ++fileReads_;
    if (readBack_.size() >= kReadBackPages) readBack_.pop_front();
    readBack_.emplace_back(i, std::move(page));
    return readBack_.back().second;
}

PreparedPage& PageList::operator[](size_t i) {
    if (!inMemory(i)) {
        pages_[i].items = decodeItems(file_->read(cached_[i].offset, cached_[i].length), *file_);
        ++fileReads_;
        cached_[i] = Where{};
        dropReadBack();
    }
    return pages_[i];
}

void PageList::dropReadBack() const { readBack_.clear(); }

qint64 PageList::fileBytes() const { return file_ ? file_->size() : 0; }

void PageList::spill(size_t i) {
    if (!inMemory(i)) return;
    if (!file_) file_ = std::make_shared<PageCacheFile>();
    const std::string bytes = encodeItems(pages_[i].items, *file_);
    const qint64 at = file_->append(bytes.data(), qint64(bytes.size()));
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
