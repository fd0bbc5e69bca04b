// Bands of the run: memos expanded, a band stretched and placed (in columns for data bands that
// print across), and each view drawn as page items.
#include "ReportEngineRun.h"
#include "GradientView.h"
#include "RtlExceptions.h"
#include <QScopeGuard>
#include "pages/TextLayout.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace rpt {

// ---- bands ----

// The memo's lines, or its styled runs when it is rich.
void ReportEngine::Run::layoutText(const ViewNode& v, Laid& l) {
    // An AutoWidth memo takes the width of its text, also from none.
    if (!v.rich && v.autoWidth && styleOf(l).rotation == 0) l.width = memoAutoWidth(styleOf(l), l.text);
    const double width = l.width >= 0 ? l.width : v.st->width;
    // A text without width shows nothing: no lines, nothing to stretch to.
    if (width <= 0) return;
    if (v.rich) {
        l.rich = std::make_shared<const RichLayout>(v.rich->layout(l.text, styleOf(l).across(width, l.height), l.style.get()));
        v.st->shown = v.rich->shownText(l.text);
    } else {
        l.lines = memoLines(styleOf(l), l.text, width, l.height, &l.marks);
    }
}

double ReportEngine::Run::textHeight(const ViewNode& v, const Laid& l) {
    return l.rich ? v.rich->height(*l.rich) : memoTextHeight(l.style ? *l.style : v.style, int(l.lines.size()));
}

bool ReportEngine::Run::applyHighlights(const ViewNode& v, Laid& l, const Value& value) {
    std::shared_ptr<ViewStyle> style;
    memoValue_ = &value;
    struct Reset {
        const Value*& value;
        ~Reset() { value = nullptr; }
    } reset{memoValue_};
    for (const ViewNode::Highlight& h : v.highlights) {
        Value holds;
        try {
            holds = evaluate(*h.condition, *this);
        } catch (const Exception& ex) {
            throw StopPreparation{QStringLiteral("%1: highlight condition \"%2\": %3").arg(v.view.name(), h.look.condition, ex.Message())};
        }
        if (!holds.toBool()) continue;
        if (!h.look.visible) {
            skip(v.view, QStringLiteral("hidden by its highlight \"%1\"").arg(h.look.condition), Unprinted::AsAsked);
            return false;
        }
        if (!style) style = std::make_shared<ViewStyle>(v.style);
        h.look.applyTo(*style);
    }
    l.style = std::move(style);
    return true;
}

QString ReportEngine::Run::expandMemo(const ViewNode& v, Value* last) {
    try {
        RunBudget::consult(RunBudget::Step::Object);
        if (v.st->textSet) {
            if (v.st->textIsData) return v.st->text;
            if (!v.scriptMemo || v.scriptMemoText != v.st->text) {
                v.scriptMemo = std::make_unique<MemoTemplate>(v.st->text, MemoOptions::fromView(v.view));
                v.scriptMemoText = v.st->text;
            }
            return v.scriptMemo->expand(*this, last);
        }
        return v.memo->expand(*this, last);
    } catch (const Exception& ex) {
        throw StopPreparation{QStringLiteral("%1: %2").arg(v.view.name(), ex.Message())};
    }
}

// Expands the band's memos, stretches it and places it on the page (a new column or page
// first when it does not fit), then its child band, on the same page when KeepChild is set.
void ReportEngine::Run::showBand(BandNode* b, bool mayBreak, bool holdCell) { placeBand(b, mayBreak, holdCell); }

// The keeps a data row or a group asks for when its band is placed (rowKeeps_), read after the
// band's OnBeforePrint, before anything of it is placed: where they start is where they would
// have started before the event.
void ReportEngine::Run::openRowKeeps(const BandNode* b) {
    RowKeeps& k = rowKeeps_;
    if (k.band != b || k.done) return;
    k.done = true;
    if (k.mayKeepFooter && b->keepFooter) {
        startKeep();
        k.footer = true;
    }
    if (k.mayKeepTogether && b->keepTogether) {
        startKeep();
        k.together = true;
    }
}

namespace {

// A memo text a script gives while the band prints holds for this print only: the texts as they
// stood are put back when the band is done.
class PrintTexts {
public:
    explicit PrintTexts(const BandNode& b) {
        if (b.hasEvents)
            for (const ViewNode& v : b.views) saved_.push_back(Saved{v.st, v.st->textSet, v.st->textIsData, v.st->text});
    }
    ~PrintTexts() {
        for (Saved& t : saved_) {
            t.st->textSet = t.set;
            t.st->textIsData = t.isData;
            t.st->text = std::move(t.text);
        }
    }
    PrintTexts(const PrintTexts&) = delete;
    PrintTexts& operator=(const PrintTexts&) = delete;

private:
    struct Saved {
        ObjectState* st;
        bool set, isData;
        QString text;
    };
    std::vector<Saved> saved_;
};

// How far left, right and up the part of the page above a cut-off band's foot reaches: past any
// paper, as the foot alone cuts.
constexpr double kFar = 1e6;

// A picture cut at foot: the rows (and, of a picture larger than its box, the columns) of its
// image that show above the foot, stretched over where they stood; cut (itemCut) where a part of
// an image pixel still reaches below the foot or out of its box.
void cropPicture(PictureItem& p, double foot) {
    const QRectF target = pictureTarget(p);
    QRectF shown = target.intersected(p.rect);
    shown.setBottom(qMin(shown.bottom(), foot));
    if (p.image.isNull() || shown.isEmpty()) {
        p.rect.setBottom(foot);
        p.image = QImage();
        return;
    }
    const double sx = p.image.width() / target.width(), sy = p.image.height() / target.height();
    const QRect part = QRectF((shown.left() - target.left()) * sx, (shown.top() - target.top()) * sy, shown.width() * sx, shown.height() * sy)
                           .toAlignedRect()
                           .intersected(p.image.rect());
    const QRectF before = p.rect;
    p.image = p.image.copy(part);
    p.rect = QRectF(target.left() + part.left() / sx, target.top() + part.top() / sy, part.width() / sx, part.height() / sy);
    p.fit = PictureFit::Stretch;
    if (p.rect.bottom() > foot + 0.01 || !before.contains(p.rect)) p.cut = QRectF(before.topLeft(), QPointF(before.right(), foot));
}

// What the items from first on draw below foot, where their band is cut off, is cut away: a
// picture keeps the part of its image above the foot, a bar code's bars, a fill, a frame, a line
// and a diagonal end at the foot; whatever may still reach below it (a shape, text, a turned
// piece, the width of a line) is cut to the page above the foot (itemCut), which the page
// renderer clips to. The file exports thus get pictures, lines and bars of the shown size.
void cutItemsAtFoot(std::vector<PageItem>& items, size_t first, double foot) {
    const QRectF above(-kFar, -kFar, 2 * kFar, foot + kFar);
    for (size_t i = first; i < items.size();) {
        PageItem& item = items[i];
        const QRectF r = itemRect(item);
        if (r.bottom() <= foot + 0.01) {
            ++i;
            continue;
        }
        if (r.top() >= foot - 0.01) {
            items.erase(items.begin() + qsizetype(i));
            continue;
        }
        ++i;
        const bool exact = std::visit([&](auto& it) {
            using T = std::decay_t<decltype(it)>;
            if constexpr (std::is_same_v<T, FillItem>) {
                if (it.turn != 0) return false;
                it.rect.setBottom(foot);
                return true;
            } else if constexpr (std::is_same_v<T, FrameItem>) {
                if (it.turn != 0) return false;
                it.rect.setBottom(foot);
                it.bottom = false;
                return false;   // its sides' pens
            } else if constexpr (std::is_same_v<T, BarsItem>) {
                std::erase_if(it.bars, [foot](const QRectF& bar) { return bar.top() >= foot; });
                for (QRectF& bar : it.bars) bar.setBottom(qMin(bar.bottom(), foot));
                it.rect.setBottom(foot);
                return true;
            } else if constexpr (std::is_same_v<T, LineItem>) {
                QPointF& low = it.from.y() > it.to.y() ? it.from : it.to;
                const QPointF high = &low == &it.from ? it.to : it.from;
                low = high + (low - high) * ((foot - high.y()) / (low.y() - high.y()));
                return false;   // its pen's width and ends
            } else if constexpr (std::is_same_v<T, ShapeItem>) {
                // A diagonal's part above the foot is the diagonal of the shorter box.
                if (it.shape == ShapeKind::Diagonal1 || it.shape == ShapeKind::Diagonal2) {
                    const double width = it.rect.width() * (foot - it.rect.top()) / it.rect.height();
                    // Diagonal1 runs up to the top right corner, Diagonal2 down from the top left one.
                    const double left = it.shape == ShapeKind::Diagonal1 ? it.rect.right() - width : it.rect.left();
                    it.rect = QRectF(left, it.rect.top(), width, foot - it.rect.top());
                }
                return false;   // its pen's width, the other shapes' lower part
            } else if constexpr (std::is_same_v<T, PictureItem>) {
                if (it.turn != 0) return false;
                cropPicture(it, foot);
                return true;
            } else {
                return false;
            }
        }, item);
        if (!exact && itemCut(item).isNull()) setItemCut(item, above);
    }
}

}  // namespace

