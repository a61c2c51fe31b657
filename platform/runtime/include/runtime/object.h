// Objects, classes and methods of the object runtime.
//
// Every runtime object derives from rt::Object and is owned through std::shared_ptr (rt::Id); weak
// references are std::weak_ptr (rt::Weak). A class is itself an object: its class methods live on its
// meta class, so sending to a class object finds them the same way an instance finds its methods.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "runtime/selector.h"
#include "support/status.h"

namespace rt {

class Object;
class Class;
using Id = std::shared_ptr<Object>;
template <class T = Object> using Weak = std::weak_ptr<T>;

// A failed send: the receiver's class does not implement the selector, or the message's types do not
// match the method's. what() reads "Class::selector: ...".
class MessageError : public std::runtime_error {
public:
    enum class Reason { unrecognized_selector, signature_mismatch, argument_type, result_type };
    MessageError(Reason reason, std::string class_name, std::string selector, const std::string& detail);
    Reason reason() const { return reason_; }
    const std::string& class_name() const { return class_name_; }
    const std::string& selector() const { return selector_; }

private:
    Reason reason_;
    std::string class_name_;
    std::string selector_;
};

// A class that cannot be defined, changed or instantiated as asked. what() names the class.
class ClassError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one untyped form every implementation is stored as; it is cast back to its real type only after
// the caller's signature has been compared with the method's.
using Imp = void (*)();

// What the runtime knows of one method signature, shared by every method of that signature.
struct MethodType {
    std::uint64_t signature; // type codes, return first, packed one per byte
    // Calls imp with boxed arguments, answers the boxed result (null for "v").
    Id (*invoke)(Imp imp, Object& self, Selector cmd, std::span<const Id> args);
    Imp zero; // an implementation of this signature that answers the zero value
};

struct Method {
    Selector selector;
    Imp imp;
    const MethodType* type;
    std::type_index owner; // the C++ type the implementation casts its receiver to

    std::string signature() const; // "v@@", return type first
    std::size_t argument_count() const;
};

// Type codes packed into a 64-bit signature, and back.
std::string signature_text(std::uint64_t signature);

struct Ivar {
    std::string name;
    std::string type_name;
    // Members of a C++ class are read and written through these; a dynamic ivar (null get) lives in
    // the object's side table.
    Id (*get)(const Object&) = nullptr;
    bool (*set)(Object&, const Id&) = nullptr; // false when the value does not fit
};

namespace detail {
struct SideTable;
struct Member;
struct InstanceList;
// Aligned to its size, so that a send reads one cache line for its entry.
struct alignas(32) CacheEntry {
    const void* key; // a selector's key; null marks a free slot
    Imp imp;
    std::uint64_t signature;
    const MethodType* type;
};
// At least two slots, one always free, so a probe needs no test of the size.
struct Cache {
    CacheEntry* entries;
    std::uint32_t mask = 1;
    std::uint32_t shift = 63;
    bool complete = false; // holds every method of the class chain, so a miss is final
};

inline std::size_t cache_slot(const void* key, std::uint32_t shift)
{
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(key) * 0x9E3779B97F4A7C15ULL) >> shift);
}
} // namespace detail

class Object : public std::enable_shared_from_this<Object> {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    static Class& runtime_class();

    // The runtime class of this object: the class it was made from, or the class registered for its
    // C++ type when it was made with std::make_shared. Throws ClassError for a C++ type that has none.
    const Class& isa() const
    {
        const Class* c = isa_.load(std::memory_order_relaxed);
        return c != nullptr ? *c : resolve_isa();
    }
    bool is_kind_of(const Class& cls) const;
    bool responds_to(Selector selector) const;

    Id ref() { return shared_from_this(); }
    Weak<> weak_ref() { return weak_from_this(); }

    // Printed form for logs and host output; boxes print their value.
    virtual std::string description() const;
    // Equality of value for boxes, identity otherwise.
    virtual bool is_equal(const Object& other) const { return this == &other; }

private:
    friend class Class;
    friend class ClassTable;
    friend void set_associated(Object&, const void*, Id);
    friend Id get_associated(const Object&, const void*);
    friend Id value_for_key(const Id&, std::string_view);
    friend bool set_value_for_key(const Id&, std::string_view, const Id&);
    template <class T, class... A> friend std::shared_ptr<T> make(A&&...);
    const Class& resolve_isa() const;

    mutable std::atomic<const Class*> isa_ { nullptr };
    std::unique_ptr<detail::SideTable> side_; // guarded by a lock striped over object addresses
};

class Class final : public Object {
public:
    // Lookup by name; null when no class has that name.
    static Class* named(std::string_view name);
    // A class with no C++ type of its own, known by name at once: instances are made by the nearest
    // superclass that can make them, and its methods are free functions over Object&. Null when the
    // name is taken.
    static Class* define(std::string_view name, Class* superclass);

    const std::string& name() const { return name_; }
    Class* superclass() const { return superclass_; }
    Class& meta() const { return *meta_; }
    bool is_meta() const { return is_meta_; }
    bool is_subclass_of(const Class& other) const; // true for the class itself

    // A new instance. Throws ClassError when no class of the chain can make one.
    Id create() const;
    // Live instances made by create() or rt::make, of this class and its subclasses, oldest first: for
    // a runtime that visits the objects of a class that already exist. Classes of values (boxes)
    // keep no such list; subclasses defined later follow their superclass.
    std::vector<Id> live_instances() const;
    void keep_no_instances();
    void note_instance(const Id& instance) const;

