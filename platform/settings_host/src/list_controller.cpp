#include <settings_host/list_controller.h>

using namespace rt::literals;

rt::Class& ListController::runtime_class()
{
    static rt::Class& cls = rt::define_class<ListController>(
        "ListController", rt::method<&ListController::specifiers>("specifiers"),
        rt::method<&ListController::specifier>("specifier"), rt::method<&ListController::setSpecifier>("setSpecifier:"),
        rt::method<&ListController::reloadSpecifiers>("reloadSpecifiers"),
        rt::method<&ListController::reloadSpecifier>("reloadSpecifier:"),
        rt::method<&ListController::presentViewController_animated_completion>(
            "presentViewController:animated:completion:"),
        rt::method<&ListController::dismissViewControllerAnimated_completion>(
            "dismissViewControllerAnimated:completion:"),
        rt::method<&ListController::presentedViewController>("presentedViewController"),
        rt::method<&ListController::title>("title"), rt::method<&ListController::setTitle>("setTitle:"));
    return cls;
}

rt::Id ListController::specifiers()
{
    return specifiers_;
}

void ListController::reloadSpecifiers()
{
    specifiers_ = nullptr;
    rt::send<rt::Id>(*this, "specifiers"_sel);
    if (const std::shared_ptr<ListHost> host = host_.lock()) {
        host->pageDidReloadRows(*this);
    }
}

void ListController::reloadSpecifier(const rt::Id& row)
{
    auto typed = std::dynamic_pointer_cast<Specifier>(row);
    if (!typed) {
        return;
    }
    if (const std::shared_ptr<ListHost> host = host_.lock()) {
        host->pageDidReloadRow(*this, typed);
    }
}

void ListController::presentViewController_animated_completion(const rt::Id& page, bool /*animated*/,
                                                               const rt::Id& completion)
{
    presented_ = page;
    if (auto list = std::dynamic_pointer_cast<ListController>(page)) {
        list->presenting_ = rt::ref(*this);
    }
    rt::call_block<void()>(completion);
}

void ListController::dismissViewControllerAnimated_completion(bool animated, const rt::Id& completion)
{
    if (!presented_) {
        if (const std::shared_ptr<ListController> presenting = presenting_.lock()) {
            presenting->dismissViewControllerAnimated_completion(animated, completion);
            return;
        }
    }
    presented_ = nullptr;
    rt::call_block<void()>(completion);
}