void ReportEngine::Run::placeBand(BandNode* b, bool mayBreak, bool holdCell) {
    RunBudget::consult(RunBudget::Step::Band);
    // Child bands, bands a script shows and subreports nest in each other.
    if (stackRunsLow()) nestedTooDeeply(b->band.name());
    const PrintTexts texts(*b);
    fire(b->onBeforePrint, b->band);
    // What a script set in OnBeforePrint (or before) holds for this print already: the band's
    // print settings, keeps and child band.
    readBandEdits(b);
    openRowKeeps(b);
    // KeepChild: the band and its child band on the same page.
    const bool keepChild = mayBreak && b->child && b->keepChild;
    if (keepChild) startKeep();
    const auto endKeepChild = qScopeGuard([&] {
        if (keepChild) endKeep();
    });
    if (!b->st->visible) {
        hideBand(b, mayBreak);
        return;
    }
    if (b->columns == 1) b->boxWidth = b->st->width;
    if (!placesItems() && !b->stretched && !b->hasSubreport && !b->hasEvents && b->columns == 1 && !b->allowSplit) {
        countedObjects_ += qint64(b->views.size());
        breakBefore(b, b->st->height, mayBreak);
        if (mayBreak) noteLead(b);
        // One taller than its page ends at the foot, where the pass that prints cuts it off.
        pg_.y = cutsOff({}, b->st->height, mayBreak) ? bottomLimit() : pg_.y + b->st->height;
        if (b->child) showBand(b->child, mayBreak);
        return;
    }
    std::vector<Laid> laid;
    double height = layBand(b, laid);
    if (!b->onAfterCalcHeight.isEmpty()) height = afterCalcHeight(b, laid, height);
    putBand(b, laid, height, mayBreak);
    fire(b->onAfterPrint, b->band);
    // A child band a script named in OnAfterPrint follows this print.
    readBandEdits(b);
    // A band in columns: its child bands (and the row's details, when held) print in its cell.
    const bool inCell = b->columns > 1 && (b->child || holdCell);
    if (inCell) openCell(height);
    if (b->child) showBand(b->child, mayBreak);
    if (inCell && !holdCell) closeCell();
}

// A band a script hid prints nothing; its child band prints when it asks to
// (PrintChildIfInvisible).
void ReportEngine::Run::hideBand(BandNode* b, bool mayBreak) {
    // Objects left out count as steps as objects drawn do: a hidden band prints nothing to pay
    // for them.
    RunBudget::steps(qint64(b->views.size()), RunBudget::Step::Object);
    const QString reason = b->st->hiddenInLayout && !b->st->visible
                               ? QStringLiteral("its band %1 is hidden (Visible is False)").arg(b->band.name())
                               : QStringLiteral("its band %1 is hidden by the script").arg(b->band.name());
    for (const ViewNode& v : b->views) skip(v.view, reason, Unprinted::AsAsked);
    if (b->child && b->band.printChildIfInvisible()) showBand(b->child, mayBreak);
}

// The band's objects as they print on this row (their events run, memos expanded and laid out),
// stretched as the band asks; returns the band's height.
double ReportEngine::Run::layBand(BandNode* b, std::vector<Laid>& laid) {
    laid.reserve(b->views.size());
    BandLay s{b->stretched, b->st->height};
    const auto own = b->views.end() - std::ptrdiff_t(b->cells);
    for (auto v = b->views.begin(); v != own; ++v) layView(b, *v, 0, laid, s);
    if (b->cells > 0) layCells(b, laid, s);
    // What stands below a grown subreport or cross-tab moves down as its ShiftMode says, as below
    // a stretched memo; a band that does not stretch keeps at least its own height.
    if (s.stretched && s.anyStretch) s.height = stretchLaid(laid);
    else if (s.anyGrew) s.height = qMax(s.height, stretchLaid(laid));
    return s.height;
}

// One object of the band laid out for this print (shiftX right of where it stands: a cell of a
// vertical band's column), unless a script or a highlight hides it.
void ReportEngine::Run::layView(BandNode* b, ViewNode& v, double shiftX, std::vector<Laid>& laid, BandLay& s) {
    fire(v.onBeforePrint, v.view);
    if (!v.st->visible) {
        RunBudget::consult(RunBudget::Step::Object);
        skip(v.view, v.st->hiddenInLayout ? QStringLiteral("hidden (Visible is False)") : QStringLiteral("hidden by the script"), Unprinted::AsAsked);
        return;
    }
    if (v.styleEdits != v.st->attrEdits) {
        v.style = ViewStyle::of(v.view);
        placeNode(v);
        rebindView(v);
        v.styleEdits = v.st->attrEdits;
    }
    Laid l{&v, {}, {}, v.st->top, v.st->height};
    l.shiftX = shiftX;
    if (v.memo && v.kind != ViewKind::Barcode && v.kind != ViewKind::Barcode2D && !layMemo(v, l, s.stretched)) return;
    s.anyStretch = s.anyStretch || (s.stretched && v.stretches);
    if (v.kind == ViewKind::Subreport || v.cross) {
        // The subreport's bands or the cross-tab's table fill the object's area; the band grows to hold them.
        CrossPlaced placed{};
        SubTables tables;
        l.height = qMax(v.st->height, v.cross ? runCrossTab(v, l.inner, b, &placed) : runSubreport(v, l.inner, b, &tables));
        if (placed.table) l.cross = std::move(placed);
        if (!tables.tables.empty() && tables.flow) l.sub = std::move(tables);
        s.height = qMax(s.height, l.top + l.height);
        s.anyGrew = s.anyGrew || l.height > v.st->height + 0.01;
    }
    laid.push_back(std::move(l));
}

// A memo's text for this row (its OnAfterData run, its highlights applied) laid out, and the
// height it needs in a stretched band; false when the script or a highlight hides it.
bool ReportEngine::Run::layMemo(const ViewNode& v, Laid& l, bool stretched) {
    Value value;
    Value* last = v.highlights.empty() ? nullptr : &value;
    l.text = expandMemo(v, last);
    v.st->shown = l.text;
    if (!v.onAfterData.isEmpty()) {
        const bool wasSet = v.st->textSet;
        const QString before = wasSet ? v.st->text : QString();
        fire(v.onAfterData, v.view);
        // The memo's data is in by now: a text the handler gives is what prints, as written,
        // not an expression to expand again ("[<b>" + code + "]" prints its brackets). A
        // script's text it gives clears what the memo shows.
        const bool handlerSet = v.st->textSet && (!wasSet || v.st->text != before || (v.st->shown.isEmpty() && !l.text.isEmpty()));
        if (handlerSet) l.text = v.st->shown = v.st->text;
        if (!v.st->visible) {
            skip(v.view, QStringLiteral("hidden by the script"), Unprinted::AsAsked);
            return false;
        }
    }
    if (last && !applyHighlights(v, l, value)) return false;
    layoutText(v, l);
    if (stretched && v.stretches) {
        const double need = textHeight(v, l);
        l.height = v.stretchKeepsHeight ? qMax(need, v.st->height) : need;
    }
    if (v.flowTo) flowRest(v, l);
    return true;
}