    // Makes this class one that never has instances of its own, only methods: an overlay's base class,
    // which keeps the implementations an overlay replaced on its target so that rt::send_super can
    // reach them with the target's instances. Such a class takes methods of any C++ type.
    void forbid_instances();
    bool forbids_instances() const;

    // Adds a method this class does not define itself; answers false and changes nothing otherwise.
    bool add_method(const Method& method);
    // Puts method in place on this class and answers the implementation that a send found before (this
    // class's own or an inherited one), or nothing when the selector was not implemented.
    std::optional<Method> replace_method(const Method& method);
    // The method a send of selector reaches, searching the class chain.
    std::optional<Method> method(Selector selector) const;
    std::optional<Method> own_method(Selector selector) const;
    std::vector<Method> own_methods() const;

    // Instance variables: a dynamic one added here, or a C++ member registered with rt::ivar<>.
    bool add_ivar(Ivar ivar);
    std::optional<Ivar> ivar(std::string_view name) const; // searches the class chain

    // The send path: the method for selector, or null. Lock-free once the class's cache is built.
    const detail::CacheEntry* find(Selector selector) const
    {
        const detail::Cache* cache = cache_.load(std::memory_order_acquire);
        std::size_t i = detail::cache_slot(selector.key(), cache->shift);
        if (cache->entries[i].key == selector.key()) [[likely]]
            return &cache->entries[i];
        for (;;) {
            const detail::CacheEntry& e = cache->entries[i];
            if (e.key == selector.key())
                return &e;
            if (e.key == nullptr)
                break;
            i = (i + 1) & cache->mask;
        }
        return cache->complete ? nullptr : find_slow(selector);
    }

    std::string description() const override { return name_; }

    // Used by define_class; see message.h.
    using Factory = Id (*)();
    // named: known by name at once (the runtime's own classes); others wait for rt::register_classes.
    static Class& define_cxx(
        std::string_view name, Class* superclass, std::type_index type, Factory factory, bool named = false);
    // The class with all of its members, defined under one hold of the class table's lock; a member given
    // twice throws ClassError naming it, the class and the members before it remaining defined.
    static Class& define_cxx(std::string_view name, Class* superclass, std::type_index type, Factory factory,
        std::span<const detail::Member> members);
    bool has_cxx_type(std::type_index type) const;

    struct Token; // only the class table makes classes
    Class(Token, std::string name, Class* superclass, bool is_meta);
    ~Class() override;

private:
    friend class ClassTable;
    const detail::CacheEntry* find_slow(Selector selector) const;
    void check_owner_locked(const Method& method) const;
    bool add_method_locked(const Method& method);
    bool add_ivar_locked(Ivar&& ivar);

    detail::InstanceList& instance_list() const;

    std::string name_;
    Class* superclass_;
    Class* meta_ = nullptr;
    Factory factory_ = nullptr;
    // Its own C++ type, if any: instances must be made by its own factory, and derive from the C++
    // types of every class of the chain.
    std::optional<std::type_index> cxx_type_;
    std::vector<Method> methods_; // guarded by the class table's lock
    std::vector<Ivar> ivars_; // guarded by the class table's lock
    // A replaced cache stays allocated, so a reader that still holds one reads valid memory.
    mutable std::atomic<const detail::Cache*> cache_;
    // The instances noted so far, made when the first one is noted: most classes, and every meta
    // class, have none.
    mutable std::atomic<detail::InstanceList*> instances_ { nullptr };
    bool is_meta_;
    bool forbids_instances_ = false; // guarded by the class table's lock
    bool registered_ = false; // known by name; guarded by the class table's lock
    std::atomic<bool> tracks_instances_ { true };
};

// A new instance of T whose runtime class is T::runtime_class().
template <class T, class... A> std::shared_ptr<T> make(A&&... args)
{
    auto object = std::make_shared<T>(std::forward<A>(args)...);
    const Class& cls = T::runtime_class();
    object->isa_.store(&cls, std::memory_order_relaxed);
    cls.note_instance(object);
    return object;
}

// A strong or weak reference to an object the caller holds by reference.
template <class T> std::shared_ptr<T> ref(T& object)
{
    return std::static_pointer_cast<T>(object.shared_from_this());
}
template <class T> Weak<T> weak(T& object)
{
    return rt::ref(object);
}

// Makes classes known by name (Class::named), all of them or none: a name that is taken, or given twice,
// is an error naming the class. A C++ class exists from its first runtime_class() call, but it is
// known by name only once its library registers it with this one explicit call.
support::Status register_classes(std::initializer_list<Class*> classes);

bool is_kind_of(const Id& object, const Class& cls);
// The class of this name, as an object (null when there is none).
Id class_named(std::string_view name);

// Associated objects: values an owner holds strongly under a key private to the caller (the address of
// a static the caller owns), released with the owner. Setting null removes the value.
void set_associated(Object& owner, const void* key, Id value);
Id get_associated(const Object& owner, const void* key);

// Members read by name: a method without arguments first (its result boxed), then an instance
// variable. Missing members, a null object and a "v" method read as null.
Id value_for_key(const Id& object, std::string_view key);
// Writes an instance variable by name; false when there is none or the value does not fit.
bool set_value_for_key(const Id& object, std::string_view key, const Id& value);

} // namespace rt
