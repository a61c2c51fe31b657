// The object runtime: sends through the class chain, replacement and cache invalidation, members read
// by name, weak references, associated objects and boxes.
#include <gtest/gtest.h>

#include "runtime/runtime.h"

using namespace rt::literals;

namespace {

// The methods are not virtual, so a C++ call picks one by static type, while a send picks one by
// the object's runtime class. Tests compare the two views of the same members.
class Shape : public rt::Object {
public:
    // The class object is made on the first call and the same reference comes back afterwards,
    // which lets tests compare classes by address.
    static rt::Class& runtime_class();
    std::int64_t sides() const { return 0; }
    std::string_view kind() const { return "shape"; }
    rt::Id name() const { return rt::box(name_); }
    // A null string clears the name to empty text instead of failing.
    void setName(const std::shared_ptr<rt::String>& name) { name_ = name ? name->value() : ""; }
    // The result is twice the argument: 1.5 gives 3.0 and 2.0 gives 4.0, the values the send and
    // perform tests expect.
    double scaled_by(double factor) { return factor * 2; }
    bool isVisible() const { return visible_; }
    void touch() { }
    static rt::Id shapeWithSides(std::int64_t sides);

    std::string name_ = "unnamed";
    bool visible_ = true;
    // Shared ownership keeps the owner alive as long as this shape; the runtime reaches the member
    // under the key "_owner".
    std::shared_ptr<rt::Object> owner_;
};

// sides() hides the inherited function without overriding it, so the answer 4 for a receiver known
// only as rt::Id comes from this class's entry in the runtime's method table.
class Square final : public Shape {
public:
    static rt::Class& runtime_class();
    std::int64_t sides() const { return 4; }
};

rt::Class& Shape::runtime_class()
{
    // The static local runs the definition once. "sides" stands first because a selector test
    // takes the front of own_methods(). shapeWithSides: is a class method, so an instance does not
    // answer it, and the two ivars name the C++ members that can be read and written by key.
    static rt::Class& cls = rt::define_class<Shape>("TestShape", rt::method<&Shape::sides>("sides"),
        rt::method<&Shape::name>("name"), rt::method<&Shape::setName>("setName:"),
        rt::method<&Shape::scaled_by>("scaledBy:"), rt::method<&Shape::isVisible>("isVisible"),
        rt::method<&Shape::touch>("touch"), rt::class_method<&Shape::shapeWithSides>("shapeWithSides:"),
        rt::ivar<&Shape::owner_>("_owner", "Object"), rt::ivar<&Shape::visible_>("_visible", "B"));
    return cls;
}

rt::Class& Square::runtime_class()
{
    // Only sides is given here; the other selectors are found by going up to Shape, the superclass
    // named in the template arguments.
    static rt::Class& cls
        = rt::define_class<Square, Shape>("TestSquare", rt::method<&Square::sides>("sides"));
    return cls;
}

rt::Id Shape::shapeWithSides(std::int64_t sides)
{
    // Exactly 4 makes a Square; any other count, negative ones included, makes a plain Shape. Both
    // arms are turned into rt::Id so the expression has one type.
    return sides == 4 ? rt::Id(rt::make<Square>()) : rt::Id(rt::make<Shape>());
}

// The test's classes by name; registering them again changes nothing.
void register_shapes()
{
    // Defining a class does not make its name known; Class::named finds it only after this call.
    // Tests that look up by name call the helper first, so they also pass when run alone or in
    // another order.
    const support::Status registered
        = rt::register_classes({ &Shape::runtime_class(), &Square::runtime_class() });
    // A fatal assertion in a helper returns from the helper only, so the calling test carries on
    // and does its own checks on what it looks up.
    ASSERT_TRUE(registered.ok()) << registered.message();
}

// A second C++ class that asks for a name the shapes already have, as a plug-in might.
class Impostor final : public rt::Object {
public:
    static rt::Class& runtime_class()
    {
        // Giving a name that another class holds is not refused here. The clash shows when the
        // class is registered, and the class object stays usable through its C++ type.
        static rt::Class& cls = rt::define_class<Impostor>("TestSquare");
        return cls;
    }
};

// Each N is a separate C++ type with its own static class object, so Twin<0> and Twin<1> are two
// classes that both ask for "TestTwin".
template <int N> class Twin final : public rt::Object {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls = rt::define_class<Twin>("TestTwin");
        return cls;
    }
};