// FlowTo: the lines the memo's box does not hold are left out of it, and the text they show
// becomes the text of the memo it names (empty when all of it fits), which prints it where it
// prints as it stands: it is this memo's data, already expanded, never run again as an
// expression of the other.
void ReportEngine::Run::flowRest(const ViewNode& v, Laid& l) {
    const ViewStyle& style = styleOf(l);
    const double extent = style.rotation == 90 || style.rotation == 270 ? (l.width >= 0 ? l.width : v.st->width) : l.height;
    const double lineHeight = textLineHeight(style.font, style.lineSpacing);
    const auto holds = qsizetype(std::floor((extent - 2 * style.gapY + 0.01) / lineHeight));
    QString rest;
    if (l.lines.size() > qMax<qsizetype>(0, holds)) {
        rest = textAfterLines(l.text, l.lines, qMax<qsizetype>(0, holds));
        l.lines.resize(qMax<qsizetype>(0, holds));
        if (!l.marks.isEmpty()) l.marks.resize(l.lines.size());
    }
    v.flowTo->textSet = true;
    v.flowTo->textIsData = true;
    v.flowTo->text = rest;
    v.flowTo->shown.clear();
}

// OnAfterCalcHeight: the handler reads the band's height and its objects' places and sizes as
// laid out (stretched) and may set others, which this print takes (the band's and the objects'
// own come back for the next): the objects it moves or sizes are placed so (a memo's text laid
// out again in its new size); of the others, those that reach down to the band's bottom
// (smMaxHeight, baClient) reach the new bottom, and those aligned to its bottom (baBottom) move
// down with it. An object the handler hides is left out.
double ReportEngine::Run::afterCalcHeight(BandNode* b, std::vector<Laid>& laid, double height) {
    struct Box {
        double left, top, width, height;
        bool operator==(const Box&) const = default;
    };
    std::vector<Box> own, given;
    own.reserve(laid.size());
    given.reserve(laid.size());
    for (const Laid& l : laid) {
        ObjectState& st = *l.view->st;
        own.push_back(Box{st.left, st.top, st.width, st.height});
        st.top = l.top;
        st.height = l.height;
        if (l.width >= 0) st.width = l.width;
        given.push_back(Box{st.left, st.top, st.width, st.height});
    }
    const double ownHeight = b->st->height;
    b->st->height = height;
    // What the handler set is read back and the objects' own geometry put back, also when it raises.
    std::vector<Box> asked;
    const auto readBack = [&] {
        asked.clear();
        for (size_t i = 0; i < laid.size(); ++i) {
            ObjectState& st = *laid[i].view->st;
            asked.push_back(Box{st.left, st.top, st.width, st.height});
            st.left = own[i].left;
            st.top = own[i].top;
            st.width = own[i].width;
            st.height = own[i].height;
        }
        b->st->height = ownHeight;
    };
    double bandAsked = height;
    try {
        fire(b->onAfterCalcHeight, b->band);
        bandAsked = b->st->height;
        readBack();
    } catch (...) {
        readBack();
        throw;
    }
    for (size_t i = 0; i < laid.size(); ++i) {
        Laid& l = laid[i];
        if (asked[i] == given[i]) {
            if (qAbs(bandAsked - height) < 0.01) continue;
            if (l.view->toBandBottom) l.height = qMax(0.0, bandAsked - l.top);
            else if (l.view->onBandBottom) l.top = qMax(l.top, bandAsked - l.height);
            continue;
        }
        l.shiftX = asked[i].left - own[i].left;
        l.top = asked[i].top;
        l.height = asked[i].height;
        if (asked[i].width != given[i].width) l.width = asked[i].width;
        const ViewKind kind = l.view->kind;
        const bool text = kind == ViewKind::Memo || kind == ViewKind::SysMemo || kind == ViewKind::RichText;
        if (text && (asked[i].width != given[i].width || asked[i].height != given[i].height)) layoutText(*l.view, l);
    }
    std::erase_if(laid, [&](const Laid& l) {
        if (l.view->st->visible) return false;
        skip(l.view->view, QStringLiteral("hidden by the script"), Unprinted::AsAsked);
        return true;
    });
    return qAbs(bandAsked - height) < 0.01 ? height : bandAsked;
}

// Places a laid-out band where it belongs (its column or page, a cell of a band printed across)
// and moves the page's position below it: its box (fill and frame) first, under its objects.
ReportEngine::Run::MirrorBand::MirrorBand(Run& r, const BandNode* b) : run(r) {
    run.pg_.mirrorWidth = run.pg_.geometry.mirrored && propertyFlag(b->band.component(), "AllowMirrorMode") ? b->boxWidth : 0;
}

void ReportEngine::Run::putBand(BandNode* b, std::vector<Laid>& laid, double height, bool mayBreak) {
    double cellX = 0;
    // AllowSplit: the band starts where it stands, what does not fit goes on over the next pages
    // (a cell of a band in columns beside the one before it, at the top of their row).
    const bool splits = b->allowSplit && mayBreak && pg_.current && inSubreport_ == 0;
    const bool flows = !splits && goesOnOver(laid, height);
    if (b->columns > 1) cellX = enterCell(b, splits || flows ? 0 : height, mayBreak);
    else breakBefore(b, splits || flows ? 0 : height, mayBreak);
    // A band going on over pages inside a keep that its first break would move: the keep moves
    // to the next page first, so that its cross-tabs are cut for where they start there. So does
    // a band whose first piece the rest of the page does not hold (it would not move on its own).
    if (flows && mayBreak && b->columns == 1
        && ((keepMovesOnBreak() && std::any_of(laid.begin(), laid.end(), [](const Laid& l) { return (l.cross || l.sub) && !l.inner.empty(); }))
            || (pg_.y > pg_.contentTop + 0.01 && topPieceOverflows(laid))))
        newColumnOrPage();
    // Its cross-tabs were cut for where the band stood when it was laid out.
    height = placeCrossTabsAgain(b, laid, height, flows);
    if (mayBreak) noteLead(b);
    const QPointF origin(bandLeft(b) + cellX, pg_.y);
    if (b->outline && mayBreak) addOutline(b, origin.y());
    if (splits && pg_.y + height > bottomLimit() + 0.01
        && std::all_of(laid.begin(), laid.end(), [](const Laid& l) { return l.inner.empty(); })) {
        pg_.y = splitBand(b, laid, origin, height, cellX);
        // A cell that goes on over the next columns or pages ends its row of cells there.
        if (b->columns > 1) pg_.cellRow.band = nullptr;
        for (const Laid& l : laid) fire(l.view->onAfterPrint, l.view->view);
        return;
    }
    if (!b->allowSplit && cutsOff(laid, height, mayBreak)) {
        const double kept = cutOff(b, laid, origin);
        for (const Laid& l : laid) fire(l.view->onAfterPrint, l.view->view);
        if (b->columns > 1) leaveCell(kept);
        else pg_.y += kept;
        return;
    }
    const size_t first = pg_.current ? pg_.current->items.size() : 0;
    size_t boxItems = 0;
    if (placesItems()) {
        boxItems = placeBox(b, QRectF(origin, QSizeF(b->boxWidth, height)));
        const MirrorBand mirror(*this, b);
        for (const Laid& l : laid) placeLaid(l, origin);
    } else {
        countedObjects_ += qint64(laid.size());
    }
    for (const Laid& l : laid) fire(l.view->onAfterPrint, l.view->view);
    const bool overflows = mayBreak && pg_.current && inSubreport_ == 0 && pg_.y + height > bottomLimit() + 0.01;
    if (b->columns > 1 && !(flows && overflows)) {
        leaveCell(height);
    } else if (overflows) {
        // A cell that goes on over the next columns or pages ends its row of cells there.
        pg_.y = flowOver(laid, origin, first, height, BandBox{b, boxItems});
        if (b->columns > 1) pg_.cellRow.band = nullptr;
    } else {
        pg_.y += height;
    }
}

