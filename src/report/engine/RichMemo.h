// Rich-text views (RTF kept in the layout or in a field) and memos with HTML tags: the text their
// memo template expands, and their layout into styled text items inside the view's box.
#pragma once
#include "ViewItems.h"
#include "pages/RichText.h"
#include <memory>

namespace rpt {

class RichMemo {
public:
    // Nothing for a plain memo. A rich-text view bound to a field reads the RTF from the field;
    // one without stored RTF shows nothing.
    static std::unique_ptr<RichMemo> of(const View& view, const ViewStyle& style);

    // The text the view's memo template expands. For RTF kept in the layout it is the text of the
    // document's runs, each ended by kRunEnd, so that [...] expressions in the runs are expanded
    // (and their aggregates added up) as in any memo; a bound view gives its field.
    QString templateText() const { return templateText_; }
    // The expanded text laid out in width (the view's gaps are taken off here); style, when
    // given, is the view's style for this print (a highlight's font for text of the memo's own).
    RichLayout layout(const QString& expanded, double width, const ViewStyle* style = nullptr) const;
    // The height the laid-out text needs in the view, gaps included.
    double height(const RichLayout& layout) const { return layout.height + 2 * style_.gapY; }
    // The expanded text as a script reads it back.
    QString shownText(const QString& expanded) const;

    static constexpr char16_t kRunEnd = u'\u0001';

private:
    enum class Source { StoredRtf, FieldRtf, Html };
    Source source_ = Source::Html;
    ViewStyle style_;
    RichDocument stored_;   // RTF kept in the layout, runs holding the template text
    QString templateText_;
    RichDocument document(const QString& expanded, const ViewStyle& style) const;
};

// Where laid-out rich text may be cut across, from the top of its text area: the tops of its
// lines, table rows and pictures that nothing above them reaches below, in order (the top of the
// first left out).
std::vector<double> richCuts(const RichLayout& layout);
// The part of the layout between two of its cuts (to: its end when past it), moved up to start
// at the top; its height is to - from.
RichLayout richSlice(const RichLayout& layout, double from, double to);

// A rich memo's fill, its text items (aligned in the box as the view asks) and its frame.
void addRichMemoItems(const ViewStyle& style, const QRectF& rect, const RichLayout& layout, std::vector<PageItem>& out);

}  // namespace rpt