// Its name is free, so it shows whether a failed registration leaves part of its list behind.
// Other tests must not register it, since one test expects the name to be unknown at first.
class Newcomer final : public rt::Object {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls = rt::define_class<Newcomer>("TestNewcomer");
        return cls;
    }
};

// A free function can serve as a method: the receiver is its first parameter, and make_method
// wraps it. It answers 3 so that it can be told from Shape's 0 and Square's 4.
std::int64_t triangle_sides(rt::Object&)
{
    return 3;
}

// One selector per text, whatever the text's length and however many the table has taken: enough
// names to grow the table several times, the empty name, and one longer than a block of texts.
TEST(Selector, OnePerTextAcrossGrowthAndLongNames)
{
    std::vector<std::string> names { "", std::string(10000, 'x') + ":", "short:" };
    // With the three names above this makes 3003 distinct texts, all different from the one probed
    // with find.
    for (int i = 0; i < 3000; ++i)
        names.push_back("interned" + std::to_string(i) + ":with:");
    // The probe uses find and not intern, because interning would add the text and make the same
    // check at the end fail.
    EXPECT_FALSE(rt::Selector::find("neverInternedHere:").has_value());
    std::vector<rt::Selector> first;
    first.reserve(names.size());
    for (const std::string& name : names)
        first.push_back(rt::Selector::intern(name));
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The trace is cut to 40 characters because one of the names is 10001 characters long.
        SCOPED_TRACE(names[i].substr(0, 40));
        EXPECT_EQ(first[i].name(), names[i]);
        // The temporary copy has its own storage, so equality here must come from the text and not
        // from the address of the characters.
        EXPECT_EQ(rt::Selector::intern(std::string(names[i])), first[i]);
        const std::optional<rt::Selector> found = rt::Selector::find(names[i]);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, first[i]);
        // Each selector is compared with its neighbour, and the modulo wraps the last one, index
        // 3002, round to index 0.
        EXPECT_NE(first[i], first[(i + 1) % names.size()]);
    }
    // Neither the earlier lookup nor 3003 other names may have made this text known.
    EXPECT_FALSE(rt::Selector::find("neverInternedHere:").has_value());
}

// A definition block hashes its selectors when the program is compiled, a text met at run time when
// it is met: each way of naming a text reaches the one selector, whichever came first.
TEST(Selector, OnePerTextHowEverItIsNamed)
{
    // front() is "sides" because the definition block lists that method first; reordering the
    // block would break this test.
    const rt::Selector defined = Shape::runtime_class().own_methods().front().selector; // "sides"
    const struct {
        const char* name;
        // The selectors are made while the table is initialised, before the loop meets the same
        // texts as run-time strings. The last check of the test covers the opposite order.
        rt::Selector literal;
        std::string text;
    } cases[] = {
        { "a block's selector", rt::Selector::intern("scaledBy:"), "scaledBy:" },
        { "named by a literal first", "literalFirst:withTwoParts:"_sel, "literalFirst:withTwoParts:" },
        { "the empty name", rt::Selector::intern(""), "" },
    };
    EXPECT_EQ(defined, rt::Selector::intern(std::string("sides")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rt::Selector::intern(c.text), c.literal);
        EXPECT_EQ(rt::Selector::intern(std::string_view(c.text)), c.literal);
        EXPECT_EQ(rt::Selector::intern(c.text.c_str()), c.literal);
        const std::optional<rt::Selector> found = rt::Selector::find(c.text);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, c.literal);
    }
    // named at run time first, then by a literal
    const rt::Selector runtime_first = rt::Selector::intern(std::string("runtimeFirst:") + "withTwoParts:");
    // The text was joined at run time from two pieces and interned first, so the literal has to
    // find an existing entry instead of making its own.
    EXPECT_EQ("runtimeFirst:withTwoParts:"_sel, runtime_first);
}