// The band's entry in the report's outline, under the innermost one open, where it is placed. Only
// the final pass of the report's own pages makes them; bands printed on each page (page and
// column bands, headers printed again) add none.
void ReportEngine::Run::addOutline(const BandNode* b, double y) {
    if (counting_ || inSubreport_ > 0 || !pg_.current) return;
    QString text;
    try {
        text = evaluate(*b->outline, *this).toString();
    } catch (const StopPreparation&) {
        throw;
    } catch (const Exception& ex) {
        throw StopPreparation{QStringLiteral("%1: OutlineText: %2").arg(b->band.name(), ex.Message())};
    }
    report.outline.push_back(OutlineItem{text, int(report.pages.size()) - 1, y, outlineOpen_.empty() ? -1 : outlineOpen_.back()});
    outlineBands_.push_back(b);
}

bool ReportEngine::Run::openOutline(const BandNode* b, size_t since) {
    if (!b->outline) return false;
    for (size_t i = since; i < outlineBands_.size(); ++i)
        if (outlineBands_[i] == b) {
            outlineOpen_.push_back(int(i));
            return true;
        }
    return false;
}

// The band's fill and frame as a box at rect, at the end of the page's items (nothing for a band
// with neither); returns how many items it added.
size_t ReportEngine::Run::placeBox(BandNode* b, const QRectF& rect) {
    if (b->lookEdits != b->st->attrEdits) {
        b->look = BoxLook::of(View(b->band.component()));
        b->lookEdits = b->st->attrEdits;
    }
    if (!b->look.draws() && !b->st->fillColor.isValid()) return 0;
    std::vector<PageItem>& out = pg_.current->items;
    const size_t before = out.size();
    addBoxItems(View(b->band.component()), b->look, b->st->fillColor, rect, out);
    return out.size() - before;
}

// A band without AllowSplit and without a subreport or cross-tab that its page or column does
// not hold, taller than all a page or column holds: what lies below its foot is cut off.
bool ReportEngine::Run::cutsOff(const std::vector<Laid>& laid, double height, bool mayBreak) const {
    if (!mayBreak || !pg_.current || inSubreport_ > 0) return false;
    if (pg_.y + height <= bottomLimit() + 0.01 || height <= bottomLimit() - pg_.contentTop + 0.01) return false;
    return std::all_of(laid.begin(), laid.end(), [](const Laid& l) { return l.inner.empty(); });
}

// The band placed at origin down to the foot of its page or column and no further: objects
// that start below the foot are left out, a memo that reaches below it keeps the lines that end
// above it (rich text its lines and table rows), and of other objects that reach below it what
// lies below the foot is cut away (cutItemsAtFoot). A warning names the band. Returns the height it
// takes, down to the foot.
double ReportEngine::Run::cutOff(BandNode* b, std::vector<Laid> laid, const QPointF& origin) {
    const double limit = bottomLimit() - origin.y();
    const QString reason = QStringLiteral("it lies below the foot of the page, where its band %1, taller than the page, is cut off").arg(b->band.name());
    std::vector<Laid> here;
    bool lost = false;
    for (Laid& l : laid) {
        Laid tail;
        if (l.top < limit - 0.01 && l.top + l.height > limit + 0.01) {
            if (splitMemo(l, limit, tail))
                lost = lost || !tail.lines.isEmpty() || (tail.rich && (!tail.rich->items.empty() || !tail.rich->pictures.empty()));
            else
                lost = true;   // its lower part is cut away (cutItemsAtFoot)
        }
        if (l.top >= limit - 0.01) {
            skip(l.view->view, reason);
            lost = true;
            continue;
        }
        here.push_back(std::move(l));
    }
    if (placesItems()) {
        const size_t first = pg_.current->items.size();
        placeBox(b, QRectF(origin, QSizeF(b->boxWidth, limit)));
        const MirrorBand mirror(*this, b);
        for (const Laid& l : here) placeLaid(l, origin);
        cutItemsAtFoot(pg_.current->items, first, origin.y() + limit);
    } else {
        countedObjects_ += qint64(here.size());
    }
    if (lost) warnCutOff(b);
    return limit;
}

// The warning, once per band, that what lies below the foot of its page is cut off: of the band
// itself, or of a piece of it (an object of a band that splits or goes on over pages).
void ReportEngine::Run::warnCutOff(const BandNode* b, bool piece) {
    const QString key = QStringLiteral("cut off ") + b->band.name();
    if (counting_ || warned_.contains(key)) return;
    warned_.insert(key);
    // A band that splits goes on over pages; only an object in it taller than a page is cut.
    e_.warnings_ << (piece || b->allowSplit ? QStringLiteral("%1: an object of the band is taller than its page, so what lies below the foot of the page is cut off")
                                   : QStringLiteral("%1: the band is taller than its page and does not allow splitting (AllowSplit), so what lies below the foot of the page is cut off"))
                        .arg(b->band.name());
}

// A band with a subreport or cross-tab that a whole column would not hold starts where it
// stands and goes on over the next ones (flowOver) rather than leave the rest of this one empty.
bool ReportEngine::Run::goesOnOver(const std::vector<Laid>& laid, double height) const {
    if (!pg_.current || inSubreport_ > 0 || height <= bottomLimit() - pg_.contentTop + 0.01) return false;
    return std::any_of(laid.begin(), laid.end(), [](const Laid& l) { return !l.inner.empty(); });
}

// The pieces flowOver cuts a band placed at origin between: its objects, and the items of its
// subreports and cross-tabs.
std::vector<QRectF> ReportEngine::Run::flowPieces(const std::vector<Laid>& laid, const QPointF& origin) {
    std::vector<QRectF> pieces;
    for (const Laid& l : laid) {
        const QPointF at(origin.x() + l.view->st->left + l.shiftX, origin.y() + l.top);
        if (l.inner.empty()) pieces.push_back(QRectF(at, QSizeF(l.width >= 0 ? l.width : l.view->st->width, l.height)));
        for (const PageItem& item : l.inner) pieces.push_back(itemRect(item).translated(at));
    }
    return pieces;
}

// Whether a piece at the top of a band going on over pages, placed here, reaches below the foot:
// flowOver moves no piece from the top of a band's part.
bool ReportEngine::Run::topPieceOverflows(const std::vector<Laid>& laid) const {
    const std::vector<QRectF> pieces = flowPieces(laid, QPointF(0, pg_.y));
    return std::any_of(pieces.begin(), pieces.end(), [&](const QRectF& r) { return r.top() <= pg_.y + 0.01 && r.bottom() > bottomLimit() + 0.01; });
}

