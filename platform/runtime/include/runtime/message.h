// Message send, dynamic invocation, and the definition of classes from C++.
//
// A method takes and answers only these types, each with its type code:
//   "v" void, "B" bool, "q" signed integers and signed enums (as 64-bit), "Q" unsigned integers,
//   "d" floating point (as double), "@" objects (rt::Id or std::shared_ptr<T> for T derived from Object).
// The runtime derives a method's signature from its C++ signature, and a send's from the C++ types of
// its result and arguments; a send whose signature differs from the method's throws MessageError.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "runtime/box.h"
#include "runtime/object.h"

namespace rt {

namespace detail {

template <class T> struct shared_ptr_of : std::false_type {
};
template <class U> struct shared_ptr_of<std::shared_ptr<U>> : std::true_type {
    using element = U;
};
template <class T> struct weak_ptr_of : std::false_type {
};
template <class U> struct weak_ptr_of<std::weak_ptr<U>> : std::true_type {
    using element = U;
};
template <class T> inline constexpr bool always_false = false;

template <class T> constexpr auto canonical_tag()
{
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_void_v<D>) {
        return std::type_identity<void> {};
    } else if constexpr (std::is_same_v<D, bool>) {
        return std::type_identity<bool> {};
    } else if constexpr (std::is_enum_v<D>) {
        if constexpr (std::is_signed_v<std::underlying_type_t<D>>)
            return std::type_identity<std::int64_t> {};
        else
            return std::type_identity<std::uint64_t> {};
    } else if constexpr (std::is_integral_v<D>) {
        if constexpr (std::is_signed_v<D>)
            return std::type_identity<std::int64_t> {};
        else
            return std::type_identity<std::uint64_t> {};
    } else if constexpr (std::is_floating_point_v<D>) {
        return std::type_identity<double> {};
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
        return std::type_identity<Id> {};
    } else if constexpr (shared_ptr_of<D>::value) {
        static_assert(std::is_base_of_v<Object, typename shared_ptr_of<D>::element>,
            "an object argument or result must be a shared_ptr to a runtime object");
        return std::type_identity<Id> {};
    } else {
        static_assert(
            always_false<D>, "a runtime method takes and answers only bool, integers, double and objects");
    }
}

// The canonical type a value of T travels as, and how it is passed.
template <class T> using canonical_t = typename decltype(canonical_tag<T>())::type;
template <class T>
using pass_t = std::conditional_t<std::is_same_v<canonical_t<T>, Id>, const Id&, canonical_t<T>>;

template <class C> constexpr char type_code()
{
    if constexpr (std::is_void_v<C>)
        return 'v';
    else if constexpr (std::is_same_v<C, bool>)
        return 'B';
    else if constexpr (std::is_same_v<C, std::int64_t>)
        return 'q';
    else if constexpr (std::is_same_v<C, std::uint64_t>)
        return 'Q';
    else if constexpr (std::is_same_v<C, double>)
        return 'd';
    else
        return '@';
}

template <class CR, class... CP> constexpr std::uint64_t pack_signature()
{
    static_assert(sizeof...(CP) < 8, "a runtime method takes at most seven arguments");
    const char codes[] = { type_code<CR>(), type_code<CP>()... };
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < sizeof(codes); ++i)
        packed |= std::uint64_t { static_cast<unsigned char>(codes[i]) } << (8 * i);
    return packed;
}

template <class CR, class... CP> using ImpOf = CR (*)(Object&, Selector, pass_t<CP>...);

// A caller's argument in its canonical form. An Id passes by reference; a shared_ptr to a subclass
// becomes a temporary Id that lives until the call returns.
template <class A> decltype(auto) pass(A&& arg)
{
    using C = canonical_t<A>;
    if constexpr (std::is_same_v<std::remove_cvref_t<A>, Id>)
        return static_cast<const Id&>(arg);
    else if constexpr (std::is_same_v<C, Id>)
        return Id(std::forward<A>(arg));
    else
        return static_cast<C>(arg);
}

[[noreturn]] void throw_unrecognized(const Object& receiver, Selector selector);
[[noreturn]] void throw_signature(
    const Object& receiver, Selector selector, std::uint64_t method, std::uint64_t sent);
[[noreturn]] void throw_argument_type(const Object& receiver, Selector selector, std::size_t index,
    const Id& arg, const std::type_info& wanted);
