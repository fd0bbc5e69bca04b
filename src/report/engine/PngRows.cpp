// PNG pictures decoded with libpng row by row. libpng reports an error by a long jump to the
// point its caller set; the functions that set it hold no object with a destructor, and the
// budget's polls (which raise C++ errors) run between libpng's calls, never inside them.
#include "PngRows.h"
#include "budget/RunBudget.h"

#include <csetjmp>
#include <cstring>
#include <exception>
#include <png.h>

namespace rpt {

namespace {

struct PngSource {
    const unsigned char* data;
    size_t size;
    size_t at;
};

void readBytes(png_structp png, png_bytep out, size_t n) {
    auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > s->size - s->at) png_error(png, "the picture's data ends early");
    memcpy(out, s->data + s->at, n);
    s->at += n;
}

void ignoreWarning(png_structp, png_const_charp) {}

struct PngShape {
    png_uint_32 width = 0, height = 0;
    int passes = 1;
    bool alpha = false;
    bool grey = false;
    int dotsPerMeter = 0;
};

// The header read and the transforms to 8-bit BGRA (or grey) set; false when libpng cannot read it.
bool readHeader(png_structp png, png_infop info, PngShape* shape) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    const int colour = png_get_color_type(png, info);
    const bool transparent = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    shape->grey = !(colour & PNG_COLOR_MASK_COLOR) && !transparent;
    shape->alpha = transparent;
    png_set_expand(png);
    png_set_scale_16(png);
    if (!shape->grey) {
        png_set_gray_to_rgb(png);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        png_set_bgr(png);
        if (!transparent) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
#else
        if (transparent) png_set_swap_alpha(png);
        else png_set_filler(png, 0xff, PNG_FILLER_BEFORE);
#endif
    }
    shape->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    shape->width = png_get_image_width(png, info);
    shape->height = png_get_image_height(png, info);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER && x == y && x < 1'000'000) shape->dotsPerMeter = int(x);
    return png_get_rowbytes(png, info) == size_t(shape->width) * (shape->grey ? 1 : 4);
}

// A poll of the run's budget, its error kept for the caller: it must not pass through libpng.
bool polled(std::exception_ptr* failure) noexcept {
    try {
        RunBudget::poll();
        return true;
    } catch (...) {
        *failure = std::current_exception();
        return false;
    }
}

// Every row of every pass into the image's lines, a poll before each; false on libpng's error
// or the poll's.
bool readRows(png_structp png, unsigned char* first, qsizetype perLine, png_uint_32 height, int passes, std::exception_ptr* failure) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            if (!polled(failure)) return false;
            png_read_row(png, first + qsizetype(y) * perLine, nullptr);
        }
    return true;
}

}  // namespace

bool isPng(const QByteArray& bytes) {
    return bytes.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.constData()), 0, 8) == 0;
}

QImage decodePngInRows(const QByteArray& bytes) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    struct Free {
        png_structp* png;
        png_infop* info;
        ~Free() { png_destroy_read_struct(png, info, nullptr); }
    } freed{&png, &info};
    if (!info) return QImage();
    PngSource source{reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()), 0};
    png_set_read_fn(png, &source, readBytes);
    PngShape shape;
    if (!readHeader(png, info, &shape) || shape.width == 0 || shape.height == 0) return QImage();
    QImage image(int(shape.width), int(shape.height),
                 shape.grey ? QImage::Format_Grayscale8 : shape.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) return image;
    std::exception_ptr failure;
    const bool read = readRows(png, image.bits(), image.bytesPerLine(), shape.height, shape.passes, &failure);
    if (failure) std::rethrow_exception(failure);
    if (!read) return QImage();
    if (shape.dotsPerMeter > 0) {
        image.setDotsPerMeterX(shape.dotsPerMeter);
        image.setDotsPerMeterY(shape.dotsPerMeter);
    }
    return image;
}

}  // namespace rpt
