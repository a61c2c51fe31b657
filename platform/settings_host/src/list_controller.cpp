/*
 * Gives list pages their runtime methods and passes their reloads on to the host, if it is still
 * alive.
 */
#include "settings_host/list_controller.h"

using namespace rt::literals;

rt::Class& ListController::runtime_class()
{
    static rt::Class& cls = rt::define_class<ListController, ui::ViewController>("ListController",
        rt::method<&ListController::specifiers>("specifiers"),
        rt::method<&ListController::specifier>("specifier"),
        rt::method<&ListController::setSpecifier>("setSpecifier:"),
        rt::method<&ListController::reloadSpecifiers>("reloadSpecifiers"),
        rt::method<&ListController::reloadSpecifier>("reloadSpecifier:"),
        rt::method<&ListController::presentedViewController>("presentedViewController"));
    return cls;
}

rt::Id ListController::specifiers()
{
    return specifiers_;
}

void ListController::reloadSpecifiers()
{
    // Cleared before asking, or an override that builds its rows only while the cache is unset
    // would answer the old ones.
    specifiers_ = nullptr;
    // Sent by name because the C++ method is not virtual; a direct call would miss a subclass's
    // override.
    const rt::Id rows = rt::send<rt::Id>(*this, "specifiers"_sel);
    if (const std::shared_ptr<ListHost> host = host_.lock()) {
        host->pageDidReloadRows(*this, rows);
    }
}

void ListController::reloadSpecifier(const rt::Id& row)
{
    auto typed = std::dynamic_pointer_cast<Specifier>(row);
    // Null or an object that is no Specifier is ignored.
    if (!typed) {
        return;
    }
    if (const std::shared_ptr<ListHost> host = host_.lock()) {
        host->pageDidReloadRow(*this, typed);
    }
}
