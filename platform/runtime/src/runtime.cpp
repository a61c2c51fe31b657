// The class table, selectors, method caches, associated objects and members read by name.
//
// Locking: one lock of the class table (a shared_mutex) guards the table and every class's methods and
// instance variables. A send never takes it once the receiver's class has a complete cache: caches are
// immutable tables published with a release store, and a method change swaps every class back to the
// empty cache so the next send rebuilds under the lock. Replaced tables stay allocated until exit, so a
// reader that loaded one just before the swap still reads valid memory.
#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <deque>
#include <shared_mutex>
#include <unordered_map>

#include "runtime/box.h"
#include "runtime/message.h"

namespace rt {

namespace {

// Each selector's text, kept once. A selector is the address of its text's view, which stays where it
// is as the table grows.
class SelectorTable {
public:
    // The interned view of name, or null; the caller holds the lock.
    const std::string_view* find_locked(std::string_view name) const
    {
        const auto found = views_.find(name);
        return found != views_.end() ? &found->second : nullptr;
    }

    // The interned view of name, added if it is new; the caller holds the lock.
    const std::string_view* intern_locked(std::string_view name)
    {
        auto found = views_.find(name);
        if (found == views_.end()) {
            found = views_.emplace(std::string(name), std::string_view {}).first;
            found->second = found->first;
        }
        return &found->second;
    }

    // A plain lock: interning is start-up's work and a send never interns.
    std::mutex mutex;

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    std::unordered_map<std::string, std::string_view, TextHash, std::equal_to<>> views_;
};

// Never destroyed: objects held in other libraries' statics may be released after this library's
// statics are gone, and still ask for their class.
SelectorTable& selector_table()
{
    static SelectorTable& table = *std::make_unique<SelectorTable>().release();
    return table;
}

// Two free slots: what a class holds until a send builds its cache, and the table of a built cache
// that has no methods.
constinit detail::CacheEntry g_no_entries[2] {};
constinit const detail::Cache g_empty_cache { g_no_entries };

const detail::Cache& empty_cache()
{
    return g_empty_cache;
}

std::string demangle(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::string receiver_name(const Object& receiver)
{
    const Class& cls = receiver.isa();
    return cls.is_meta() ? cls.name() + " (class)" : cls.name();
}

std::string class_name_of(const Id& object)
{
    return object ? object->isa().name() : std::string("null");
}

} // namespace

Selector Selector::intern(SelectorName name)
{
    SelectorTable& table = selector_table();
    const std::lock_guard lock(table.mutex);
    return Selector(table.intern_locked(name.text()));
}

std::optional<Selector> Selector::find(std::string_view name)
{
    SelectorTable& table = selector_table();
    const std::lock_guard lock(table.mutex);
    const std::string_view* found = table.find_locked(name);
    if (found == nullptr)
        return std::nullopt;
    return Selector(found);
}

std::string signature_text(std::uint64_t signature)
{
    std::string text;
    for (; signature != 0; signature >>= 8)
        text.push_back(static_cast<char>(signature & 0xff));
    return text;
}

std::string Method::signature() const
{
    return signature_text(type->signature);
}

std::size_t Method::argument_count() const
{
    return signature().size() - 1;
}

MessageError::MessageError(
    Reason reason, std::string class_name, std::string selector, const std::string& detail)
    : std::runtime_error(class_name + "::" + selector + ": " + detail)
    , reason_(reason)
    , class_name_(std::move(class_name))
    , selector_(std::move(selector))
{
}

namespace detail {

struct SideTable {
    std::vector<std::pair<const void*, Id>> associated;
    std::vector<std::pair<std::string, Id>> ivars;
};

void throw_unrecognized(const Object& receiver, Selector selector)
{
    throw MessageError(MessageError::Reason::unrecognized_selector, receiver_name(receiver),
        std::string(selector.name()), "unrecognized selector");
}

void throw_signature(const Object& receiver, Selector selector, std::uint64_t method, std::uint64_t sent)
{
    throw MessageError(MessageError::Reason::signature_mismatch, receiver_name(receiver),
        std::string(selector.name()),
        "signature is \"" + signature_text(method) + "\", sent as \"" + signature_text(sent) + "\"");
}

void throw_argument_type(
    const Object& receiver, Selector selector, std::size_t index, const Id& arg, const std::type_info& wanted)
{
    throw MessageError(MessageError::Reason::argument_type, receiver_name(receiver),
        std::string(selector.name()),
        "argument " + std::to_string(index + 1) + " is a " + class_name_of(arg) + ", not a "
            + demangle(wanted));
}

void throw_result_type(
    const Object& receiver, Selector selector, const Id& result, const std::type_info& wanted)
{
    throw MessageError(MessageError::Reason::result_type, receiver_name(receiver),
        std::string(selector.name()), "result is a " + class_name_of(result) + ", not a " + demangle(wanted));
}

void throw_argument_count(const Object& receiver, Selector selector, std::size_t wanted, std::size_t given)
{
    throw MessageError(MessageError::Reason::signature_mismatch, receiver_name(receiver),
        std::string(selector.name()),
        "takes " + std::to_string(wanted) + " arguments, given " + std::to_string(given));
}

} // namespace detail

struct Class::Token { };

class ClassTable {
public:
    static ClassTable& shared()
    {
        static ClassTable& table = *std::make_unique<ClassTable>().release();
        return table;
    }

