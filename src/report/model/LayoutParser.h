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
    struct Result {
        std::unique_ptr<Component> root;
        QByteArray prolog;   // everything before the root element
        QByteArray epilog;   // everything after it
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