TEST(Send, ReachesTheMethodThroughTheClassChain)
{
    struct Case {
        const char* receiver_class;
        const char* selector;
        std::int64_t sides;
    };
    const Case cases[] = {
        { "TestShape", "sides", 0 },
        { "TestSquare", "sides", 4 }, // the subclass's own method shadows the inherited one
    };
    register_shapes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.receiver_class);
        rt::Class* cls = rt::Class::named(c.receiver_class);
        ASSERT_NE(cls, nullptr);
        // The instance is made from the class found by name, so the test never states its C++ type
        // and the send relies on the class chain alone.
        rt::Id object = cls->create();
        EXPECT_EQ(rt::send<std::int64_t>(object, rt::Selector::intern(c.selector)), c.sides);
        EXPECT_TRUE(object->is_kind_of(Shape::runtime_class()));
    }
}

TEST(Send, ConvertsArgumentsAndResults)
{
    auto square = rt::make<Square>();
    // Without a template argument the send expects no result, matching the "v" in the method's
    // signature "v@".
    rt::send(square, "setName:"_sel, rt::box("tile"));
    EXPECT_EQ(rt::unbox_string(rt::send<rt::Id>(square, "name"_sel)), "tile");
    // The method is declared to return rt::Id, yet the caller may ask for the concrete string
    // type; the object is converted on the way back.
    EXPECT_EQ(rt::send<std::shared_ptr<rt::String>>(square, "name"_sel)->value(), "tile");
    EXPECT_DOUBLE_EQ(rt::send<double>(square, "scaledBy:"_sel, 1.5), 3.0);
    EXPECT_TRUE(rt::send<bool>(square, "isVisible"_sel));
    // class methods are found on the class object
    rt::Id made = rt::send<rt::Id>(Shape::runtime_class(), "shapeWithSides:"_sel, 4);
    // A class has one class object, so comparing addresses proves that the argument 4 reached the
    // factory and made a Square.
    EXPECT_EQ(&made->isa(), &Square::runtime_class());
}

TEST(Send, ToNullAnswersZero)
{
    rt::Id nothing;
    // The class of a null receiver is unknown, so no method is looked up; the answer is the zero
    // value of the type asked for, or nothing for a void send.
    EXPECT_EQ(rt::send<std::int64_t>(nothing, "sides"_sel), 0);
    EXPECT_EQ(rt::send<rt::Id>(nothing, "name"_sel), nullptr);
    rt::send(nothing, "setName:"_sel, rt::box("x"));
}