// A band taller than what its page or column holds, even at its top (a grown subreport or
// cross-tab): what does not fit goes on over the next columns or pages, cut above the first
// piece that does not fit (a subreport's row, a cross-tab's line), each piece whole. A piece
// taller than a whole page starts a page and is cut off at its foot (cutAtFoot). The pieces are the objects of the band, and
// the items of a subreport or cross-tab; the counting pass cuts at the same places, so the page
// count is the same. Returns where the band ends.
// The band's box (its first box.items items from first) ends where each piece of it ends, and
// starts again at the top of the next column or page.
double ReportEngine::Run::flowOver(const std::vector<Laid>& laid, const QPointF& origin, size_t first, double height, BandBox box) {
    std::vector<QRectF> pieces = flowPieces(laid, origin);
    double sliceTop = origin.y(), end = origin.y() + height, boxLeft = origin.x();
    // Below the top of its column, a piece at the band's top that does not fit takes the band
    // to the next column or page (at the foot, a cross-tab cut for no room there starts so).
    bool moves = sliceTop > pg_.contentTop + 0.01;
    for (;;) {
        const double limit = bottomLimit();
        double cut = std::numeric_limits<double>::max();
        for (const QRectF& r : pieces)
            if (r.bottom() > limit + 0.01 && (r.top() > sliceTop + 0.01 || moves)) cut = qMin(cut, r.top());
        moves = false;
        // A piece that stays here and reaches below the foot (one taller than all a page or
        // column holds) is cut off there, as a band that does not split is.
        if (std::any_of(pieces.begin(), pieces.end(), [&](const QRectF& r) { return r.top() < cut - 0.01 && r.bottom() > limit + 0.01; })) {
            if (placesItems()) cutAtFoot(first, cut, limit);
            warnCutOff(box.band, true);
            if (cut == std::numeric_limits<double>::max()) end = limit;
        }
        if (cut == std::numeric_limits<double>::max()) break;
        // The items from the cut down leave this page; the page ends and the next one starts.
        std::vector<PageItem> moving;
        if (placesItems()) {
            auto& items = pg_.current->items;
            // The band's box stays: it ends at the cut.
            auto stays = std::stable_partition(items.begin() + qsizetype(first + box.items), items.end(),
                                               [&](const PageItem& item) { return itemRect(item).top() < cut - 0.01; });
            moving.assign(std::make_move_iterator(stays), std::make_move_iterator(items.end()));
            items.erase(stays, items.end());
            if (box.items > 0) {
                const auto at = items.begin() + qsizetype(first);
                items.erase(at, at + qsizetype(box.items));
                std::vector<PageItem> piece;
                if (cut > sliceTop + 0.01)
                    addBoxItems(View(box.band->band.component()), box.band->look, box.band->st->fillColor,
                                QRectF(boxLeft, sliceTop, box.band->boxWidth, cut - sliceTop), piece);
                items.insert(items.begin() + qsizetype(first), std::make_move_iterator(piece.begin()), std::make_move_iterator(piece.end()));
            }
        }
        const double x = pg_.columnX;
        pg_.y = cut;
        nextPart(box.band);
        const QPointF shift(pg_.columnX - x, pg_.y - cut);
        for (QRectF& r : pieces)
            if (r.top() >= cut - 0.01) r.translate(shift);
        first = pg_.current->items.size();
        boxLeft += shift.x();
        if (box.items > 0) box.items = placeBox(box.band, QRectF(boxLeft, pg_.y, box.band->boxWidth, end + shift.y() - pg_.y));
        for (PageItem& item : moving) {
            shiftItem(item, shift);
            pg_.current->items.push_back(std::move(item));
        }
        sliceTop = pg_.y;
        end += shift.y();
    }
    return end;
}

// The items from first on the page that stay on it (start above cut) cut off at its foot
// (limit), as in a band cut off at the foot: a level text keeps the lines that end above it
// (rich text is a text per line), and of the other items what lies below the foot is cut away
// (cutItemsAtFoot). The items from cut on (those the next page takes) stay as they are, after
// the others.
void ReportEngine::Run::cutAtFoot(size_t first, double cut, double limit) {
    auto& items = pg_.current->items;
    auto moves = std::stable_partition(items.begin() + qsizetype(first), items.end(),
                                       [&](const PageItem& item) { return itemRect(item).top() < cut - 0.01; });
    std::vector<PageItem> moving(std::make_move_iterator(moves), std::make_move_iterator(items.end()));
    items.erase(moves, items.end());
    for (size_t i = first; i < items.size();) {
        auto* t = std::get_if<TextItem>(&items[i]);
        if (!t || t->rotation != 0 || t->turn != 0 || t->rect.bottom() <= limit + 0.01 || t->rect.top() >= limit - 0.01) {
            ++i;
            continue;
        }
        // The lines stand where the item's vertical alignment put them; those that end
        // above the foot stay there, at the top of a box ending at the foot.
        const double text = qsizetype(t->lines.size()) * t->lineHeight;
        const double room = t->rect.height() - 2 * t->gapY;
        const double dy = t->vAlign == VAlign::Top ? 0 : qMax(0.0, t->vAlign == VAlign::Center ? (room - text) / 2 : room - text);
        qsizetype fit = 0;
        while (fit < t->lines.size() && t->rect.top() + dy + 2 * t->gapY + double(fit + 1) * t->lineHeight <= limit + 0.01) ++fit;
        if (fit == 0) {
            items.erase(items.begin() + qsizetype(i));
            continue;
        }
        t->lines.resize(fit);
        if (!t->lineMarks.isEmpty()) t->lineMarks.resize(fit);
        t->vAlign = VAlign::Top;
        t->rect.setTop(t->rect.top() + dy);
        t->rect.setBottom(limit);
        ++i;
    }
    cutItemsAtFoot(items, first, limit);
    items.insert(items.end(), std::make_move_iterator(moving.begin()), std::make_move_iterator(moving.end()));
}

// Where the next part of a band going on over pages starts: the next column or page, and the
// next page for a band that spans the page rather than a column (a title).
void ReportEngine::Run::nextPart(const BandNode* b) {
    if (spansPage(b->kind)) newPage();
    else newColumnOrPage();
}

// A band that allows splitting (AllowSplit) and that the rest of its page or column does not
// hold: each page takes what fits of it, cut above the first object that does not fit, or
// between the lines of a memo that does not fit, whose other lines go on at the top of the
// band's next part; objects that fit stay whole, and so does a memo whose text does (its box
// ends at the cut). rest holds the objects (from the band's top)
// still to place, origin is where the band's part on this page starts (cellX right of the band's
// left edge: a cell of a band in columns, which goes on at the same place across). What is left
// of a part that nothing of fits at the top of a page is placed there whole. Returns where the
// band ends.
double ReportEngine::Run::splitBand(BandNode* b, std::vector<Laid> rest, QPointF origin, double height, double cellX) {
    double offset = 0;   // the band's y that stands at origin on this page
    for (;;) {
        const double limit = offset + bottomLimit() - origin.y();
        double cut = height;
        bool whole = false;   // what starts in this part is placed whole
        if (height > limit + 0.01) {
            for (const Laid& l : rest)
                if (l.top + l.height > limit + 0.01) cut = qMin(cut, splitPoint(l, limit));
            if (cut <= offset + 0.01 && origin.y() > pg_.contentTop + 0.01) {
                // Nothing of what is left fits below what stands on this page.
                pg_.y = origin.y();
                nextPart(b);
                origin = QPointF(bandLeft(b) + cellX, pg_.y);
                continue;
            }
            if (cut <= offset + 0.01) {
                // At the top of a page: what starts here is placed whole, the rest goes on.
                cut = height;
                whole = true;
                for (const Laid& l : rest)
                    if (l.top > offset + 0.01) cut = qMin(cut, l.top);
            }
        }
        const bool last = cut >= height - 0.01;
        std::vector<Laid> here, later;
        for (Laid& l : rest) {
            if (!last && l.top >= cut - 0.01) {
                later.push_back(std::move(l));
                continue;
            }
            Laid tail;
            // Of what starts above the cut and does not fit, a memo whose text ends above the
            // cut stays on this part, its box ending there; another memo is cut between its lines.
            if (!last && !whole && l.top + l.height > limit + 0.01 && textEndsAbove(l, cut)) {
                l.height = cut - l.top;
            } else if (!last && !whole && l.top + l.height > limit + 0.01 && splitMemo(l, cut, tail)) {
                height = qMax(height, tail.top + tail.height);   // its lines go on with a gap above them again
                later.push_back(std::move(tail));
            }
            if (l.top < cut - 0.01 || last) here.push_back(std::move(l));
        }
        const QPointF bandTop(origin.x(), origin.y() - offset);
        if (placesItems()) {
            placeBox(b, QRectF(origin, QSizeF(b->boxWidth, cut - offset)));
            const MirrorBand mirror(*this, b);
            for (const Laid& l : here) placeLaid(l, bandTop);
        } else {
            countedObjects_ += qint64(here.size());
        }
        if (last) return origin.y() + height - offset;
        pg_.y = origin.y() + cut - offset;
        nextPart(b);
        origin = QPointF(bandLeft(b) + cellX, pg_.y);
        offset = cut;
        rest = std::move(later);
    }
}