[[noreturn]] void throw_result_type(
    const Object& receiver, Selector selector, const Id& result, const std::type_info& wanted);
[[noreturn]] void throw_argument_count(
    const Object& receiver, Selector selector, std::size_t wanted, std::size_t given);

// A canonical argument converted to the type an implementation declares.
template <class P, class C>
decltype(auto) receive(C&& arg, const Object& self, Selector cmd, std::size_t index)
{
    using D = std::remove_cvref_t<P>;
    if constexpr (shared_ptr_of<D>::value) {
        using U = typename shared_ptr_of<D>::element;
        if constexpr (std::is_same_v<std::remove_cv_t<U>, Object>) {
            return static_cast<const Id&>(arg);
        } else {
            auto typed = std::dynamic_pointer_cast<U>(arg);
            if (arg && !typed)
                throw_argument_type(self, cmd, index, arg, typeid(U));
            return typed;
        }
    } else {
        return static_cast<D>(arg);
    }
}

// A canonical result converted to the type the sender asked for.
template <class R, class C> R deliver(C&& result, const Object& receiver, Selector cmd)
{
    if constexpr (shared_ptr_of<R>::value) {
        using U = typename shared_ptr_of<R>::element;
        if constexpr (std::is_same_v<std::remove_cv_t<U>, Object>) {
            return std::forward<C>(result);
        } else {
            auto typed = std::dynamic_pointer_cast<U>(result);
            if (result && !typed)
                throw_result_type(receiver, cmd, result, typeid(U));
            return typed;
        }
    } else {
        return static_cast<R>(result);
    }
}

template <class C> pass_t<C> unbox_as(const Id& value)
{
    if constexpr (std::is_same_v<C, bool>)
        return unbox_bool(value);
    else if constexpr (std::is_same_v<C, std::int64_t>)
        return unbox_int(value);
    else if constexpr (std::is_same_v<C, std::uint64_t>)
        return unbox_unsigned(value);
    else if constexpr (std::is_same_v<C, double>)
        return unbox_double(value);
    else
        return value;
}

template <class CR, class... CP>
Id invoke_boxed(Imp imp, Object& self, Selector cmd, std::span<const Id> args)
{
    if (args.size() != sizeof...(CP))
        throw_argument_count(self, cmd, sizeof...(CP), args.size());
    auto fn = reinterpret_cast<ImpOf<CR, CP...>>(imp);
    return [&]<std::size_t... I>(std::index_sequence<I...>)->Id
    {
        if constexpr (std::is_void_v<CR>) {
            fn(self, cmd, unbox_as<CP>(args[I])...);
            return nullptr;
        } else if constexpr (std::is_same_v<CR, Id>) {
            return fn(self, cmd, unbox_as<CP>(args[I])...);
        } else {
            return box(fn(self, cmd, unbox_as<CP>(args[I])...));
        }
    }
    (std::index_sequence_for<CP...> {});
}

template <class CR, class... CP> CR answer_zero(Object&, Selector, pass_t<CP>...)
{
    if constexpr (!std::is_void_v<CR>)
        return CR {};
}

template <class CR, class... CP> const MethodType& method_type()
{
    static const MethodType type { pack_signature<CR, CP...>(), &invoke_boxed<CR, CP...>,
        reinterpret_cast<Imp>(&answer_zero<CR, CP...>) };
    return type;
}

template <class F> struct Callable;
template <class C, class R, class... P> struct Callable<R (C::*)(P...)> {
    using Owner = C;
    using Result = R;
    using Params = std::tuple<P...>;
};
template <class C, class R, class... P> struct Callable<R (C::*)(P...) const> : Callable<R (C::*)(P...)> {
};
template <class C, class R, class... P> struct Callable<R (C::*)(P...) noexcept> : Callable<R (C::*)(P...)> {
};
template <class C, class R, class... P>
struct Callable<R (C::*)(P...) const noexcept> : Callable<R (C::*)(P...)> {
};
// A free function whose first parameter is the receiver.
template <class C, class R, class... P> struct Callable<R (*)(C&, P...)> {
    using Owner = std::remove_const_t<C>;
    using Result = R;
    using Params = std::tuple<P...>;
};
template <class C, class R, class... P>
struct Callable<R (*)(C&, P...) noexcept> : Callable<R (*)(C&, P...)> {
};

