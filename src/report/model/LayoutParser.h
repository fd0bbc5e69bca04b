// Reads layout XML into components, keeping every byte so that writing gives the input back.
#pragma once
#include "Component.h"
#include <memory>

namespace rpt {

class LayoutParser {
public:
    struct Result {
        std::unique_ptr<Component> root;
        QByteArray prolog;   // everything before the root element
        QByteArray epilog;   // everything after it
    };
    // Raises EXmlError ("Layout XML, line N: ...") on malformed input.
    static Result parse(const QByteArray& bytes);
    // A new empty element.
    static std::unique_ptr<Component> create(const QString& className);
    // Parses one start tag's attribute list (text after the name, up to but not including ">").
    static std::vector<RawAttribute> attributes(const QByteArray& text);
};

}  // namespace rpt