// Where a band part that must end above limit (from the band's top) is cut for an object that
// reaches below it: above the object, or below the last line of a memo that fits (of rich
// text: the last line or table row). A memo whose text all ends above limit (one stretched to
// the band's height, a box taller than its lines) does not hold the cut up: it stays on this
// part, cut where the others are. Turned text is not cut: its lines run across the band.
double ReportEngine::Run::splitPoint(const Laid& l, double limit) const {
    if (textEndsAbove(l, limit)) return limit;
    const ViewStyle& style = styleOf(l);
    if (style.rotation != 0) return l.top;
    if (l.rich) {
        const double below = richFit(l, limit);
        return below > 0 ? l.top + below + 2 * style.gapY : l.top;
    }
    if (l.lines.size() < 2) return l.top;
    int fit = 0;
    while (fit < l.lines.size() && l.top + memoTextHeight(style, fit + 1) <= limit + 0.01) ++fit;
    return fit > 0 ? l.top + memoTextHeight(style, fit) : l.top;
}

// Whether l is a level memo (or rich text) whose text, with its gaps, ends above limit (from the
// band's top), however far its box reaches below.
bool ReportEngine::Run::textEndsAbove(const Laid& l, double limit) const {
    const ViewStyle& style = styleOf(l);
    if (style.rotation != 0) return false;
    if (l.rich) return l.top + l.rich->height + 2 * style.gapY <= limit + 0.01;
    const ViewKind kind = l.view->kind;
    return (kind == ViewKind::Memo || kind == ViewKind::SysMemo) && l.top + memoTextHeight(style, int(l.lines.size())) <= limit + 0.01;
}

// Cuts a memo that reaches below cut after the last of its lines above it (rich text after its
// last line or table row above it): l keeps those lines and ends at cut, tail takes the others
// from cut down. A memo without a line above cut goes on whole from cut. False for an object
// that is not cut (placed whole).
bool ReportEngine::Run::splitMemo(Laid& l, double cut, Laid& tail) const {
    const ViewStyle& style = styleOf(l);
    if (style.rotation != 0) return false;
    if (l.rich) {
        const double below = richFit(l, cut);
        // The parts read on from each other: each stands at the top of its box.
        auto atTop = std::make_shared<ViewStyle>(style);
        atTop->vAlign = VAlign::Top;
        tail = l;
        tail.top = cut;
        tail.rich = std::make_shared<const RichLayout>(richSlice(*l.rich, below, std::numeric_limits<double>::max()));
        tail.height = qMax(l.top + l.height - cut, tail.rich->height + 2 * atTop->gapY);
        tail.style = l.style = atTop;
        if (below > 0) {
            l.rich = std::make_shared<const RichLayout>(richSlice(*l.rich, 0, below));
            l.height = cut - l.top;
        } else {
            l.height = 0;
            l.top = cut;   // nothing of it stays here
        }
        return true;
    }
    if (l.lines.isEmpty()) return false;
    int fit = 0;
    while (fit < l.lines.size() && l.top + memoTextHeight(style, fit + 1) <= cut + 0.01) ++fit;
    tail = l;
    tail.lines = l.lines.mid(fit);
    tail.marks = l.marks.mid(fit);
    tail.top = cut;
    tail.height = qMax(l.top + l.height - cut, memoTextHeight(style, int(tail.lines.size())));
    if (fit == 0) {
        l.lines.clear();
        l.marks.clear();
        l.height = 0;
        l.top = cut;   // nothing of it stays here
        return true;
    }
    l.lines = l.lines.mid(0, fit);
    l.marks = l.marks.left(fit);
    l.height = cut - l.top;
    return true;
}

// Of rich text l, the lowest of its cuts (richCuts) with what lies above it, and its gaps, ending
// above limit (from the band's top); 0 when none does.
double ReportEngine::Run::richFit(const Laid& l, double limit) const {
    const double gaps = 2 * styleOf(l).gapY;
    double below = 0;
    for (double cut : richCuts(*l.rich)) {
        if (l.top + cut + gaps > limit + 0.01) break;
        below = cut;
    }
    return below;
}

// A stretched band: its objects take the height their content needs, the objects below them
// shift as their ShiftMode says, and the band's height becomes that of its lowest object.
double ReportEngine::Run::stretchLaid(std::vector<Laid>& laid) {
    std::vector<StretchBox> boxes;
    boxes.reserve(laid.size());
    for (const Laid& l : laid) {
        const ViewNode& v = *l.view;
        StretchBox box;
        box.left = v.st->left + l.shiftX;   // cells of different columns stand side by side
        box.width = l.width >= 0 ? l.width : v.st->width;
        box.top = v.st->top;
        box.height = v.st->height;
        box.needed = l.height;
        box.stretches = v.stretches || v.kind == ViewKind::Subreport || v.cross;
        box.toBandBottom = v.toBandBottom;
        box.onBandBottom = v.onBandBottom;
        box.shift = v.shift;
        boxes.push_back(box);
    }
    const double height = stretchBand(boxes);
    for (size_t i = 0; i < laid.size(); ++i) {
        laid[i].top = boxes[i].placedTop;
        laid[i].height = boxes[i].placedHeight;
    }
    return height;
}

// ---- data bands in columns ----

// Puts pg_.y at the top of the band's next cell (a new row, after a break when it does not fit)
// and returns the cell's offset from the band's left edge.
double ReportEngine::Run::enterCell(const BandNode* b, double height, bool mayBreak) {
    CellRow& r = pg_.cellRow;
    const bool sameRow = joinsRow(b) && (r.top + height <= bottomLimit() + 0.01 || inSubreport_ > 0 || !mayBreak);
    if (sameRow) {
        pg_.y = r.top;
    } else {
        breakBefore(b, height, mayBreak);
        r = CellRow{b, 0, pagesMade_, pg_.column, inSubreport_, pg_.y, pg_.y};
    }
    r.x = r.next++ * b->columnStep;
    return r.x;
}

// Whether the band's next cell goes beside the last one, in the row of cells standing here
// (when the rest of the page holds it).
bool ReportEngine::Run::joinsRow(const BandNode* b) const {
    const CellRow& r = pg_.cellRow;
    return r.band == b && r.next > 0 && r.next < b->columns && r.page == pagesMade_ && r.column == pg_.column && r.depth == inSubreport_
           && qAbs(pg_.y - r.bottom) < 0.01;
}

void ReportEngine::Run::leaveCell(double height) {
    pg_.cellRow.bottom = qMax(pg_.cellRow.bottom, pg_.cellRow.top + height);
    pg_.y = pg_.cellRow.bottom;
}

// Opens the cell just placed (height high) for what its row prints below the band: the bands
// that follow stand in it, from its bottom down, and a band in columns among them starts a row
// of cells of its own inside it.
void ReportEngine::Run::openCell(double height) {
    pg_.openCells.push_back(OpenCell{pg_.cellRow, pg_.cellX});
    pg_.cellX += pg_.cellRow.x;
    // (A cell that went on over pages ended its row where it ends.)
    if (pg_.cellRow.band) pg_.y = pg_.cellRow.top + height;
    pg_.cellRow = CellRow{};
}

// Closes the innermost open cell: its row goes on below the lowest of its cells; when what the
// cell held went on to another column or page, the row ends there and the next cell starts a
// row below it.
void ReportEngine::Run::closeCell() {
    OpenCell open = std::move(pg_.openCells.back());
    pg_.openCells.pop_back();
    pg_.cellX = open.x;
    CellRow& r = open.row;
    if (r.page == pagesMade_ && r.column == pg_.column && r.depth == inSubreport_) {
        r.bottom = qMax(r.bottom, pg_.y);
        pg_.y = r.bottom;
    } else {
        r.band = nullptr;
    }
    pg_.cellRow = r;
}