TEST(Send, MisuseIsANamedFailure)
{
    auto shape = rt::make<Shape>();
    struct Case {
        const char* what;
        // The send is wrapped in a function so that it throws inside the loop's try block and not
        // while the table is built. The lambdas refer to the shape above, which outlives them.
        std::function<void()> send;
        rt::MessageError::Reason reason;
        const char* message;
    };
    // Signatures put the result first, then the arguments: "v@" is no result and one object, and a
    // plain int is sent as "q". A string setter given a Boolean passes that check, since both are
    // "@", and fails on the object's class instead. The double colon in "setName::" is the
    // selector's own colon followed by the message's.
    const Case cases[] = {
        { "nothing implements it", [&] { rt::send(shape, "fly"_sel); },
            rt::MessageError::Reason::unrecognized_selector, "TestShape::fly: unrecognized selector" },
        { "result type differs", [&] { rt::send<bool>(shape, "sides"_sel); },
            rt::MessageError::Reason::signature_mismatch,
            "TestShape::sides: signature is \"q\", sent as \"B\"" },
        { "argument type differs", [&] { rt::send(shape, "setName:"_sel, 3); },
            rt::MessageError::Reason::signature_mismatch,
            "TestShape::setName:: signature is \"v@\", sent as \"vq\"" },
        { "object of another class", [&] { rt::send(shape, "setName:"_sel, rt::box(true)); },
            rt::MessageError::Reason::argument_type,
            "TestShape::setName:: argument 1 is a Boolean, not a rt::String" },
        { "class method on an instance", [&] { rt::send<rt::Id>(shape, "shapeWithSides:"_sel, 4); },
            rt::MessageError::Reason::unrecognized_selector,
            "TestShape::shapeWithSides:: unrecognized selector" },
        { "dynamic call with too few arguments", [&] { rt::perform(shape, "setName:"_sel); },
            rt::MessageError::Reason::signature_mismatch, "TestShape::setName:: takes 1 arguments, given 0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.send();
            // Reached only when the send returns normally. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "no failure";
        } catch (const rt::MessageError& e) {
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Perform, CallsByTextWithBoxedValues)
{
    auto shape = rt::make<Shape>();
    const rt::Selector set = rt::Selector::intern("setName:");
    // A method without a result answers null through perform, as there is nothing to box.
    EXPECT_EQ(rt::perform(shape, set, { rt::box("disc") }), nullptr);
    EXPECT_EQ(rt::unbox_string(rt::perform(shape, rt::Selector::intern("name"))), "disc");
    // The boxed 2.0 is unboxed for the call, doubled, and the result boxed again, giving 4.0.
    EXPECT_EQ(rt::unbox_double(rt::perform(shape, rt::Selector::intern("scaledBy:"), { rt::box(2.0) })), 4.0);
    EXPECT_EQ(rt::unbox_int(rt::perform(rt::make<Square>(), rt::Selector::intern("sides"))), 4);
}

TEST(Replace, AnswersThePreviousImplementationAndTakesEffectAtOnce)
{
    // define answers null for a name already taken and the result is dereferenced at once, so each
    // test that defines a class this way needs a name of its own.
    rt::Class& cls = *rt::Class::define("TestTriangle", &Shape::runtime_class());
    rt::Id triangle = cls.create();
    const rt::Selector sides = "sides"_sel;
    // This send has to come before the replacement: it fills the cache with the inherited method,
    // and without it the later check would not show that the cache is dropped.
    EXPECT_EQ(rt::send<std::int64_t>(triangle, sides), 0); // cached: the inherited method

    // The class has no sides of its own, so the previous implementation handed back is the one
    // inherited from Shape, and the new one is stored on this class only.
    std::optional<rt::Method> previous = cls.replace_method(rt::make_method<&triangle_sides>("sides"));
    ASSERT_TRUE(previous);
    EXPECT_EQ(rt::send<std::int64_t>(triangle, sides), 3); // the cache was dropped
    EXPECT_EQ(rt::send<std::int64_t>(rt::make<Shape>(), sides), 0); // the superclass keeps its own

    // the previous implementation still answers as before
    auto original = reinterpret_cast<std::int64_t (*)(rt::Object&, rt::Selector)>(previous->imp);
    // The stored implementation takes the receiver and the selector ahead of any arguments. The
    // cast must match the method's signature, here "q" with no arguments, because a direct call
    // skips the checks a send makes.
    EXPECT_EQ(original(*triangle, sides), 0);
    EXPECT_EQ(previous->signature(), "q");
}

TEST(Add, RefusesASelectorTheClassDefines)
{
    rt::Class& cls = *rt::Class::define("TestPentagon", &Shape::runtime_class());
    const rt::Method m = rt::make_method<&triangle_sides>("sides");
    EXPECT_TRUE(cls.add_method(m)); // inherited only, so it can be added
    // The class now has its own entry, so the second attempt is refused and the first one stays.
    // Replacing an entry is the job of replace_method.
    EXPECT_FALSE(cls.add_method(m));
    EXPECT_EQ(rt::send<std::int64_t>(cls.create(), "sides"_sel), 3);
}

// Names are taken by one explicit registration, all of a list or none of it; a name that is taken is an
// error naming the class, never an exception.
TEST(Register, MakesClassesKnownByNameAllOrNone)
{
    // TestSquare must already belong to Square, or the Impostor below would get the name.
    register_shapes();
    EXPECT_EQ(rt::Class::named("TestNewcomer"), nullptr); // exists by its C++ type only
    // Newcomer comes first on purpose: its name is free, so finding it unknown afterwards shows
    // that the whole list was checked or undone, not just stopped at the clash.
    const support::Status taken
        = rt::register_classes({ &Newcomer::runtime_class(), &Impostor::runtime_class() });
    EXPECT_FALSE(taken.ok());
    EXPECT_EQ(taken.message(), "class TestSquare is already defined");
    EXPECT_EQ(rt::Class::named("TestNewcomer"), nullptr); // none of the list
    EXPECT_EQ(rt::Class::named("TestSquare"), &Square::runtime_class());
    auto impostor = rt::make<Impostor>(); // still usable from C++, under its own class
    EXPECT_EQ(&impostor->isa(), &Impostor::runtime_class());

    // Registering the same class object again is accepted; only a different class under a taken
    // name is an error.
    EXPECT_TRUE(rt::register_classes({ &Square::runtime_class() }).ok()); // again: nothing changes
    // Success here also shows that the refused list did not leave the name reserved.
    EXPECT_TRUE(rt::register_classes({ &Newcomer::runtime_class() }).ok());
    EXPECT_EQ(rt::Class::named("TestNewcomer"), &Newcomer::runtime_class());

    // Run-time definition reports a taken name with a null pointer, where registration reports it
    // with a status and message.
    EXPECT_EQ(rt::Class::define("TestShape", nullptr), nullptr);
    EXPECT_EQ(
        rt::Class::define("String", nullptr), nullptr); // the runtime's own names are taken from the start
    EXPECT_EQ(rt::register_classes({ &Impostor::runtime_class() }).message(),
        "class TestSquare is already defined");

    // Neither twin is registered yet, so the clash lies within the list itself, and again neither
    // class gets the name.
    EXPECT_EQ(rt::register_classes({ &Twin<0>::runtime_class(), &Twin<1>::runtime_class() }).message(),
        "class TestTwin is already defined");
    EXPECT_EQ(rt::Class::named("TestTwin"), nullptr);
}

TEST(Define, RefusesForeignImplementations)
{
    // a member of Square cannot serve instances of a class made by Shape's factory
    rt::Class& cls = *rt::Class::define("TestHexagon", &Shape::runtime_class());
    // Instances of this class are plain Shape objects, while Square::sides needs a Square
    // receiver, so the method is refused when added and not when first sent.
    EXPECT_THROW(cls.add_method(rt::make_method<&Square::sides>("sides")), rt::ClassError);
    // String is known by name but cannot make an instance through create(), which reports that by
    // throwing.
    EXPECT_THROW(rt::Class::named("String")->create(), rt::ClassError);
    // a class that only keeps implementations for base calls takes them, and has no instances
    rt::Class& keeper = *rt::Class::define("TestOctagon_super", &rt::Object::runtime_class());
    // This comes before the method is added: with no instances of its own, the class can hold an
    // implementation written for another C++ type.
    keeper.forbid_instances();
    EXPECT_TRUE(keeper.add_method(rt::make_method<&Square::sides>("sides")));
    EXPECT_THROW(keeper.create(), rt::ClassError);
    auto square = rt::make<Square>();
    // The lookup starts at the class passed in, which is not in the square's own chain, and the
    // implementation found there runs on the square.
    EXPECT_EQ(rt::send_super<std::int64_t>(keeper, *square, "sides"_sel), 4);
}

// Every case below uses its own N, so each definition is for a fresh C++ type and one case cannot
// affect the next.
template <int N> class Doubled final : public rt::Object {
public:
    std::int64_t sides() const { return N; }
    static std::int64_t count() { return N; }
    bool flag_ = false;
};

// A class block that names a member twice is refused, the class and the member named.
TEST(Define, RefusesAMemberGivenTwice)
{
    const struct {
        const char* member;
        // A plain function pointer is enough because the lambdas capture nothing; the definition
        // runs only when the loop calls it.
        void (*define)();
        const char* message;
    } cases[] = {
        { "instance method",
            [] {
                // The repeated instance method is not next to its twin: a class method under the
                // same name stands between them.
                rt::define_class<Doubled<0>>("TestDoubledMethod", rt::method<&Doubled<0>::sides>("sides"),
                    rt::class_method<&Doubled<0>::count>("sides"), rt::method<&Doubled<0>::sides>("sides"));
            },
            "TestDoubledMethod::sides is defined twice" },
        { "class method",
            [] {
                rt::define_class<Doubled<1>>("TestDoubledClassMethod",
                    rt::class_method<&Doubled<1>::count>("count"),
                    rt::class_method<&Doubled<1>::count>("count"));
            },
            "TestDoubledClassMethod::count is defined twice" },
        { "ivar",
            [] {
                // A method named "_flag" separates the two ivars, so here too the repeated entries
                // are not adjacent.
                rt::define_class<Doubled<2>>("TestDoubledIvar", rt::ivar<&Doubled<2>::flag_>("_flag", "B"),
                    rt::method<&Doubled<2>::sides>("_flag"), rt::ivar<&Doubled<2>::flag_>("_flag", "B"));
            },
            "TestDoubledIvar::_flag is defined twice" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        try {
            c.define();
            ADD_FAILURE() << "defined";
        } catch (const rt::ClassError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(ValueForKey, ReadsMethodsThenIvarsAndNullWhenMissing)
{
    auto shape = rt::make<Shape>();
    // The member holds any runtime object, so a boxed string serves as an owner whose description
    // is easy to check.
    shape->owner_ = rt::box("owner");
    // Changed from its default of true, so reading "false" by key proves that the value comes from
    // this instance.
    shape->visible_ = false;
    struct Case {
        const char* key;
        std::string expected;
    };
    // The text "null" stands for a null result in this table; a key that cannot be read gives null
    // and does not throw.
    const Case cases[] = {
        { "name", "unnamed" }, // a method
        { "_owner", "owner" }, // a C++ member
        { "_visible", "false" }, { "isVisible", "false" }, { "missing", "null" },
        { "setName:", "null" }, // takes an argument: not a member read
        { "touch", "null" }, // answers nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        rt::Id value = rt::value_for_key(shape, c.key);
        EXPECT_EQ(value ? value->description() : "null", c.expected);
    }
    EXPECT_EQ(rt::value_for_key(nullptr, "name"), nullptr);

    // The write goes through to the C++ member, which was set to false above, so the next check
    // sees the change directly.
    EXPECT_TRUE(rt::set_value_for_key(shape, "_visible", rt::box(true)));
    EXPECT_TRUE(shape->visible_);
    // An unknown key is reported by the return value, and no ivar is created for it.
    EXPECT_FALSE(rt::set_value_for_key(shape, "missing", rt::box(true)));
}

TEST(Ivar, DynamicIvarsLiveOnTheInstance)
{
    rt::Class& cls = *rt::Class::define("TestHeptagon", &Shape::runtime_class());
    // The ivar is added before any instance exists. It has no C++ member behind it, only a name
    // and a type name.
    ASSERT_TRUE(cls.add_ivar({ "_label", "UILabel" }));
    EXPECT_EQ(cls.ivar("_label")->type_name, "UILabel");
    EXPECT_EQ(cls.ivar("_owner")->type_name, "Object"); // inherited
    rt::Id a = cls.create();
    rt::Id b = cls.create();
    // The ivar is declared as "UILabel" but accepts a string, so the type name does not restrict
    // what is stored here.
    EXPECT_TRUE(rt::set_value_for_key(a, "_label", rt::box("a")));
    EXPECT_EQ(rt::unbox_string(rt::value_for_key(a, "_label")), "a");
    // Setting the ivar on one instance leaves the other untouched, and an ivar that was never set
    // reads as null.
    EXPECT_EQ(rt::value_for_key(b, "_label"), nullptr);
}

TEST(Weak, GivesNullOnceTheObjectIsGone)
{
    auto shape = rt::make<Shape>();
    rt::Weak<Shape> weak = shape;
    // lock() hands out a temporary strong reference that ends with this statement, so the reset
    // below still drops the last one.
    EXPECT_EQ(weak.lock(), shape);
    shape.reset();
    EXPECT_EQ(weak.lock(), nullptr);
}

TEST(Associated, ValuesAreOwnedByTheOwnerUnderPrivateKeys)
{
    // Keys are told apart by address, not by value: both hold 0 yet name different slots. They are
    // static so that their addresses stay valid and distinct.
    static const char first_key = 0;
    static const char second_key = 0;
    auto owner = rt::make<Shape>();
    auto value = rt::box("held");
    rt::Weak<> watch = value;
    rt::set_associated(*owner, &first_key, value);
    // With the local reference gone, the association is the only thing keeping the value alive,
    // which is what the two expiry checks depend on.
    value.reset();
    EXPECT_EQ(rt::unbox_string(rt::get_associated(*owner, &first_key)), "held");
    EXPECT_EQ(rt::get_associated(*owner, &second_key), nullptr);
    EXPECT_FALSE(watch.expired());
    owner.reset();
    EXPECT_TRUE(watch.expired()); // released with its owner
}

TEST(Associated, SettingNullReleasesTheValue)
{
    static const char key = 0;
    auto owner = rt::make<Shape>();
    auto value = rt::box(1);
    rt::Weak<> watch = value;
    // The value is moved in so the test keeps no strong reference; otherwise the watch could not
    // expire below.
    rt::set_associated(*owner, &key, std::move(value));
    rt::set_associated(*owner, &key, nullptr);
    EXPECT_TRUE(watch.expired());
}

TEST(Box, UnboxingAnswersZeroForOtherKinds)
{
    EXPECT_TRUE(rt::unbox_bool(rt::box(true)));
    // A non-zero number counts as true, but the text "true" is not parsed and counts as false.
    EXPECT_TRUE(rt::unbox_bool(rt::box(2)));
    EXPECT_FALSE(rt::unbox_bool(rt::box("true")));
    // Conversion to an integer drops the fraction, so 2.9 gives 2 and is not rounded to 3.
    EXPECT_EQ(rt::unbox_int(rt::box(2.9)), 2);
    // A negative number gives 0 for an unsigned result and does not wrap round to a huge value.
    EXPECT_EQ(rt::unbox_unsigned(rt::box(-1.0)), 0u);
    EXPECT_EQ(rt::unbox_string(rt::box(3)), "");
    EXPECT_EQ(rt::unbox_int(nullptr), 0);
    // A list may hold null elements; they print as "null" and compare equal to each other.
    rt::Id list = rt::box_list({ rt::box(1), rt::box("a"), nullptr });
    EXPECT_EQ(list->description(), "(1, a, null)");
    EXPECT_TRUE(list->is_equal(*rt::box_list({ rt::box(1), rt::box("a"), nullptr })));
    rt::Id map = rt::box_map({ { "b", rt::box(true) }, { "a", rt::box(2.5) } });
    // The entries were given as b, then a, and print in key order, so the description does not
    // depend on insertion order.
    EXPECT_EQ(map->description(), "{a = 2.5, b = true}");
    EXPECT_EQ(rt::as_map(map)->get("zz"), nullptr);
    // 86400 seconds is exactly one day after the epoch, and the description is in UTC whatever the
    // machine's time zone.
    EXPECT_EQ(rt::box(std::chrono::system_clock::time_point(std::chrono::seconds(86400)))->description(),
        "1970-01-02T00:00:00Z");
}

TEST(Block, CallsWithTheSignatureItWasMadeWith)
{
    rt::Id block = rt::make_block<bool(const rt::Id&)>([](const rt::Id& v) { return rt::unbox_bool(v); });
    EXPECT_TRUE(rt::call_block<bool(const rt::Id&)>(block, rt::box(true)));
    // Calling with another signature throws, since the stored function could not take the call as
    // made.
    EXPECT_THROW(rt::call_block<void()>(block), rt::BlockError);
    // A null block answers the zero value, like a send to null, so the result is false although
    // the argument is true.
    EXPECT_FALSE(rt::call_block<bool(const rt::Id&)>(nullptr, rt::box(true)));
    EXPECT_TRUE(block->is_kind_of(rt::Block::runtime_class()));
}

TEST(Class, LookupByNameAndAsObject)
{
    register_shapes();
    EXPECT_EQ(rt::Class::named("TestSquare"), &Square::runtime_class());
    EXPECT_EQ(rt::Class::named("NoSuchClass"), nullptr);
    // class_named gives the class as an rt::Id for use as an object, while Class::named gives a
    // plain pointer; both are null for an unknown name.
    EXPECT_EQ(rt::class_named("NoSuchClass"), nullptr);
    rt::Id cls = rt::class_named("TestSquare");
    EXPECT_EQ(cls->description(), "TestSquare");
    // Object is two steps up, through Shape, so this checks the whole chain and not just the
    // direct superclass.
    EXPECT_TRUE(Square::runtime_class().is_subclass_of(rt::Object::runtime_class()));
    // an object made by std::make_shared finds its class through its C++ type, also a class defined
    // after the first such lookup, and a type without a class is refused by name
    auto plain = std::make_shared<Square>();
    EXPECT_EQ(&plain->isa(), &Square::runtime_class());
    struct Late final : Shape {
        static rt::Class& runtime_class()
        {
            static rt::Class& cls = rt::define_class<Late, Shape>("TestLateShape");
            return cls;
        }
    };
    // The call has to come before isa() below, because the class exists only once runtime_class()
    // has run.
    const rt::Class& late = Late::runtime_class();
    EXPECT_EQ(&std::make_shared<Late>()->isa(), &late);
    // It inherits Shape's static runtime_class(), but isa() goes by the object's exact C++ type
    // and does not fall back to the base's class.
    struct Unknown final : Shape { };
    EXPECT_THROW((void)std::make_shared<Unknown>()->isa(), rt::ClassError);
}

} // namespace

namespace {

TEST(Class, LiveInstancesOfAClassAndItsSubclassesOldestFirst)
{
    rt::Class& base = *rt::Class::define("TestNonagon", &Shape::runtime_class());
    rt::Class& sub = *rt::Class::define("TestNonagonPlus", &base);
    rt::Id first = base.create();
    rt::Id gone = sub.create();
    rt::Id second = sub.create();
    gone.reset();
    // The result covers both classes in creation order. The released instance is missing, so
    // keeping track of instances does not keep them alive.
    EXPECT_EQ(base.live_instances(), (std::vector<rt::Id> { first, second }));
    EXPECT_EQ(sub.live_instances(), (std::vector<rt::Id> { second }));
    (void)rt::box("values are not kept");
    // Boxed values are left out of the tracking, so the list is empty even if strings exist
    // elsewhere.
    EXPECT_TRUE(rt::String::runtime_class().live_instances().empty());
}

} // namespace