    // Room for the platform's classes and a plug-in's, which start-up defines one by one.
    ClassTable()
    {
        by_name.reserve(128);
        classes.reserve(256);
    }

    // A class known by its C++ type; by name too when named is set and the name is free (null when not).
    Class* define(std::string_view name, Class* superclass, std::optional<std::type_index> type,
        Class::Factory factory, bool named)
    {
        std::unique_lock lock(mutex);
        return define_locked(name, superclass, type, factory, named);
    }

    Class* define_locked(std::string_view name, Class* superclass, std::optional<std::type_index> type,
        Class::Factory factory, bool named)
    {
        if (named && by_name.contains(name))
            return nullptr;
        auto cls = std::make_shared<Class>(Class::Token {}, std::string(name), superclass, false);
        auto meta = std::make_shared<Class>(
            Class::Token {}, std::string(name), superclass ? &superclass->meta() : nullptr, true);
        cls->meta_ = meta.get();
        meta->meta_ = meta.get();
        cls->isa_.store(meta.get(), std::memory_order_relaxed);
        meta->isa_.store(meta.get(), std::memory_order_relaxed);
        cls->factory_ = factory;
        if (superclass != nullptr) {
            cls->tracks_instances_.store(
                superclass->tracks_instances_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        }
        if (type) {
            cls->cxx_type_ = *type;
            if (types_indexed_locked)
                by_type.emplace(*type, cls.get());
        }
        Class* result = cls.get();
        if (named) {
            by_name.emplace(result->name_, result);
            result->registered_ = true;
        }
        classes.push_back(std::move(cls));
        classes.push_back(std::move(meta));
        return result;
    }

    support::Status register_classes(std::initializer_list<Class*> list)
    {
        std::unique_lock lock(mutex);
        for (auto it = list.begin(); it != list.end(); ++it) {
            Class* cls = *it;
            if (cls->registered_)
                continue;
            const auto known = by_name.find(cls->name_);
            const bool twice = std::any_of(list.begin(), it,
                [cls](const Class* other) { return other != cls && other->name_ == cls->name_; });
            if (known != by_name.end() || twice)
                return { support::Code::invalid_input, "class " + cls->name_ + " is already defined" };
        }
        for (Class* cls : list) {
            if (!cls->registered_) {
                by_name.emplace(cls->name_, cls);
                cls->registered_ = true;
            }
        }
        return {};
    }

    // Every class may have cached methods it inherits from the one that changed.
    void invalidate_caches_locked()
    {
        // Until a send builds one, every class holds the empty cache already (classes defined one
        // method at a time at start-up).
        if (!caches_built_locked)
            return;
        for (const auto& cls : classes)
            cls->cache_.store(&empty_cache(), std::memory_order_release);
        caches_built_locked = false;
    }

    // The class made for an object's C++ type. The index is built when an object first asks: start-up
    // makes its objects with rt::make, which sets their class.
    const Class* class_of_type_locked(std::type_index type)
    {
        if (!types_indexed_locked) {
            for (const auto& cls : classes) {
                if (cls->cxx_type_)
                    by_type.emplace(*cls->cxx_type_, cls.get());
            }
            types_indexed_locked = true;
        }
        const auto it = by_type.find(type);
        return it == by_type.end() ? nullptr : it->second;
    }

    // How the ivar of this name in cls's chain is read and written (null accessors: a dynamic one),
    // without copying its texts; nothing when there is none.
    struct IvarAccess {
        Id (*get)(const Object&);
        bool (*set)(Object&, const Id&);
    };
    std::optional<IvarAccess> ivar_access(const Class& cls, std::string_view name)
    {
        std::shared_lock lock(mutex);
        for (const Class* c = &cls; c != nullptr; c = c->superclass_) {
            for (const Ivar& v : c->ivars_) {
                if (v.name == name)
                    return IvarAccess { v.get, v.set };
            }
        }
        return std::nullopt;
    }

    static std::optional<Method> method_locked(const Class& start, Selector selector)
    {
        for (const Class* c = &start; c != nullptr; c = c->superclass_) {
            for (const Method& m : c->methods_) {
                if (m.selector == selector)
                    return m;
            }
        }
        return std::nullopt;
    }

    const detail::Cache& build_cache_locked(const Class& cls)
    {
        // Sized once for every method of the chain; a method shadowed by a subclass's finds its
        // selector already in the table, since the chain is walked from the class upward.
        std::size_t methods = 0;
        for (const Class* c = &cls; c != nullptr; c = c->superclass_)
            methods += c->methods_.size();
        BuiltCache& built = built_caches.emplace_back();
        detail::Cache* const cache = &built.cache;
        cache->complete = true;
        if (methods != 0) {
            std::uint32_t bits = 1;
            while ((std::size_t { 1 } << bits) < methods * 2)
                ++bits;
            const std::size_t size = std::size_t { 1 } << bits;
            built.entries = std::make_unique<detail::CacheEntry[]>(size);
            cache->entries = built.entries.get();
            cache->mask = static_cast<std::uint32_t>(size - 1);
            cache->shift = 64 - bits;
            for (const Class* c = &cls; c != nullptr; c = c->superclass_) {
                for (const Method& m : c->methods_) {
                    std::size_t i = detail::cache_slot(m.selector.key(), cache->shift);
                    while (cache->entries[i].key != nullptr && cache->entries[i].key != m.selector.key())
                        i = (i + 1) & cache->mask;
                    if (cache->entries[i].key == nullptr)
                        cache->entries[i] = { m.selector.key(), m.imp, m.type->signature, m.type };
                }
            }
        }
        cls.cache_.store(cache, std::memory_order_release);
        caches_built_locked = true;
        return *cache;
    }

    std::shared_mutex mutex;
    // Keyed by the classes' own names: a class is never destroyed before exit nor renamed.
    std::unordered_map<std::string_view, Class*> by_name;
    std::unordered_map<std::type_index, Class*> by_type; // complete once types_indexed_locked is set
    std::vector<std::shared_ptr<Class>> classes;
    // Every cache built, replaced ones too: a reader that loaded one just before it was replaced still
    // reads valid memory.
    struct BuiltCache {
        detail::Cache cache { g_no_entries };
        std::unique_ptr<detail::CacheEntry[]> entries;
    };
    std::deque<BuiltCache> built_caches;
    bool caches_built_locked = false; // a class holds a cache built since the last invalidation
    bool types_indexed_locked = false;
};

Object::Object() = default;
Object::~Object() = default;

Class& Object::runtime_class()
{
    static Class& cls = Class::define_cxx(
        "Object", nullptr, std::type_index(typeid(Object)), []() -> Id { return std::make_shared<Object>(); },
        true);
    return cls;
}

const Class& Object::resolve_isa() const
{
    ClassTable& table = ClassTable::shared();
    const std::type_index type(typeid(*this));
    const Class* found = nullptr;
    bool indexed = false;
    {
        std::shared_lock lock(table.mutex);
        indexed = table.types_indexed_locked;
        if (indexed)
            found = table.class_of_type_locked(type);
    }
    if (!indexed) {
        std::unique_lock lock(table.mutex);
        found = table.class_of_type_locked(type);
    }
    if (found == nullptr)
        throw ClassError("an object of C++ type " + demangle(typeid(*this)) + " has no runtime class");
    isa_.store(found, std::memory_order_relaxed);
    return *found;
}

bool Object::is_kind_of(const Class& cls) const
{
    return isa().is_subclass_of(cls);
}

bool Object::responds_to(Selector selector) const
{
    return isa().find(selector) != nullptr;
}

std::string Object::description() const
{
    return "<" + isa().name() + ">";
}

Class::Class(Token, std::string name, Class* superclass, bool is_meta)
    : name_(std::move(name))
    , superclass_(superclass)
    , cache_(&empty_cache())
    , is_meta_(is_meta)
{
}

Class::~Class()
{
    const std::unique_ptr<detail::InstanceList> instances(instances_.load(std::memory_order_acquire));
}

Class* Class::named(std::string_view name)
{
    ClassTable& table = ClassTable::shared();
    std::shared_lock lock(table.mutex);
    auto it = table.by_name.find(name);
    return it == table.by_name.end() ? nullptr : it->second;
}

Class& Class::define_cxx(
    std::string_view name, Class* superclass, std::type_index type, Factory factory, bool named)
{
    return *ClassTable::shared().define(name, superclass, type, factory, named);
}

namespace {
// The runtime's own classes take their names before any library can register one.
void define_own_classes()
{
    static const Class* const own[] = { &Object::runtime_class(), &Boolean::runtime_class(),
        &Number::runtime_class(), &String::runtime_class(), &Date::runtime_class(), &List::runtime_class(),
        &Map::runtime_class(), &Block::runtime_class() };
    (void)own;
}
} // namespace

Class* Class::define(std::string_view name, Class* superclass)
{
    define_own_classes();
    return ClassTable::shared().define(name, superclass, std::nullopt, nullptr, true);
}

support::Status register_classes(std::initializer_list<Class*> classes)
{
    define_own_classes();
    return ClassTable::shared().register_classes(classes);
}

bool Class::has_cxx_type(std::type_index type) const
{
    for (const Class* c = this; c != nullptr; c = c->superclass_) {
        if (c->cxx_type_ == type)
            return true;
    }
    return false;
}

bool Class::is_subclass_of(const Class& other) const
{
    for (const Class* c = this; c != nullptr; c = c->superclass_) {
        if (c == &other)
            return true;
    }
    return false;
}

namespace {
std::atomic<std::uint64_t> g_instance_order { 0 };
}

struct detail::InstanceList {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, Weak<>>> entries; // (order made, instance)
    std::size_t prune_at = 64;
};

detail::InstanceList& Class::instance_list() const
{
    detail::InstanceList* list = instances_.load(std::memory_order_acquire);
    if (list != nullptr)
        return *list;
    auto made = std::make_unique<detail::InstanceList>();
    if (instances_.compare_exchange_strong(list, made.get(), std::memory_order_acq_rel))
        return *made.release();
    return *list; // another thread's, made first
}

void Class::note_instance(const Id& instance) const
{
    if (!tracks_instances_.load(std::memory_order_relaxed))
        return;
    const std::uint64_t order = g_instance_order.fetch_add(1, std::memory_order_relaxed);
    detail::InstanceList& list = instance_list();
    std::lock_guard lock(list.mutex);
    if (list.entries.size() >= list.prune_at) {
        std::erase_if(list.entries, [](const auto& entry) { return entry.second.expired(); });
        list.prune_at = std::max<std::size_t>(64, list.entries.size() * 2);
    }
    list.entries.emplace_back(order, instance);
}

void Class::keep_no_instances()
{
    tracks_instances_.store(false, std::memory_order_relaxed);
}

std::vector<Id> Class::live_instances() const
{
    std::vector<const Class*> classes;
    {
        ClassTable& table = ClassTable::shared();
        std::shared_lock lock(table.mutex);
        for (const auto& cls : table.classes) {
            if (!cls->is_meta_ && cls->is_subclass_of(*this))
                classes.push_back(cls.get());
        }
    }
    std::vector<std::pair<std::uint64_t, Id>> found;
    for (const Class* cls : classes) {
        detail::InstanceList* list = cls->instances_.load(std::memory_order_acquire);
        if (list == nullptr)
            continue;
        std::lock_guard lock(list->mutex);
        for (const auto& [order, weak] : list->entries) {
            if (Id instance = weak.lock())
                found.emplace_back(order, std::move(instance));
        }
    }
    std::ranges::sort(found, {}, &std::pair<std::uint64_t, Id>::first);
    std::vector<Id> instances;
    instances.reserve(found.size());
    for (auto& entry : found)
        instances.push_back(std::move(entry.second));
    return instances;
}

void Class::forbid_instances()
{
    std::unique_lock lock(ClassTable::shared().mutex);
    forbids_instances_ = true;
}

bool Class::forbids_instances() const
{
    std::shared_lock lock(ClassTable::shared().mutex);
    return forbids_instances_;
}

Id Class::create() const
{
    if (forbids_instances())
        throw ClassError("class " + name_ + " has no instances");
    for (const Class* c = this; c != nullptr && !is_meta_; c = c->superclass_) {
        if (c->factory_ != nullptr) {
            Id object = c->factory_();
            object->isa_.store(this, std::memory_order_relaxed);
            note_instance(object);
            return object;
        }
        if (c->cxx_type_)
            break;
    }
    throw ClassError("class " + name_ + " cannot make instances by name");
}

void Class::check_owner_locked(const Method& method) const
{
    if (forbids_instances_ || method.owner == std::type_index(typeid(Object)) || has_cxx_type(method.owner))
        return;
    throw ClassError(name_ + "::" + std::string(method.selector.name())
        + ": the implementation is for C++ type " + method.owner.name() + ", which instances of " + name_
        + " are not");
}

bool Class::add_method_locked(const Method& method)
{
    check_owner_locked(method);
    for (const Method& m : methods_) {
        if (m.selector == method.selector)
            return false;
    }
    methods_.push_back(method);
    return true;
}

bool Class::add_method(const Method& method)
{
    ClassTable& table = ClassTable::shared();
    std::unique_lock lock(table.mutex);
    if (!add_method_locked(method))
        return false;
    table.invalidate_caches_locked();
    return true;
}

std::optional<Method> Class::replace_method(const Method& method)
{
    ClassTable& table = ClassTable::shared();
    std::unique_lock lock(table.mutex);
    check_owner_locked(method);
    std::optional<Method> previous = ClassTable::method_locked(*this, method.selector);
    bool replaced = false;
    for (Method& m : methods_) {
        if (m.selector == method.selector) {
            m = method;
            replaced = true;
        }
    }
    if (!replaced)
        methods_.push_back(method);
    table.invalidate_caches_locked();
    return previous;
}

std::optional<Method> Class::method(Selector selector) const
{
    std::shared_lock lock(ClassTable::shared().mutex);
    return ClassTable::method_locked(*this, selector);
}

std::optional<Method> Class::own_method(Selector selector) const
{
    std::shared_lock lock(ClassTable::shared().mutex);
    for (const Method& m : methods_) {
        if (m.selector == selector)
            return m;
    }
    return std::nullopt;
}

std::vector<Method> Class::own_methods() const
{
    std::shared_lock lock(ClassTable::shared().mutex);
    return { methods_.begin(), methods_.end() };
}

bool Class::add_ivar_locked(Ivar&& ivar)
{
    for (const Ivar& v : ivars_) {
        if (v.name == ivar.name)
            return false;
    }
    ivars_.push_back(std::move(ivar));
    return true;
}

bool Class::add_ivar(Ivar ivar)
{
    std::unique_lock lock(ClassTable::shared().mutex);
    return add_ivar_locked(std::move(ivar));
}

std::optional<Ivar> Class::ivar(std::string_view name) const
{
    std::shared_lock lock(ClassTable::shared().mutex);
    for (const Class* c = this; c != nullptr; c = c->superclass_) {
        for (const Ivar& v : c->ivars_) {
            if (v.name == name)
                return v;
        }
    }
    return std::nullopt;
}

const detail::CacheEntry* Class::find_slow(Selector selector) const
{
    ClassTable& table = ClassTable::shared();
    std::unique_lock lock(table.mutex);
    const detail::Cache* cache = cache_.load(std::memory_order_acquire);
    if (!cache->complete)
        cache = &table.build_cache_locked(*this);
    if (cache->mask == 0)
        return nullptr;
    for (std::size_t i = detail::cache_slot(selector.key(), cache->shift);; i = (i + 1) & cache->mask) {
        const detail::CacheEntry& e = cache->entries[i];
        if (e.key == selector.key())
            return &e;
        if (e.key == nullptr)
            return nullptr;
    }
}

Class& Class::define_cxx(std::string_view name, Class* superclass, std::type_index type, Factory factory,
    std::span<const detail::Member> members)
{
    using Kind = detail::Member::Kind;
    ClassTable& table = ClassTable::shared();
    std::unique_lock lock(table.mutex);
    Class& cls = *table.define_locked(name, superclass, type, factory, false);
    const auto count
        = [members](Kind kind) { return std::ranges::count(members, kind, &detail::Member::kind); };
    cls.methods_.reserve(static_cast<std::size_t>(count(Kind::instance_method)));
    cls.meta_->methods_.reserve(static_cast<std::size_t>(count(Kind::class_method)));
    cls.ivars_.reserve(static_cast<std::size_t>(count(Kind::ivar)));
    // No cache needs resetting: the class and its meta class are new, hold the empty cache, and no
    // class inherits from them yet. The block's selectors are interned under one hold of the table's
    // lock, taken after the class table's as everywhere.
    SelectorTable& selectors = selector_table();
    const std::lock_guard selectors_lock(selectors.mutex);
    for (const detail::Member& member : members) {
        const bool added = member.kind == Kind::ivar
            ? cls.add_ivar_locked(
                Ivar { std::string(member.ivar_name), std::string(member.type_name), member.get, member.set })
            : (member.kind == Kind::instance_method ? cls : *cls.meta_)
                  .add_method_locked(member.make(Selector(selectors.intern_locked(member.selector.text()))));
        if (!added) {
            throw ClassError(cls.name()
                + "::" + std::string(member.kind == Kind::ivar ? member.ivar_name : member.selector.text())
                + " is defined twice");
        }
    }
    return cls;
}

bool is_kind_of(const Id& object, const Class& cls)
{
    return object && object->is_kind_of(cls);
}

Id class_named(std::string_view name)
{
    Class* cls = Class::named(name);
    return cls ? cls->ref() : nullptr;
}

Id perform(const Id& receiver, Selector selector, std::span<const Id> args)
{
    if (!receiver)
        return nullptr;
    const detail::CacheEntry* e = receiver->isa().find(selector);
    if (e == nullptr)
        detail::throw_unrecognized(*receiver, selector);
    return e->type->invoke(e->imp, *receiver, selector, args);
}

Id perform(const Id& receiver, Selector selector, std::initializer_list<Id> args)
{
    return perform(receiver, selector, std::span<const Id>(args.begin(), args.size()));
}

namespace {

std::mutex& side_lock(const Object* object)
{
    static std::array<std::mutex, 64> stripes;
    return stripes[(reinterpret_cast<std::uintptr_t>(object) >> 4) % stripes.size()];
}

} // namespace

void set_associated(Object& owner, const void* key, Id value)
{
    Id released; // the old value dies outside the lock: its destructor may touch other objects
    std::lock_guard lock(side_lock(&owner));
    if (!owner.side_)
        owner.side_ = std::make_unique<detail::SideTable>();
    auto& entries = owner.side_->associated;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->first == key) {
            released = std::move(it->second);
            if (value)
                it->second = std::move(value);
            else
                entries.erase(it);
            return;
        }
    }
    if (value)
        entries.emplace_back(key, std::move(value));
}

Id get_associated(const Object& owner, const void* key)
{
    std::lock_guard lock(side_lock(&owner));
    if (!owner.side_)
        return nullptr;
    for (const auto& [k, v] : owner.side_->associated) {
        if (k == key)
            return v;
    }
    return nullptr;
}

Id value_for_key(const Id& object, std::string_view key)
{
    if (!object)
        return nullptr;
    if (auto selector = Selector::find(key)) {
        if (const detail::CacheEntry* e = object->isa().find(*selector)) {
            // A method that takes nothing and answers something: its signature is one type code.
            if (e->signature < 0x100 && e->signature != 'v')
                return e->type->invoke(e->imp, *object, *selector, {});
        }
    }
    const auto ivar = ClassTable::shared().ivar_access(object->isa(), key);
    if (!ivar)
        return nullptr;
    if (ivar->get != nullptr)
        return ivar->get(*object);
    std::lock_guard lock(side_lock(object.get()));
    if (!object->side_)
        return nullptr;
    for (const auto& [name, value] : object->side_->ivars) {
        if (name == key)
            return value;
    }
    return nullptr;
}

bool set_value_for_key(const Id& object, std::string_view key, const Id& value)
{
    if (!object)
        return false;
    const auto ivar = ClassTable::shared().ivar_access(object->isa(), key);
    if (!ivar)
        return false;
    if (ivar->set != nullptr)
        return ivar->set(*object, value);
    Id released;
    std::lock_guard lock(side_lock(object.get()));
    if (!object->side_)
        object->side_ = std::make_unique<detail::SideTable>();
    for (auto& [name, held] : object->side_->ivars) {
        if (name == key) {
            released = std::exchange(held, value);
            return true;
        }
    }
    object->side_->ivars.emplace_back(std::string(key), value);
    return true;
}

} // namespace rt