// A new column or page before a band that does not fit, or a new page before one that asks for
// it (StartNewPage) where something stands above the headers leading into it: those headers go
// along, and a band with only page bands and its headers above it starts no page, so no page
// holds only those.
void ReportEngine::Run::breakBefore(const BandNode* b, double height, bool mayBreak) {
    if (!mayBreak || !pg_.current || inSubreport_ > 0) return;
    const std::optional<KeepMark> lead = pg_.lead && onThisColumn(*pg_.lead) ? pg_.lead : std::nullopt;
    if (b->startNewPage && (lead ? lead->y : pg_.y) > pg_.contentTop + 0.01)
        newPage(lead);
    else if (pg_.y + height > bottomLimit() + 0.01 && pg_.y > pg_.contentTop + 0.01) newColumnOrPage();
}

bool ReportEngine::Run::hasArea(ViewKind kind) {
    switch (kind) {
    case ViewKind::Memo:
    case ViewKind::SysMemo:
    case ViewKind::RichText:
    case ViewKind::Picture:
    case ViewKind::Barcode:
    case ViewKind::Barcode2D:
    case ViewKind::CheckBox:
    case ViewKind::Shape:
    case ViewKind::Gradient:
    case ViewKind::Chart:
    case ViewKind::Other: return true;
    case ViewKind::NotAView:
    case ViewKind::Line:
    case ViewKind::CrossTab:
    case ViewKind::Subreport: return false;
    }
    return false;
}

void ReportEngine::Run::placeLaid(const Laid& l, const QPointF& origin) {
    RunBudget::consult(RunBudget::Step::Object);
    const ViewNode& v = *l.view;
    const double width = l.width >= 0 ? l.width : v.st->width;
    // On a mirrored page an object stands as far from the band's right edge as it was designed
    // from its left; it keeps its own look (its text and pictures are not turned round).
    const double left = pg_.mirrorWidth > 0 ? pg_.mirrorWidth - (v.st->left + l.shiftX) - width : v.st->left + l.shiftX;
    const QRectF rect(origin.x() + left, origin.y() + l.top, width, l.height);
    std::vector<PageItem>& out = pg_.current->items;
    const size_t before = out.size();
    // An object that does not show in every output (Visibility, Printable) marks its items so.
    const auto shownIn = qScopeGuard([&] {
        if (v.outputs != kAllOutputs)
            for (size_t i = before; i < out.size(); ++i) setItemOutputs(out[i], v.outputs);
        if (!counting_) noteUndrawable(v.view, out, before);
    });
    // Every object with an area is drawn inside its box only: a box without width or height
    // shows the lines of its frame along it. A line has no area (one of zero width is
    // vertical); cross-tabs and subreports take the size of what they hold.
    if (hasArea(v.kind) && (rect.width() <= 0 || rect.height() <= 0)) {
        placeFlat(l, rect, out);
        return;
    }
    switch (v.kind) {
    case ViewKind::Memo:
    case ViewKind::SysMemo:
    case ViewKind::RichText: {
        const ViewStyle* style = &styleOf(l);
        ViewStyle changed;
        if (v.st->fontColor.isValid() || v.st->fillColor.isValid()) {
            changed = *style;
            if (v.st->fontColor.isValid()) changed.textColor = v.st->fontColor;
            if (v.st->fillColor.isValid()) changed.fill = v.st->fillColor;
            style = &changed;
        }
        // SuppressRepeated: the value it printed just before on this page is not printed again
        // (its fill and frame are).
        bool repeated = false;
        if (v.suppressRepeated && !l.rich) {
            repeated = v.lastPage == pagesMade_ && v.lastValue == l.text;
            v.lastValue = l.text;
            v.lastPage = pagesMade_;
        }
        if (l.rich) addRichMemoItems(*style, rect, *l.rich, out);
        else addMemoItems(*style, rect, repeated ? QStringList() : l.lines, out, l.marks);
        if (out.size() == before) skip(v.view, QStringLiteral("nothing to draw: no text, frame or fill"), Unprinted::AsAsked);
        break;
    }
    case ViewKind::Line: addLineItem(v.view, rect, out); break;
    case ViewKind::Shape: addShapeItem(v.view, rect, out); break;
    case ViewKind::Gradient: addGradientItems(v.view, rect, out); break;
    case ViewKind::Picture:
        // Its frame alone does not count as the picture drawn.
        if (placePicture(v, rect, out)) drawn(v.view);
        return;
    case ViewKind::CheckBox: {
        bool checked = v.view.checked();
        if (v.expression) checked = evalView(v, *v.expression).toBool();
        addCheckBoxItems(v.view, rect, checked, out);
        break;
    }
    case ViewKind::Barcode:
    case ViewKind::Barcode2D: {
        const QString value = v.expression ? evalView(v, *v.expression).toString() : v.memo ? expandMemo(v) : QString();
        QString error;
        switch (placeBarcode(v, value, rect, out, error)) {
        case BarcodeResult::Drawn: break;
        case BarcodeResult::Refused: warnUnencodableBarcode(v.view, value, error); return;
        case BarcodeResult::Failed:
            throw StopPreparation{QStringLiteral("%1: bar code \"%2\" cannot be made: %3").arg(v.view.name(), value, error)};
        }
        if (out.size() == before) skip(v.view, QStringLiteral("the bar code's value is empty"), Unprinted::AsAsked);
        break;
    }
    case ViewKind::CrossTab:
    case ViewKind::Subreport:
        for (const PageItem& item : l.inner) {
            PageItem moved = item;
            shiftItem(moved, rect.topLeft());
            out.push_back(std::move(moved));
        }
        // In a subreport, the page running notes where its cross-tabs stand among its items.
        if (subCrosses_) noteSubCrosses(l, origin, rect.topLeft(), before);
        if (out.size() == before) {
            const ViewNode* beside = v.cross ? crossTabBefore(v) : nullptr;
            skip(v.view, beside                   ? QStringLiteral("it prints beside the cross-tab %1 (its NextCross)").arg(beside->view.name())
                         : v.cross                 ? QStringLiteral("the cross-tab's dataset has no rows")
                                                   : QStringLiteral("the subreport printed nothing"),
                 Unprinted::AsAsked);
        }
        break;
    default: break;
    }
    if (out.size() > before) drawn(v.view);
}

void ReportEngine::Run::noteUndrawable(const View& v, const std::vector<PageItem>& out, size_t from) {
    const qsizetype had = undrawable_.size();
    for (size_t i = from; i < out.size(); ++i)
        if (const auto* text = std::get_if<TextItem>(&out[i]))
            for (const QString& line : text->lines) addUndrawable(line, undrawable_);
    // An object stored without a name is named by its class.
    if (undrawable_.size() > had && undrawableFirst_.isEmpty()) undrawableFirst_ = v.name().isEmpty() ? v.component()->className() : v.name();
}

// Said once for the whole run: the characters with their code points (a private-use or
// unassigned one shows as nothing), as many as a warning can show, and the first object that
// holds one.
void ReportEngine::Run::warnUndrawable() {
    if (undrawable_.isEmpty()) return;
    constexpr qsizetype kShown = 24;
    const QList<uint> all = undrawable_.toUcs4();
    QString shown;
    QStringList codes;
    for (qsizetype i = 0; i < all.size() && i < kShown; ++i) {
        shown += QString::fromUcs4(reinterpret_cast<const char32_t*>(&all[i]), 1);
        codes << QStringLiteral("U+%1").arg(all[i], 4, 16, QLatin1Char('0')).toUpper();
    }
    if (all.size() > kShown) codes << QStringLiteral("and %1 more").arg(all.size() - kShown);
    e_.warnings_ << QStringLiteral("%1: no installed font can draw the characters \"%2\" (%3), so they do not print; this object is the "
                                   "first that holds one")
                        .arg(undrawableFirst_, shown, codes.join(QLatin1Char(' ')));
}

