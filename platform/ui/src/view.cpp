/*
 * Keeps a tree of views and builds the text label on top of it. A view shares ownership of its
 * subviews, while the link back to the superview is a raw pointer, so inserting, removing and
 * destroying views must keep both sides in step. A size change runs down the tree from set_frame
 * through layout_subviews into set_frame of each subview. Reads of accessibility traits and labels
 * try a block first, then the stored value, then a default.
 */
#include <algorithm>

#include "ui/label.h"
#include "ui/view.h"

namespace ui {

using namespace rt::literals;

// Walks the bits from lowest to highest, so the order of the names follows the bit positions and
// not the table. A bit missing from the table is printed by its number: bit 20 gives "bit 20".
// Zero gives an empty string.
std::string trait_names(std::uint64_t traits)
{
    static constexpr std::pair<std::uint64_t, const char*> kNames[] = {
        { kTraitButton, "button" },
        { kTraitLink, "link" },
        { kTraitHeader, "header" },
        { kTraitSelected, "selected" },
        { kTraitImage, "image" },
        { kTraitStaticText, "static text" },
        { kTraitNotEnabled, "not enabled" },
        { kTraitUpdatesFrequently, "updates frequently" },
    };
    std::string text;
    for (int bit = 0; bit < 64; ++bit) {
        const std::uint64_t mask = std::uint64_t { 1 } << bit;
        if ((traits & mask) == 0)
            continue;
        const auto* known = std::ranges::find(kNames, mask, &std::pair<std::uint64_t, const char*>::first);
        if (!text.empty())
            text += ", ";
        text += known != std::end(kNames) ? std::string(known->second) : "bit " + std::to_string(bit);
    }
    return text;
}

// The static local defines the class on the first call, and later calls return the same object.
rt::Class& View::runtime_class()
{
    static rt::Class& cls = rt::define_class<View>("UIView", rt::method<&View::subviews_list>("subviews"),
        rt::method<&View::superview_object>("superview"), rt::method<&View::addSubview>("addSubview:"),
        rt::method<&View::isHidden>("isHidden"), rt::method<&View::setHidden>("setHidden:"),
        rt::method<&View::setAutoresizingMask>("setAutoresizingMask:"),
        rt::method<&View::setBackgroundColor>("setBackgroundColor:"),
        rt::method<&View::accessibilityTraits>("accessibilityTraits"),
        rt::method<&View::setAccessibilityTraits>("setAccessibilityTraits:"),
        rt::method<&View::isAccessibilityElement>("isAccessibilityElement"),
        rt::method<&View::setIsAccessibilityElement>("setIsAccessibilityElement:"),
        rt::method<&View::accessibilityLabel>("accessibilityLabel"),
        rt::method<&View::setAccessibilityLabel>("setAccessibilityLabel:"),
        rt::method<&View::accessibilityValue>("accessibilityValue"),
        rt::method<&View::setAccessibilityValue>("setAccessibilityValue:"),
        rt::method<&View::setAccessibilityLabelBlock>("_setAccessibilityLabelBlock:"),
        rt::method<&View::setAccessibilityTraitsBlock>("_setAccessibilityTraitsBlock:"),
        rt::method<&View::setAccessibilityValueBlock>("_setAccessibilityValueBlock:"));
    return cls;
}

// Subviews can outlive this view when someone else shares them, so their raw back pointers are
// cleared here. Otherwise superview() and is_visible() would follow a dangling pointer.
View::~View()
{
    for (const auto& view : subviews_)
        view->superview_ = nullptr;
}

void View::add_subview(const std::shared_ptr<View>& view)
{
    insert_subview(view, subviews_.size());
}

void View::insert_subview(const std::shared_ptr<View>& view, std::size_t index)
{
    if (!view || view.get() == this)
        return;
    // The old superview may hold the only reference, and `view` may be that very element.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const std::shared_ptr<View> keep = view;
    // Removal must come before the clamp, because the view may already be in this list. With
    // subviews a and b, adding a again passes index 2; removal leaves one element, so the index
    // becomes 1 and a lands at the end. The index therefore counts positions after the removal.
    view->remove_from_superview();
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superview_ = this;
}

void View::remove_from_superview()
{
    View* superview = superview_;
    if (superview == nullptr)
        return;
    // The erase below may drop the last reference to this view, so the member is cleared first.
    // After that the lambda compares only the address.
    superview_ = nullptr;
    std::erase_if(superview->subviews_, [this](const auto& v) { return v.get() == this; });
}

std::shared_ptr<View> View::superview() const
{
    return superview_ != nullptr ? rt::ref(*superview_) : nullptr;
}

// Depth first: a view comes before its own subviews, and those come before its next sibling.
std::vector<std::shared_ptr<View>> View::descendants() const
{
    std::vector<std::shared_ptr<View>> found;
    for (const auto& view : subviews_) {
        found.push_back(view);
        auto below = view->descendants();
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

// One hidden view on the way up is enough to hide this one. A view without a superview depends on
// its own flag alone.
bool View::is_visible() const
{
    for (const View* v = this; v != nullptr; v = v->superview_) {
        if (v->hidden_)
            return false;
    }
    return true;
}

rt::Id View::subviews_list() const
{
    return rt::box_list({ subviews_.begin(), subviews_.end() });
}

void View::setBackgroundColor(const rt::Id& color)
{
    background_color_ = rt::unbox_string(color);
}

void View::set_frame(const Rect& frame)
{
    const Size old_size = frame_.size;
    // Stored before the layout call, which reads the new size from frame_ and gets the old one as
    // its argument. A move without a size change leaves the subviews alone.
    frame_ = frame;
    if (old_size != frame.size)
        layout_subviews(old_size);
}

namespace {

// Shares a change of length among the flexible parts of one axis, evenly.
void share(double delta, bool flexible_before, bool flexible_length, bool flexible_after, double& origin,
    double& length)
{
    // With both margins flexible and a delta of 100, each part gets 50: the origin moves by 50,
    // the length stays, and the other 50 falls to the trailing margin, which has no variable of
    // its own. With no flexible part the subview keeps its place and length.
    const int parts = int { flexible_before } + int { flexible_length } + int { flexible_after };
    if (parts == 0)
        return;
    const double each = delta / parts;
    if (flexible_before)
        origin += each;
    if (flexible_length)
        length += each;
}

} // namespace

void View::layout_subviews(const Size& old_size)
{
    const double dw = frame_.size.width - old_size.width;
    const double dh = frame_.size.height - old_size.height;
    for (const auto& view : subviews_) {
        const std::uint64_t m = view->autoresizing_mask_;
        Rect r = view->frame_;
        share(dw, m & kAutoresizeFlexibleLeftMargin, m & kAutoresizeFlexibleWidth,
            m & kAutoresizeFlexibleRightMargin, r.origin.x, r.size.width);
        share(dh, m & kAutoresizeFlexibleTopMargin, m & kAutoresizeFlexibleHeight,
            m & kAutoresizeFlexibleBottomMargin, r.origin.y, r.size.height);
        // Going through set_frame, not the field, carries the resize on to deeper levels.
        view->set_frame(r);
    }
}

std::uint64_t View::accessibilityTraits() const
{
    if (traits_block_)
        return rt::call_block<TraitsBlock>(traits_block_);
    // The stored traits are optional, so an explicit zero still overrides the default.
    return traits_ ? *traits_ : default_traits();
}

void View::setAccessibilityTraits(std::uint64_t traits)
{
    traits_ = traits;
}

bool View::isAccessibilityElement() const
{
    // An explicit false is kept too, as only an unset value falls back to the default.
    return is_element_ ? *is_element_ : default_is_element();
}

void View::setIsAccessibilityElement(bool element)
{
    is_element_ = element;
}

// The block runs on each read and its answer is final, even a null one. Storing a null label
// brings default_label() back.
rt::Id View::accessibilityLabel() const
{
    if (label_block_)
        return rt::call_block<LabelBlock>(label_block_);
    return label_ ? label_ : default_label();
}

void View::setAccessibilityLabel(const rt::Id& label)
{
    label_ = label;
}

// Unlike the label, the value has no default, so it may be null.
rt::Id View::accessibilityValue() const
{
    if (value_block_)
        return rt::call_block<ValueBlock>(value_block_);
    return value_;
}

void View::setAccessibilityValue(const rt::Id& value)
{
    value_ = value;
}

// Setting a null block makes the getter use the stored label or the default again; the traits and
// value blocks work alike.
void View::setAccessibilityLabelBlock(const rt::Id& block)
{
    label_block_ = block;
}

void View::setAccessibilityTraitsBlock(const rt::Id& block)
{
    traits_block_ = block;
}

void View::setAccessibilityValueBlock(const rt::Id& block)
{
    value_block_ = block;
}

rt::Class& Label::runtime_class()
{
    static rt::Class& cls = rt::define_class<Label, View>(
        "UILabel", rt::method<&Label::text_object>("text"), rt::method<&Label::setText>("setText:"));
    return cls;
}

rt::Id Label::text_object() const
{
    return rt::box(text_);
}

void Label::setText(const rt::Id& text)
{
    text_ = rt::unbox_string(text);
}

// Empty text answers null, so a label without text reads as having no accessibility label.
rt::Id Label::default_label() const
{
    return text_.empty() ? nullptr : rt::box(text_);
}

} // namespace ui