template <class F> struct ClassCallable;
template <class R, class... P> struct ClassCallable<R (*)(P...)> {
    using Result = R;
    using Params = std::tuple<P...>;
};
template <class R, class... P> struct ClassCallable<R (*)(P...) noexcept> : ClassCallable<R (*)(P...)> {
};

template <auto F, class Owner, bool HasReceiver, class R, class... P> struct Trampoline {
    static canonical_t<R> call(Object& self, Selector cmd, pass_t<P>... args)
    {
        return [&]<std::size_t... I>(std::index_sequence<I...>)->canonical_t<R>
        {
            auto run = [&]() -> decltype(auto) {
                if constexpr (HasReceiver)
                    return std::invoke(F, static_cast<Owner&>(self), receive<P>(args, self, cmd, I)...);
                else
                    return std::invoke(F, receive<P>(args, self, cmd, I)...);
            };
            if constexpr (std::is_void_v<R>)
                run();
            else
                return static_cast<canonical_t<R>>(run());
        }
        (std::index_sequence_for<P...> {});
    }
};

template <auto F, class Owner, bool HasReceiver, class R, class Tuple> struct MethodFor;
template <auto F, class Owner, bool HasReceiver, class R, class... P>
struct MethodFor<F, Owner, HasReceiver, R, std::tuple<P...>> {
    static Method make(Selector selector)
    {
        using T = Trampoline<F, Owner, HasReceiver, R, P...>;
        return Method { selector, reinterpret_cast<Imp>(&T::call),
            &method_type<canonical_t<R>, canonical_t<P>...>(), std::type_index(typeid(Owner)) };
    }
};

template <class T> Id box_member(const T& value)
{
    if constexpr (shared_ptr_of<T>::value)
        return value;
    else if constexpr (weak_ptr_of<T>::value)
        return value.lock();
    else if constexpr (std::is_same_v<T, std::string>)
        return box(std::string_view(value));
    else
        return box(static_cast<canonical_t<T>>(value));
}

template <class T> constexpr auto pointee()
{
    if constexpr (shared_ptr_of<T>::value)
        return std::type_identity<typename shared_ptr_of<T>::element> {};
    else
        return std::type_identity<typename weak_ptr_of<T>::element> {};
}

template <class T> bool store_member(T& member, const Id& value)
{
    if constexpr (shared_ptr_of<T>::value || weak_ptr_of<T>::value) {
        using U = typename decltype(pointee<T>())::type;
        auto typed = std::dynamic_pointer_cast<U>(value);
        if (value && !typed)
            return false;
        member = typed;
    } else if constexpr (std::is_same_v<T, std::string>) {
        member = unbox_string(value);
    } else {
        member = static_cast<T>(unbox_as<canonical_t<T>>(value));
    }
    return true;
}

template <class M> struct MemberPointer;
template <class C, class T> struct MemberPointer<T C::*> {
    using Owner = C;
    using Type = T;
};

// One entry of a class definition block. A method's selector is interned with the block's others
// when the class is defined.
struct Member {
    enum class Kind { instance_method, class_method, ivar };
    Kind kind;
    SelectorName selector; // a method's
    Method (*make)(Selector) = nullptr; // a method's, given its interned selector
    std::string_view ivar_name {};
    std::string_view type_name {};
    Id (*get)(const Object&) = nullptr;
    bool (*set)(Object&, const Id&) = nullptr;
};

inline Object* receiver_of(Object& receiver)
{
    return &receiver;
}
// A class as isa() gives it: its class methods take no receiver state, so a const class can be sent to.
inline Object* receiver_of(const Class& receiver)
{
    return const_cast<Class*>(&receiver);
}
template <class T> Object* receiver_of(const std::shared_ptr<T>& receiver)
{
    return receiver.get();
}
template <class T> Object* receiver_of(T* receiver)
{
    return receiver;
}

template <class R, class... A>
R send_entry(Object& receiver, const detail::CacheEntry* e, Selector selector, A&&... args)
{
    using CR = canonical_t<R>;
    constexpr std::uint64_t signature = pack_signature<CR, canonical_t<A>...>();
    if (e == nullptr) [[unlikely]]
        throw_unrecognized(receiver, selector);
    if (e->signature != signature) [[unlikely]]
        throw_signature(receiver, selector, e->signature, signature);
    auto fn = reinterpret_cast<ImpOf<CR, canonical_t<A>...>>(e->imp);
    if constexpr (std::is_void_v<R>)
        fn(receiver, selector, pass(std::forward<A>(args))...);
    else
        return deliver<R>(fn(receiver, selector, pass(std::forward<A>(args))...), receiver, selector);
}

} // namespace detail