// An object without width or height: the sides of its frame along it, drawn as lines (a memo's
// text, which has no room, named in a warning). One without such a side shows nothing: it is
// named in a warning unless it is a memo with nothing to show on this row (no text, no fill).
void ReportEngine::Run::placeFlat(const Laid& l, const QRectF& rect, std::vector<PageItem>& out) {
    const ViewNode& v = *l.view;
    const bool memo = v.kind == ViewKind::Memo || v.kind == ViewKind::SysMemo || v.kind == ViewKind::RichText;
    FrameSpec frame = memo ? styleOf(l).frame : v.view.frame();
    if (v.kind == ViewKind::Shape) {   // its outline, drawn with the pen of its top side
        frame.typ = ftLeft | ftRight | ftTop | ftBottom;
        frame.left = frame.right = frame.bottom = frame.top;
    }
    const QString lacks = rect.width() <= 0 && rect.height() <= 0 ? QStringLiteral("no width and no height")
                        : rect.width() <= 0                        ? QStringLiteral("no width")
                                                                   : QStringLiteral("no height");
    if (addEdgeLines(frame, rect, out)) {
        drawn(v.view);
        // The line is what such a memo is for (a rule across a band); text it holds has no room
        // and is named, so that it is not lost in silence.
        if (memo && !l.text.trimmed().isEmpty()) {
            const QString key = QStringLiteral("flat text ") + v.view.name();
            if (!warned_.contains(key)) {
                warned_.insert(key);
                e_.warnings_ << QStringLiteral("%1: the memo has %2, so its text does not print, only its frame line").arg(v.view.name(), lacks);
            }
        }
        return;
    }
    if (memo && l.text.trimmed().isEmpty() && !styleOf(l).fill.isValid()) {
        skip(v.view, QStringLiteral("nothing to draw: no text, frame or fill"), Unprinted::AsAsked);
        return;
    }
    leaveOut(v.view, QStringLiteral("it has %1 and no frame line along it").arg(lacks));
    const QString key = QStringLiteral("flat ") + v.view.name();
    if (warned_.contains(key)) return;
    warned_.insert(key);
    e_.warnings_ << QStringLiteral("%1: the object has %2 and no frame line along it, so it prints nothing").arg(v.view.name(), lacks);
}

// A bar code's items. A 2D symbol (a QR code on every row) printed again with the same value,
// size and settings is taken from the run's last kBarcodesKept symbols instead of being encoded
// again; its settings are the object's own attributes, so a script that changed one of them
// (attrEdits) makes it new. A text colour a script set (Font.Color) colours the code's text.
BarcodeResult ReportEngine::Run::placeBarcode(const ViewNode& v, const QString& value, const QRectF& rect, std::vector<PageItem>& out, QString& error) {
    const size_t first = out.size();
    if (const BarcodeResult r = placeBarcodeSymbol(v, value, rect, out, error); r != BarcodeResult::Drawn) return r;
    if (v.st->fontColor.isValid())
        for (size_t i = first; i < out.size(); ++i)
            if (auto* text = std::get_if<TextItem>(&out[i])) text->color = v.st->fontColor;
    return BarcodeResult::Drawn;
}

BarcodeResult ReportEngine::Run::placeBarcodeSymbol(const ViewNode& v, const QString& value, const QRectF& rect, std::vector<PageItem>& out, QString& error) {
    if (v.kind != ViewKind::Barcode2D) return addBarcodeItems(v.view, value, rect, out, error);
    const Component* c = v.view.component();
    const auto same = [&](const BarcodeSymbol& s) { return s.component == c && s.edits == v.st->attrEdits && s.size == rect.size() && s.value == value; };
    auto it = std::find_if(barcodes_.begin(), barcodes_.end(), same);
    if (it == barcodes_.end()) {
        BarcodeSymbol symbol{c, v.st->attrEdits, value, rect.size(), {}};
        if (const BarcodeResult r = addBarcodeItems(v.view, value, QRectF(QPointF(0, 0), rect.size()), symbol.items, error); r != BarcodeResult::Drawn)
            return r;
        if (barcodes_.size() >= kBarcodesKept) barcodes_.pop_back();
        barcodes_.push_front(std::move(symbol));
        it = barcodes_.begin();
    }
    for (const PageItem& item : it->items) {
        PageItem moved = item;
        shiftItem(moved, rect.topLeft());
        out.push_back(std::move(moved));
    }
    return BarcodeResult::Drawn;
}

// A picture: the stored image, or the image in the bound field of the current row, and its
// frame (drawn also where there is no image). False when no image was drawn.
bool ReportEngine::Run::placePicture(const ViewNode& v, const QRectF& rect, std::vector<PageItem>& out) {
    if (const QString link = propertyText(v.view.component(), "FileLink").trimmed(); !link.isEmpty() && v.boundField.isEmpty())
        return placeLinkedPicture(v, link, rect, out);
    if (v.boundField.isEmpty()) {
        if (!v.pictureError.isEmpty())
            warnUnreadablePicture(v.view, v.pictureError);
        else if (v.picture.isNull())
            skip(v.view, QStringLiteral("no picture is stored in the layout"), Unprinted::AsAsked);
        addPictureItem(v.view, v.picture, rect, out);
        return !v.picture.isNull();
    }
    OpenDataset* od = findDataset(v.boundDataset, true);
    const int i = od ? od->fieldIndex(v.boundField) : -1;
    if (i < 0)
        throw StopPreparation{QStringLiteral("%1: unknown field \"%2.%3\"").arg(v.view.name(), v.boundDataset, v.boundField)};
    const QVariantList& row = od->showPrevious ? od->previous : od->row;
    const QVariant raw = i < row.size() ? row[i] : QVariant();
    if (raw.isNull()) {
        skip(v.view, QStringLiteral("the field %1.%2 is empty").arg(v.boundDataset, v.boundField), Unprinted::AsAsked);
        addPictureItem(v.view, QImage(), rect, out);
        return false;
    }
    const QByteArray bytes = raw.toByteArray();
    // Decoded for this view's box: the same bytes in another view are decoded again.
    if (bytes != lastPictureBytes_ || &v != lastPictureView_ || rect.size() != lastPictureBox_) {
        lastPictureError_.clear();
        const PictureBox box = PictureBox::of(v.view, rect.size());
        lastPicture_ = QImage();
        lastPicture_ = pictureImage(pictureFromStream(bytes), lastPictureError_, &box);
        lastPictureBytes_ = bytes;
        lastPictureView_ = &v;
        lastPictureBox_ = rect.size();
    }
    if (lastPicture_.isNull()) {
        warnUnreadablePicture(v.view, QStringLiteral("the field %1.%2 holds no readable picture: %3").arg(v.boundDataset, v.boundField, lastPictureError_));
        addPictureItem(v.view, QImage(), rect, out);
        return false;
    }
    addPictureItem(v.view, lastPicture_, rect, out);
    return true;
}

// A picture that names its file (FileLink, the layout's or a script's): the file, read within
// the bounds of a stored picture; a file that cannot be read leaves the place empty with a
// warning. A link with [...] takes its file name from the expressions in it.
bool ReportEngine::Run::placeLinkedPicture(const ViewNode& v, const QString& link, const QRectF& rect, std::vector<PageItem>& out) {
    QString path = link;
    if (link.contains(QLatin1Char('['))) {
        try {
            path = MemoTemplate(link, MemoOptions::fromView(v.view)).expand(*this).trimmed();
        } catch (const Exception& ex) {
            throw StopPreparation{QStringLiteral("%1: FileLink: %2").arg(v.view.name(), ex.Message())};
        }
    }
    // Decoded for this view's box, as a picture from a field.
    if (path != lastLinkPath_ || &v != lastLinkView_ || rect.size() != lastLinkBox_) {
        lastLinkError_.clear();
        const PictureBox box = PictureBox::of(v.view, rect.size());
        lastLinkPicture_ = QImage();
        lastLinkPicture_ = pictureFile(path, lastLinkError_, &box);
        lastLinkPath_ = path;
        lastLinkView_ = &v;
        lastLinkBox_ = rect.size();
    }
    if (lastLinkPicture_.isNull()) {
        warnUnreadablePicture(v.view, lastLinkError_.isEmpty() ? QStringLiteral("its file \"%1\" holds no picture").arg(path) : lastLinkError_);
        addPictureItem(v.view, QImage(), rect, out);
        return false;
    }
    addPictureItem(v.view, lastLinkPicture_, rect, out);
    return true;
}

}  // namespace rpt
