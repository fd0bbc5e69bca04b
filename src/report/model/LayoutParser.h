// Reads layout XML into components, keeping every byte so that writing gives the input back.
#pragma once
#include "Component.h"
#include <memory>

namespace rpt {

class LayoutParser {
public:
    // The elements one layout may hold: real layouts hold some thousands; one of hundreds of
    // thousands (a run's memory in its objects alone) is refused while it is read.
    static constexpr qsizetype kMaxElements = 50'000;
    // The levels elements may nest: real layouts nest some ten (report, page, band, object,
    // its properties); every walk over the objects recurses as deep as they nest.
    static constexpr int kMaxNesting = 256;
    // What follows the root element, as read. A long one is held as the whole text (shared
    // with it, not copied) and where it begins: megabytes of comments after the report take no
    // memory of their own. A short one is copied, so that a layout does not keep its file.
    struct Tail {
        QByteArray text;
        qsizetype at = 0;
        QByteArrayView view() const { return QByteArrayView(text).sliced(at); }
    };
    static constexpr qsizetype kCopiedTail = 64 * 1024;
    struct Result {
        std::unique_ptr<Component> root;
        QByteArray prolog;   // everything before the root element
        Tail epilog;         // everything after it
    };
    // Raises EXmlError ("Layout XML, line N: ...") on malformed input or elements nested deeper
    // than kMaxNesting (naming the element that holds them), ERunBudget when it holds
    // more than kMaxElements elements or its objects take more memory than the run has left,
    // ERunStopped on a stop request.
    static Result parse(const QByteArray& bytes);
    // A new empty element.
    static std::unique_ptr<Component> create(const QString& className);
    // Parses one start tag's attribute list (text after the name, up to but not including ">").
    static std::vector<RawAttribute> attributes(const QByteArray& text);
};

}  // namespace rpt
