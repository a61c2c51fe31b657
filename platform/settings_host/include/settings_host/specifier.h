// Rows of a list page. A Specifier names its title, its cell kind, the object it talks to
// (held weakly: a page owns its rows, so a row never keeps its page alive), the method names
// of its getter, setter and button action, the page class it opens, and properties under
// text keys. Properties may be written from any thread while others read them.
#pragma once

#include "runtime/runtime.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Cell kinds, as a row's cell argument.
enum CellKind : std::int64_t {
    LinkListCell = 2, // a tap opens a page of the row's detail class
    TitleValueCell = 4, // the title, and beside it the getter's text
    SwitchCell = 6, // a switch showing the getter's Boolean; a flip calls the setter
    ButtonCell = 13, // a button; a tap calls the button action
};

// Host property keys.
inline constexpr std::string_view IDKey = "id";
inline constexpr std::string_view CellClassKey = "cellClass";
inline constexpr std::string_view EnabledKey = "enabled";
inline constexpr std::string_view ValueKey = "value";
inline constexpr std::string_view LazyIconLoading = "lazyIconLoading";
inline constexpr std::string_view LazyIconAppID = "lazyIconAppID";
inline constexpr std::string_view FooterTextGroupKey = "footerText";
inline constexpr std::string_view FooterCellClassGroupKey = "footerCellClass";
inline constexpr std::string_view FooterHyperlinkViewTitleKey = "footerHyperlinkTitle";
inline constexpr std::string_view FooterHyperlinkViewLinkRangeKey = "footerHyperlinkLinkRange";
inline constexpr std::string_view FooterHyperlinkViewTargetKey = "footerHyperlinkTarget";
inline constexpr std::string_view FooterHyperlinkViewActionKey = "footerHyperlinkAction";

// The host's text form of a character range: "{start, length}".
std::string StringFromRange(std::size_t start, std::size_t length);
// Reads that form back; no value for any other text.
std::optional<std::pair<std::size_t, std::size_t>> RangeFromString(std::string_view text);

// A reference that does not own its object, as a value that can be stored in a property
// (FooterHyperlinkViewTargetKey).
class WeakReference final : public rt::Object {
public:
    explicit WeakReference(rt::Weak<> object = {})
        : object_(std::move(object))
    {
    }
    static rt::Class& runtime_class();
    static rt::Id to(const rt::Id& object);
    rt::Id object() const { return object_.lock(); }

private:
    rt::Weak<> object_;
};

class Specifier final : public rt::Object {
public:
    static rt::Class& runtime_class();

    // A group row without or with a header (identifier and name are boxed strings).
    static std::shared_ptr<Specifier> groupSpecifierWithID(const rt::Id& identifier);
    static std::shared_ptr<Specifier> groupSpecifierWithID_name(const rt::Id& identifier, const rt::Id& name);
    // name: title (boxed string or null); target: the object the row talks to; set, get: method
    // names (boxed strings or null); detail: a page class or null; cell: a CellKind; edit: unused.
    static std::shared_ptr<Specifier> preferenceSpecifierNamed_target_set_get_detail_cell_edit(
        const rt::Id& name, const rt::Id& target, const rt::Id& set, const rt::Id& get, const rt::Id& detail,
        std::int64_t cell, const rt::Id& edit);

    void setProperty_forKey(const rt::Id& value, const rt::Id& key);
    rt::Id propertyForKey(const rt::Id& key) const;
    void setProperty(const rt::Id& value, std::string_view key);
    rt::Id propertyForKey(std::string_view key) const;

    void setButtonAction(const rt::Id& action);

    rt::Id name() const { return name_; }
    rt::Id identifier() const { return propertyForKey(IDKey); }
    rt::Id target() const { return target_.lock(); }
    std::optional<rt::Selector> getter() const { return getter_; }
    std::optional<rt::Selector> setter() const { return setter_; }
    std::optional<rt::Selector> buttonAction() const;
    rt::Id detailControllerClass() const { return detail_; }
    std::int64_t cellType() const { return cell_; }
    bool isGroup() const { return group_; }
    // False only when EnabledKey holds false.
    bool isEnabled() const;

private:
    rt::Id name_;
    rt::Weak<> target_;
    std::optional<rt::Selector> getter_;
    std::optional<rt::Selector> setter_;
    rt::Id detail_;
    std::int64_t cell_ = 0;
    bool group_ = false;

    mutable std::mutex mutex_;
    // A row holds a handful of properties, and a list may hold a million rows: a short list
    // searched in order, under keys kept once for the whole process.
    std::vector<std::pair<const std::string*, rt::Id>> properties_;
    std::optional<rt::Selector> button_action_;
};
