// Pages: view controllers with a lazily loaded view, modal presentation, navigation containers and
// bar buttons. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "ui/view.h"

namespace ui {

class NavigationController;

// A button of a navigation bar: a title, and an action sent to a target held weakly.
class BarButtonItem final : public rt::Object {
public:
    static rt::Class& runtime_class();
    enum Style : std::int64_t { plain = 0, done = 2 };
    enum SystemItem : std::int64_t { system_done = 0 };
    BarButtonItem() = default;
    BarButtonItem(std::string title, Style style, const rt::Id& target, rt::Selector action);
    // A button of a system kind, with the title and style the toolkit gives that kind.
    BarButtonItem(SystemItem item, const rt::Id& target, rt::Selector action);

    const std::string& title() const { return title_; }
    Style style() const { return style_; }
    // The system kind the button was made as, if any.
    std::optional<SystemItem> system_item() const { return system_item_; }
    // What a tap does: sends the action, with this item as its one argument, to the target.
    void tap();
    rt::Id target_object() const { return target_.lock(); } // target
    rt::Id action_name() const; // action: the method name, or null

private:
    std::string title_;
    Style style_ = plain;
    std::optional<SystemItem> system_item_;
    rt::Weak<> target_;
    std::optional<rt::Selector> action_;
};

// The title and bar buttons a page shows in a navigation bar.
class NavigationItem final : public rt::Object {
public:
    static rt::Class& runtime_class();
    const std::string& title() const { return title_; }
    void set_title(std::string title) { title_ = std::move(title); }
    const std::shared_ptr<BarButtonItem>& left_bar_button_item() const { return left_; }
    const std::shared_ptr<BarButtonItem>& right_bar_button_item() const { return right_; }

    void setLeftBarButtonItem(const std::shared_ptr<BarButtonItem>& item)
    {
        left_ = item;
    } // setLeftBarButtonItem:
    void setRightBarButtonItem(const std::shared_ptr<BarButtonItem>& item)
    {
        right_ = item;
    } // setRightBarButtonItem:

private:
    std::string title_;
    std::shared_ptr<BarButtonItem> left_;
    std::shared_ptr<BarButtonItem> right_;
};

class ViewController : public rt::Object {
public:
    static rt::Class& runtime_class();
    enum PresentationStyle : std::int64_t { full_screen = 0, page_sheet = 1, form_sheet = 2 };

    // The page's root view. The first call loads it: it sends "loadView" (the default makes a plain
    // view of the size set with set_default_view_size) and then "viewDidLoad", once.
    std::shared_ptr<View> view();
    bool is_view_loaded() const { return view_ != nullptr; }
    void set_view(const std::shared_ptr<View>& view) { view_ = view; }
    // The size of the root view the default loadView makes.
    static void set_default_view_size(Size size);

    const std::string& title() const { return title_; }
    void set_title(std::string title);
    const std::shared_ptr<NavigationItem>& navigation_item();
    std::shared_ptr<NavigationController> navigation_controller() const;
    std::shared_ptr<ViewController> presented_view_controller() const { return presented_; }
    std::shared_ptr<ViewController> presenting_view_controller() const { return presenting_.lock(); }
    PresentationStyle modal_presentation_style() const { return presentation_style_; }
    // Whether the last present or dismiss asked of this page was to be animated.
    bool last_transition_animated() const { return last_transition_animated_; }

    // Runtime methods, under the selector in the comment.
    void loadView(); // loadView
    void viewDidLoad() { } // viewDidLoad
    std::shared_ptr<View> view_object() { return view(); } // view
    rt::Id title_object() const; // title
    void setTitle(const rt::Id& title); // setTitle:
    std::shared_ptr<NavigationItem> navigationItem() { return navigation_item(); } // navigationItem
    void setModalPresentationStyle(std::int64_t style); // setModalPresentationStyle:
    // Presents page over this one and then calls completion (a block of void(), or null).
    void presentViewController_animated_completion(
        const std::shared_ptr<ViewController>& page, bool animated, const rt::Id& completion);
    // Dismisses the page this one presents, or, presenting none, this page itself.
    void dismissViewControllerAnimated_completion(bool animated, const rt::Id& completion);

private:
    friend class NavigationController;
    std::shared_ptr<View> view_;
    bool loading_ = false;
    std::string title_;
    std::shared_ptr<NavigationItem> navigation_item_;
    rt::Weak<NavigationController> navigation_controller_;
    std::shared_ptr<ViewController> presented_;
    rt::Weak<ViewController> presenting_;
    PresentationStyle presentation_style_ = full_screen;
    bool last_transition_animated_ = false;
};

// A stack of pages, the top one shown.
class NavigationController final : public ViewController {
public:
    static rt::Class& runtime_class();
    static std::shared_ptr<NavigationController> with_root(const std::shared_ptr<ViewController>& root);

    const std::vector<std::shared_ptr<ViewController>>& view_controllers() const { return pages_; }
    std::shared_ptr<ViewController> top_view_controller() const;

    void pushViewController_animated(
        const std::shared_ptr<ViewController>& page, bool animated); // pushViewController:animated:
    void popViewControllerAnimated(bool animated); // popViewControllerAnimated:

private:
    std::vector<std::shared_ptr<ViewController>> pages_;
};

} // namespace ui