// A member of a class definition block, written next to the class:
//   method<&T::member>("selector:text:")    an instance method of T (or a free function over T&)
//   class_method<&T::function>("selector")  a class method: a static member or free function
//   ivar<&T::field>("_field", "TypeName")   an instance variable readable by name
template <class Owner> struct MemberOf {
    detail::Member member;
};

template <auto F> auto method(SelectorName selector)
{
    using C = detail::Callable<decltype(F)>;
    using Owner = typename C::Owner;
    static_assert(std::is_base_of_v<Object, Owner>, "the receiver of a method is a runtime object");
    return MemberOf<Owner> { { detail::Member::Kind::instance_method, selector,
        &detail::MethodFor<F, Owner, true, typename C::Result, typename C::Params>::make } };
}

// The same implementation as a Method on its own, for Class::add_method and Class::replace_method.
template <auto F> Method make_method(SelectorName selector)
{
    return method<F>(selector).member.make(Selector::intern(selector));
}

template <auto F> auto class_method(SelectorName selector)
{
    using C = detail::ClassCallable<decltype(F)>;
    return MemberOf<Object> { { detail::Member::Kind::class_method, selector,
        &detail::MethodFor<F, Object, false, typename C::Result, typename C::Params>::make } };
}

template <auto M> auto ivar(std::string_view name, std::string_view type_name)
{
    using P = detail::MemberPointer<decltype(M)>;
    using Owner = typename P::Owner;
    static_assert(std::is_base_of_v<Object, Owner>, "an instance variable belongs to a runtime object");
    return MemberOf<Owner> { { detail::Member::Kind::ivar, {}, nullptr, name, type_name,
        [](const Object& o) -> Id { return detail::box_member(static_cast<const Owner&>(o).*M); },
        [](Object& o, const Id& v) { return detail::store_member(static_cast<Owner&>(o).*M, v); } } };
}

// Defines the runtime class name for the C++ type T, with Super's runtime class as its superclass and
// the given members. Call it once, from T::runtime_class(); see README.md.
template <class T, class Super = Object, class... Owners>
Class& define_class(std::string_view name, MemberOf<Owners>... members)
{
    static_assert(std::is_base_of_v<Super, T>, "a runtime class derives from its superclass's C++ type");
    static_assert((std::is_base_of_v<Owners, T> && ...), "a member must belong to the class or a base of it");
    Class::Factory factory = nullptr;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
        factory = []() -> Id { return std::make_shared<T>(); };
    }
    if constexpr (sizeof...(members) == 0) {
        return Class::define_cxx(name, &Super::runtime_class(), std::type_index(typeid(T)), factory);
    } else {
        const detail::Member list[] = { members.member... };
        return Class::define_cxx(name, &Super::runtime_class(), std::type_index(typeid(T)), factory,
            std::span<const detail::Member>(list));
    }
}

// Sends selector to receiver (an object reference, a shared_ptr or a pointer). The result type R and
// the argument types make the signature the method must have. A null receiver answers the zero value
// of R without calling anything.
template <class R = void, class Receiver, class... A>
R send(Receiver&& receiver, Selector selector, A&&... args)
{
    Object* target = detail::receiver_of(receiver);
    if (target == nullptr) {
        if constexpr (std::is_void_v<R>)
            return;
        else
            return R {};
    }
    return detail::send_entry<R>(*target, target->isa().find(selector), selector, std::forward<A>(args)...);
}

// Sends selector to receiver but starts the method search at cls (a superclass of the receiver's class,
// or an overlay's base class that holds the implementations an overlay replaced).
template <class R = void, class... A>
R send_super(const Class& cls, Object& receiver, Selector selector, A&&... args)
{
    return detail::send_entry<R>(receiver, cls.find(selector), selector, std::forward<A>(args)...);
}

// Dynamic invocation for callers that hold a method name at run time (a row's getter, a button action):
// arguments are boxed ("B", "q", "Q", "d" arguments are unboxed from them), the result is boxed. Throws
// MessageError when receiver does not respond or the argument count differs; a null receiver answers
// null.
Id perform(const Id& receiver, Selector selector, std::span<const Id> args = {});
Id perform(const Id& receiver, Selector selector, std::initializer_list<Id> args);

} // namespace rt
