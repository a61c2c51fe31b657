/*
 * Implements pages, their bar buttons and their navigation stack, and binds them to runtime
 * classes by selector. A page's view is made on demand by messages sent to the page itself, which
 * lets a subclass supply its own loadView and viewDidLoad. Ownership runs downwards: a page holds
 * the page it presents and a navigation controller holds its stack, while the links back up are
 * weak. Presenting, dismissing, pushing and popping only change these links and a flag; nothing is
 * drawn or animated here.
 */
#include "ui/view_controller.h"

#include "ui/classes.h"
#include "ui/table_view.h"

#include "ui/label.h"
#include "ui/text_view.h"

namespace ui {

using namespace rt::literals;

namespace {

// Read when a default view is made, so a change affects only views loaded later.
Size g_default_view_size { 768, 1024 };

void call_completion(const rt::Id& completion)
{
    rt::call_block<void()>(completion);
}

} // namespace

rt::Class& BarButtonItem::runtime_class()
{
    static rt::Class& cls = rt::define_class<BarButtonItem>("UIBarButtonItem",
        rt::method<&BarButtonItem::target_object>("target"),
        rt::method<&BarButtonItem::action_name>("action"));
    return cls;
}

// Null for a button made by the default constructor, which has no action.
rt::Id BarButtonItem::action_name() const
{
    return action_ ? rt::box(action_->name()) : nullptr;
}

BarButtonItem::BarButtonItem(std::string title, Style style, const rt::Id& target, rt::Selector action)
    : title_(std::move(title))
    , style_(style)
    , target_(target)
    , action_(action)
{
}

// Every system kind gets the title "Done" and the done style, which fits while system_done is the
// only enumerator; another kind needs a choice here.
BarButtonItem::BarButtonItem(SystemItem item, const rt::Id& target, rt::Selector action)
    : BarButtonItem("Done", done, target, action)
{
    system_item_ = item;
}

void BarButtonItem::tap()
{
    // The lock keeps the target alive while the action runs; a target already gone makes the tap
    // do nothing.
    const rt::Id target = target_.lock();
    if (!target || !action_)
        return;
    const std::optional<rt::Method> method = target->isa().method(*action_);
    if (!method)
        return;
    // An action that takes one argument receives this button; any other is sent without arguments.
    if (method->argument_count() == 1)
        rt::perform(target, *action_, { rt::ref(*this) });
    else
        rt::perform(target, *action_);
}

rt::Class& NavigationItem::runtime_class()
{
    static rt::Class& cls = rt::define_class<NavigationItem>("UINavigationItem",
        rt::method<&NavigationItem::setLeftBarButtonItem>("setLeftBarButtonItem:"),
        rt::method<&NavigationItem::setRightBarButtonItem>("setRightBarButtonItem:"),
        rt::method<&NavigationItem::left_bar_button_item>("leftBarButtonItem"),
        rt::method<&NavigationItem::right_bar_button_item>("rightBarButtonItem"));
    return cls;
}

// view() reaches loadView and viewDidLoad by selector, so both must stay in this table.
rt::Class& ViewController::runtime_class()
{
    static rt::Class& cls = rt::define_class<ViewController>("UIViewController",
        rt::method<&ViewController::loadView>("loadView"),
        rt::method<&ViewController::viewDidLoad>("viewDidLoad"),
        rt::method<&ViewController::view_object>("view"), rt::method<&ViewController::title_object>("title"),
        rt::method<&ViewController::setTitle>("setTitle:"),
        rt::method<&ViewController::navigationItem>("navigationItem"),
        rt::method<&ViewController::setModalPresentationStyle>("setModalPresentationStyle:"),
        rt::method<&ViewController::presentViewController_animated_completion>(
            "presentViewController:animated:completion:"),
        rt::method<&ViewController::dismissViewControllerAnimated_completion>(
            "dismissViewControllerAnimated:completion:"));
    return cls;
}

void ViewController::set_default_view_size(Size size)
{
    g_default_view_size = size;
}

std::shared_ptr<View> ViewController::view()
{
    // While loadView runs, a nested call returns the view as it stands, possibly null, instead of
    // starting a second load. A view set beforehand also ends here, with no viewDidLoad sent.
    if (view_ || loading_)
        return view_;
    loading_ = true;
    rt::send(*this, "loadView"_sel);
    // Covers a loadView that set no view, so viewDidLoad can rely on one.
    if (!view_)
        view_ = rt::make<View>(Rect { { 0, 0 }, g_default_view_size });
    loading_ = false;
    rt::send(*this, "viewDidLoad"_sel);
    return view_;
}

void ViewController::loadView()
{
    view_ = rt::make<View>(Rect { { 0, 0 }, g_default_view_size });
}

void ViewController::set_title(std::string title)
{
    title_ = std::move(title);
    // The copy goes one way: a title set directly on the item does not reach the page. An item not
    // made yet picks up the title in navigation_item().
    if (navigation_item_)
        navigation_item_->set_title(title_);
}

const std::shared_ptr<NavigationItem>& ViewController::navigation_item()
{
    if (!navigation_item_) {
        navigation_item_ = rt::make<NavigationItem>();
        navigation_item_->set_title(title_);
    }
    return navigation_item_;
}

std::shared_ptr<NavigationController> ViewController::navigation_controller() const
{
    return navigation_controller_.lock();
}

// An empty title answers null, so callers cannot tell it from one never set.
rt::Id ViewController::title_object() const
{
    return title_.empty() ? nullptr : rt::box(title_);
}

void ViewController::setTitle(const rt::Id& title)
{
    set_title(rt::unbox_string(title));
}

void ViewController::setModalPresentationStyle(std::int64_t style)
{
    presentation_style_ = static_cast<PresentationStyle>(style);
}

void ViewController::presentViewController_animated_completion(
    const std::shared_ptr<ViewController>& page, bool animated, const rt::Id& completion)
{
    // Recorded before the checks, so a refused request counts too. With a null page, or one
    // already presented, the method then returns without calling completion.
    last_transition_animated_ = animated;
    if (!page || presented_)
        return;
    presented_ = page;
    // Weak, because presented_ already owns the page and a strong link back would form a cycle.
    page->presenting_ = rt::weak(*this);
    call_completion(completion);
}

void ViewController::dismissViewControllerAnimated_completion(bool animated, const rt::Id& completion)
{
    last_transition_animated_ = animated;
    // Finds the page whose presented_ is to be cleared: this one if it presents something, else
    // the one presenting it, else the one presenting its navigation controller. If A presents a
    // navigation controller holding P, dismissing from P clears A's link.
    std::shared_ptr<ViewController> presenter = presented_ ? rt::ref(*this) : presenting_.lock();
    if (auto nav = navigation_controller_.lock(); !presenter && nav)
        presenter = nav->presenting_.lock();
    if (presenter && presenter->presented_) {
        // The back link goes first, since dropping presented_ may destroy the page.
        presenter->presented_->presenting_.reset();
        presenter->presented_.reset();
    }
    // Runs even when there was nothing to dismiss.
    call_completion(completion);
}

rt::Class& NavigationController::runtime_class()
{
    static rt::Class& cls = rt::define_class<NavigationController, ViewController>("UINavigationController",
        rt::method<&NavigationController::pushViewController_animated>("pushViewController:animated:"),
        rt::method<&NavigationController::popViewControllerAnimated>("popViewControllerAnimated:"),
        rt::method<&NavigationController::top_view_controller>("topViewController"));
    return cls;
}

// A null root is ignored by the push and gives an empty stack.
std::shared_ptr<NavigationController> NavigationController::with_root(
    const std::shared_ptr<ViewController>& root)
{
    auto navigation = rt::make<NavigationController>();
    navigation->pushViewController_animated(root, false);
    return navigation;
}

std::shared_ptr<ViewController> NavigationController::top_view_controller() const
{
    return pages_.empty() ? nullptr : pages_.back();
}

void NavigationController::pushViewController_animated(const std::shared_ptr<ViewController>& page, bool)
{
    if (!page)
        return;
    page->navigation_controller_ = rt::weak(*this);
    pages_.push_back(page);
}

void NavigationController::popViewControllerAnimated(bool)
{
    // The root stays: [A, B] pops to [A], and a further pop changes nothing.
    if (pages_.size() <= 1)
        return;
    pages_.back()->navigation_controller_.reset();
    pages_.pop_back();
}

rt::Class& AttributedText::runtime_class()
{
    static rt::Class& cls = rt::define_class<AttributedText>("NSAttributedString");
    return cls;
}

rt::Class& TextView::runtime_class()
{
    static rt::Class& cls = rt::define_class<TextView, View>("UITextView",
        rt::method<&TextView::setAttributedText>("setAttributedText:"),
        rt::method<&TextView::attributed_text>("attributedText"),
        rt::method<&TextView::setEditable>("setEditable:"));
    return cls;
}

// The offset takes effect at once and unclamped; the animation flag is ignored.
void TextView::setContentOffset(const Point& offset, bool)
{
    content_offset_ = offset;
}

rt::Id TextView::accessibility_text() const
{
    return text_ && !text_->text().empty() ? rt::box(text_->text().string()) : nullptr;
}

// The static runs the registration once, and later calls get the same status, even a failure. A
// new class must be added to this list as well as given a runtime_class().
support::Status register_classes()
{
    static const support::Status registered = [] {
        return rt::register_classes(
            { &View::runtime_class(), &Label::runtime_class(), &ViewController::runtime_class(),
                &NavigationController::runtime_class(), &NavigationItem::runtime_class(),
                &BarButtonItem::runtime_class(), &TextView::runtime_class(), &AttributedText::runtime_class(),
                &IndexPath::runtime_class(), &TableViewCell::runtime_class(), &TableView::runtime_class() });
    }();
    return registered;
}

} // namespace ui
