// List pages. A ListController is a toolkit page (it presents and dismisses pages as any page
// does) that holds the cached row list (unset, or a boxed list of Specifier) and the row that
// opened it. The host calls every member on the main thread. Subclasses override "specifiers"
// in their class block; the base answers the cached list, null while it is unset.
#pragma once

#include "settings_host/specifier.h"

#include "runtime/runtime.h"
#include "ui/view_controller.h"

#include <memory>

class ListController;

// What a page tells the host that shows it.
class ListHost {
public:
    virtual ~ListHost() = default;
    // reloadSpecifiers: the page has new rows, what its specifiers answered (null for no list).
    virtual void pageDidReloadRows(ListController& page, const rt::Id& rows) = 0;
    // reloadSpecifier: the host reads the row's value again and refreshes or remakes its cell.
    virtual void pageDidReloadRow(ListController& page, const std::shared_ptr<Specifier>& row) = 0;
};

class ListController : public ui::ViewController {
public:
    static rt::Class& runtime_class();

    rt::Id specifiers();
    rt::Id specifier() const { return specifier_; }
    void setSpecifier(const rt::Id& row) { specifier_ = row; }

    // Discards the cached row list, asks "specifiers" again and has the host show the rows it
    // answered.
    void reloadSpecifiers();
    // Has the host read row's value again through its getter and refresh its cell.
    void reloadSpecifier(const rt::Id& row);

    // The page this one presents, or null.
    rt::Id presentedViewController() const { return presented_view_controller(); }

    // The host that shows the page (held weakly).
    void setHost(std::weak_ptr<ListHost> host) { host_ = std::move(host); }

protected:
    // The cached row list, for subclasses that build it.
    const rt::Id& cachedSpecifiers() const { return specifiers_; }
    void setCachedSpecifiers(rt::Id rows) { specifiers_ = std::move(rows); }

private:
    rt::Id specifiers_;
    rt::Id specifier_;
    std::weak_ptr<ListHost> host_;
};
