// The accessibility runtime: overlays spliced over a target (base calls, added methods, a target
// lacking a method or missing altogether), the checks a ValidationManager records, the one load a
// request asks for, the safe readers, casts, timers on the virtual clock, speech and attributed text.
#include <gtest/gtest.h>

#include "accessibility/classes.h"
#include "accessibility/overlay.h"
#include "ui/label.h"
#include "ui/table_view.h"

#include <cmath>
#include <functional>
#include <map>

namespace ax {
// Failures print an utterance as its time and text.
void PrintTo(const RecordingSpeechSink::Utterance& u, std::ostream* os)
{
    *os << std::chrono::duration<double>(u.at).count() << " s \"" << u.text << '"';
}
} // namespace ax

using namespace rt::literals;
using namespace std::chrono_literals;

namespace {

// The tests look at this class from two sides: its fields directly in C++, and its methods and
// ivars by name through the runtime. The name that the checks and overlays look up is
// AXTestTarget, as given to define_class, not the C++ name.
class Target : public ui::View {
public:
    static rt::Class& runtime_class();
    rt::Id describe() { return rt::box("target"); }
    std::int64_t plus(std::int64_t x) { return x + 1; }
    void _accessibilityLoadAccessibilityInformation() { ++loads; }
    bool isSelected() const { return selected; }

    // Counts the load messages that reach this one instance, so a test can tell a load that was
    // merely requested (0) from one that ran (1).
    int loads = 0;
    bool selected = true;
    std::shared_ptr<ui::Label> _label = rt::make<ui::Label>("Record");
    // Stays null in these tests. It is declared to the runtime like _label, which gives the
    // readers an ivar that exists but holds nothing, as opposed to a name that does not exist.
    std::shared_ptr<ui::View> _hidden_view;
};

rt::Class& Target::runtime_class()
{
    // The static makes the definition happen on the first call; later calls return the same class.
    // The type text beside each ivar is what the ivar check compares against, so changing
    // "UILabel" here changes the expected results in RecordsWhatEachCheckFound.
    static rt::Class& cls = rt::define_class<Target, ui::View>("AXTestTarget",
        rt::method<&Target::describe>("describe"), rt::method<&Target::plus>("plus:"),
        rt::method<&Target::_accessibilityLoadAccessibilityInformation>(
            "_accessibilityLoadAccessibilityInformation"),
        rt::method<&Target::isSelected>("isSelected"), rt::ivar<&Target::_label>("_label", "UILabel"),
        rt::ivar<&Target::_hidden_view>("_hiddenView", "UIView"));
    return cls;
}

// An empty link between an overlay and SafeOverlay. The overlays derive from it, and their base
// calls name it as the class to start from. Once an overlay is installed, such a call reaches the
// target's own method, or answers zero where the target has none. It cannot be instantiated:
// create() throws ClassError.
class TestOverlay_super : public ax::SafeOverlay {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls
            = rt::define_class<TestOverlay_super, ax::SafeOverlay>("__AXTestTargetAccessibility_super");
        return cls;
    }
};

// The methods are static and take self as a plain rt::Object because the receiver is an instance
// of the target, not of this class. Such an instance has no TestOverlay state, so fields added
// here could not be reached through self.
class TestOverlay : public TestOverlay_super {
public:
    static rt::Class& runtime_class();
    static rt::Id target_name() { return rt::box("AXTestTarget"); }
    static void validations(const rt::Id& manager)
    {
        // The signature list starts with the return type, followed by one entry per argument.
        // Since describe takes no argument, the list has one entry.
        rt::send(manager, "validateClass:hasInstanceMethod:withFullSignature:"_sel, rt::box("AXTestTarget"),
            rt::box("describe"), rt::box_list({ rt::box("@") }));
    }
    static rt::Id describe(rt::Object& self)
    {
        // The call has to start from the super class. An ordinary send of describe to self would
        // find this overlay method again and recurse without end.
        const rt::Id own = rt::send_super<rt::Id>(TestOverlay_super::runtime_class(), self, "describe"_sel);
        return rt::box(rt::unbox_string(own) + " overlaid");
    }
    static std::int64_t plus(rt::Object& self, std::int64_t x)
    {
        // The factor applies to the base result, not to the argument: for x = 2 the target gives 3
        // and the overlay 30. Scaling the argument first would give 21, so the value shows that
        // the base call ran in between.
        return rt::send_super<std::int64_t>(TestOverlay_super::runtime_class(), self, "plus:"_sel, x) * 10;
    }
    // The target has none: the base call answers zero.
    static std::int64_t _axMissing(rt::Object& self)
    {
        // With zero from the base call the answer is 0 + 5 = 5, which shows both that the method
        // was added to the target and that the absent base method did not throw.
        return rt::send_super<std::int64_t>(TestOverlay_super::runtime_class(), self, "_axMissing"_sel) + 5;
    }
};

rt::Class& TestOverlay::runtime_class()
{
    static rt::Class& cls = rt::define_class<TestOverlay, TestOverlay_super>("AXTestTargetAccessibility",
        rt::class_method<&TestOverlay::target_name>("safeCategoryTargetClassName"),
        rt::class_method<&TestOverlay::validations>("_accessibilityPerformValidations:"),
        rt::method<&TestOverlay::describe>("describe"), rt::method<&TestOverlay::plus>("plus:"),
        rt::method<&TestOverlay::_axMissing>("_axMissing"));
    return cls;
}

// An overlay whose target class this program never registers. Installing it records one failed
// check and changes nothing, so tests can install it repeatedly without adding to the installed
// overlays.
class LostOverlay : public TestOverlay_super {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls = rt::define_class<LostOverlay, TestOverlay_super>("AXLostAccessibility",
            rt::class_method<&LostOverlay::target_name>("safeCategoryTargetClassName"),
            rt::method<&LostOverlay::describe>("describe"));
        return cls;
    }
    static rt::Id target_name() { return rt::box("AXNoSuchTarget"); }
    static rt::Id describe(rt::Object&) { return rt::box("lost"); }
};

// The runtime's classes and this program's, by name, as a host registers them before loading a plug-in.
void register_classes()
{
    // Each test calls this first, so it can run alone or in any order; registration therefore has
    // to answer ok() again when the classes are already known. A failing ASSERT returns from this
    // helper only, which also requires the helper to return void.
    ASSERT_TRUE(ax::register_classes().ok());
    ASSERT_TRUE(rt::register_classes(
        { &Target::runtime_class(), &TestOverlay::runtime_class(), &LostOverlay::runtime_class() })
                    .ok());
}

std::vector<std::string> failures(const ax::ValidationManager& manager)
{
    std::vector<std::string> found;
    // Joins the name of a check and its reason into one string, so that a test compares a whole
    // list at once and a mismatch prints both.
    for (const auto& c : manager.failed_checks())
        found.push_back(c.check + ": " + c.failure);
    return found;
}

// Installation is once per process, so one test walks it from request to load.
TEST(Overlay, RequestValidatesInstallsAndLoadsOnce)
{
    register_classes();
    dispatch::VirtualTime time;
    auto before = rt::make<Target>(); // made before the overlay: still overlaid
    auto manager = rt::make<ax::ValidationManager>();
    std::vector<std::string> order;
    rt::send(manager,
        "performValidations:withPreValidationHandler:postValidationHandler:safeCategoryInstallationHandler:"_sel,
        rt::make_block<ax::ValidationBlock>([&](const rt::Id&) {
            order.push_back("validations");
            return false;
        }),
        rt::make_block<ax::ValidationBlock>([&](const rt::Id&) {
            order.push_back("pre");
            // True lets the overlay's own checks run during installation. A pre-validation answer
            // of false would leave only the result about the missing target.
            return true;
        }),
        rt::make_block<ax::ValidationBlock>([&](const rt::Id&) {
            order.push_back("post");
            return false;
        }),
        rt::make_block<ax::InstallationBlock>([&](const rt::Id& m) {
            order.push_back("install");
            // The order of the two installations fixes the order of the results: the check of
            // describe comes first, at index 0, and the missing target second.
            rt::send(m, "installSafeCategory:canInteractWithTargetClass:"_sel,
                rt::box("AXTestTargetAccessibility"), true);
            rt::send(m, "installSafeCategory:canInteractWithTargetClass:"_sel, rt::box("AXLostAccessibility"),
                true);
            auto loader = ax::InformationLoader::sharedInstance();
            // Both requests are made before the main queue gets to run, so the second finds a load
            // already asked for and adds only to the request count.
            loader->setNeedsLoadAccessibilityInformation();
            loader->setNeedsLoadAccessibilityInformation();
        }));
    // every closure runs, in order, whatever the others answer
    EXPECT_EQ(order, (std::vector<std::string> { "pre", "validations", "post", "install" }));

    // the overlay's checks ran and passed; the overlay without a target installed nothing
    ASSERT_EQ(manager->checks().size(), 2u);
    EXPECT_EQ(manager->checks()[0].overlay, "AXTestTargetAccessibility");
    EXPECT_TRUE(manager->checks()[0].passed);
    EXPECT_EQ(failures(*manager),
        (std::vector<std::string> {
            "AXLostAccessibility target AXNoSuchTarget exists: no class AXNoSuchTarget: "
            "nothing installed" }));
    // The list belongs to the process, not to the manager. The count of one holds in any test
    // order because the other tests install only AXLostAccessibility, which has no target, and
    // AXNope, which is no class.
    ASSERT_EQ(ax::InstalledOverlays().size(), 1u);

    // overridden, added and base calls, on an instance made before and one made after
    for (const rt::Id& target : { rt::Id(before), rt::Id(rt::make<Target>()) }) {
        EXPECT_EQ(rt::unbox_string(rt::send<rt::Id>(target, "describe"_sel)), "target overlaid");
        EXPECT_EQ(rt::send<std::int64_t>(target, "plus:"_sel, 2), 30);
        EXPECT_EQ(rt::send<std::int64_t>(target, "_axMissing"_sel), 5);
    }
    EXPECT_THROW(TestOverlay_super::runtime_class().create(), rt::ClassError);

    // two requests, one load, on the main queue, reaching the instances that exist
    auto loader = ax::InformationLoader::sharedInstance();
    // The loader is shared by the whole process, so these exact totals depend on no other test
    // asking for a load. A new test that does so would have to compare differences instead.
    EXPECT_EQ(loader->requests(), 2u);
    EXPECT_EQ(loader->loads(), 0u);
    EXPECT_EQ(before->loads, 0);
    // Up to here the load was only queued, which is why the counters above still read zero. This
    // runs what is already due without waiting for later work.
    time.main_queue().run_pending();
    EXPECT_EQ(loader->loads(), 1u);
    EXPECT_EQ(before->loads, 1);
}

TEST(ValidationManager, RecordsWhatEachCheckFound)
{
    register_classes();
    // One row is one call on a manager of its own, so exactly one result can be expected and no
    // earlier row can influence it.
    struct Case {
        const char* what;
        std::function<void(const rt::Id&)> check;
        const char* failure; // empty: passes
    };
    const Case cases[] = {
        { "class", [](const rt::Id& m) { rt::send(m, "validateClass:"_sel, rt::box("AXTestTarget")); }, "" },
        { "missing class", [](const rt::Id& m) { rt::send(m, "validateClass:"_sel, rt::box("AXNope")); },
            "no class AXNope" },
        { "ivar",
            [](const rt::Id& m) {
                rt::send(m, "validateClass:hasInstanceVariable:withType:"_sel, rt::box("AXTestTarget"),
                    rt::box("_label"), rt::box("UILabel"));
            },
            "" },
        { "ivar of another type",
            [](const rt::Id& m) {
                // The declared type has to match by name. A UILabel is also a view, yet asking for
                // UIView fails, and the failure states the type that was found.
                rt::send(m, "validateClass:hasInstanceVariable:withType:"_sel, rt::box("AXTestTarget"),
                    rt::box("_label"), rt::box("UIView"));
            },
            "instance variable _label is of type UILabel" },
        { "missing ivar",
            [](const rt::Id& m) {
                rt::send(m, "validateClass:hasInstanceVariable:withType:"_sel, rt::box("AXTestTarget"),
                    rt::box("_nope"), rt::box("UIView"));
            },
            "no instance variable _nope" },
        { "method",
            [](const rt::Id& m) {
                // The first "q" is the return type and the second the argument, matching plus:,
                // which takes and returns a std::int64_t.
                rt::send(m, "validateClass:hasInstanceMethod:withFullSignature:"_sel, rt::box("AXTestTarget"),
                    rt::box("plus:"), rt::box_list({ rt::box("q"), rt::box("q") }));
            },
            "" },
        { "inherited method",
            [](const rt::Id& m) {
                // AXTestTarget does not define this method itself. The check passes because the
                // lookup goes on to its superclasses.
                rt::send(m, "validateClass:hasInstanceMethod:withFullSignature:"_sel, rt::box("AXTestTarget"),
                    rt::box("setIsAccessibilityElement:"), rt::box_list({ rt::box("v"), rt::box("B") }));
            },
            "" },
        { "method of another signature",
            [](const rt::Id& m) {
                rt::send(m, "validateClass:hasInstanceMethod:withFullSignature:"_sel, rt::box("AXTestTarget"),
                    rt::box("isSelected"), rt::box_list({ rt::box("@") }));
            },
            "instance method isSelected is of type \"B\"" },
        { "missing method",
            [](const rt::Id& m) {
                // A selector that no class here defines must come back as a failed check like the
                // others, not as an exception.
                rt::send(m, "validateClass:hasInstanceMethod:withFullSignature:"_sel, rt::box("AXTestTarget"),
                    rt::box("neverInterned:selector:"), rt::box_list({ rt::box("v") }));
            },
            "no instance method neverInterned:selector:" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto manager = rt::make<ax::ValidationManager>();
        c.check(manager);
        ASSERT_EQ(manager->checks().size(), 1u);
        // The expected text also serves as the expected outcome: empty means passed. Together with
        // the next comparison this requires a passed check to carry no failure text.
        EXPECT_EQ(manager->checks()[0].passed, std::string(c.failure).empty());
        EXPECT_EQ(manager->checks()[0].failure, c.failure);
    }
}

// An object whose description changes after it was handed over.
class Changing final : public rt::Object {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls = rt::define_class<Changing>("AXTestChanging");
        return cls;
    }
    // Built from the current text at each call, so the result reveals when the description was
    // taken.
    std::string description() const override { return text; }
    std::string text;
};

// The journal and the checks read as each call was made: every call's text, arguments that are no text
// (null, a number, a list with a number in it), an object whose description changes after the call,
// and the checks an installation makes of itself, with the overlay they belong to.
TEST(ValidationManager, JournalsEachCallAndCheckAsItWasMade)
{
    register_classes();
    auto manager = rt::make<ax::ValidationManager>();
    const auto changing = rt::make<Changing>();
    changing->text = "before";
    rt::send(manager, "setValidationTargetName:"_sel, rt::box("Kinoro"));
    // A null argument is written as "null" in the journal, but it also replaces the name set just
    // before: at the end validation_target_name() is empty, not "Kinoro".
    rt::send(manager, "setValidationTargetName:"_sel, rt::Id());
    rt::send(manager, "setOverrideProcessName:"_sel, rt::box(5));
    rt::send(manager, "setOverrideProcessName:"_sel, rt::Id(changing));
    // Changed after the object was passed on. The journal must still say "before"; a journal that
    // kept the object and described it on reading would say "after".
    changing->text = "after";
    rt::send(manager, "setDebugBuild:"_sel, true);
    // A number is no class name. Unlike in the setters, it is journalled as empty text, and the
    // check goes on with an empty name, hence the expected " exists" and "no class " with their
    // bare spaces.
    rt::send(manager, "validateClass:"_sel, rt::box(7));
    rt::send(manager, "validateClass:hasInstanceVariable:withType:"_sel, rt::box("AXTestTarget"),
        rt::box("_label"), rt::Id());
    // A plain text is accepted in place of a list. "qq" equals the joined entries of the real
    // signature, so this check passes.
    rt::send(manager, "validateClass:hasInstanceMethod:withFullSignature:"_sel, rt::box("AXTestTarget"),
        rt::box("plus:"), rt::box("qq"));
    // The number in the list contributes nothing, which leaves "q". That is compared with "qq" and
    // fails, so a bad entry shortens the signature instead of stopping the call.
    rt::send(manager, "validateClass:hasInstanceMethod:withFullSignature:"_sel, rt::box("AXTestTarget"),
        rt::box("plus:"), rt::box_list({ rt::box("q"), rt::box(1) }));
    rt::send(manager, "installSafeCategory:canInteractWithTargetClass:"_sel, rt::box("AXLostAccessibility"),
        false);
    // Here the overlay class itself is unknown, so the result belongs to no overlay. In the call
    // before, the overlay exists and only its target is missing, so the result carries the
    // overlay's name.
    rt::send(manager, "installSafeCategory:canInteractWithTargetClass:"_sel, rt::box("AXNope"), true);

    EXPECT_EQ(manager->journal(),
        (std::vector<std::string> {
            "setValidationTargetName: Kinoro",
            "setValidationTargetName: null",
            "setOverrideProcessName: 5",
            "setOverrideProcessName: before",
            "setDebugBuild: true",
            "validateClass: ",
            "validateClass:hasInstanceVariable:withType: AXTestTarget, _label, ",
            "validateClass:hasInstanceMethod:withFullSignature: AXTestTarget, plus:, qq",
            "validateClass:hasInstanceMethod:withFullSignature: AXTestTarget, plus:, q",
            "installSafeCategory:canInteractWithTargetClass: AXLostAccessibility, false",
            "installSafeCategory:canInteractWithTargetClass: AXNope, true",
        }));
    struct Found {
        std::string overlay, check, failure; // failure empty: passed
        bool operator==(const Found&) const = default;
    };
    std::vector<Found> found;
    for (const ax::CheckResult& c : manager->checks())
        found.push_back({ c.overlay, c.check, c.passed ? "" : c.failure });
    const std::vector<Found> expected = {
        { "", " exists", "no class " },
        { "", "AXTestTarget has instance variable _label of type ",
            "instance variable _label is of type UILabel" },
        { "", "AXTestTarget has instance method plus: of type \"qq\"", "" },
        { "", "AXTestTarget has instance method plus: of type \"q\"",
            "instance method plus: is of type \"qq\"" },
        { "AXLostAccessibility", "AXLostAccessibility target AXNoSuchTarget exists",
            "no class AXNoSuchTarget: nothing installed" },
        { "", "AXNope exists", "no class AXNope" },
    };
    // An ASSERT, because the loop indexes both vectors with one counter; with unequal sizes it
    // could read past the end of the shorter one.
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(expected[i].check);
        EXPECT_EQ(found[i].overlay, expected[i].overlay);
        EXPECT_EQ(found[i].check, expected[i].check);
        EXPECT_EQ(found[i].failure, expected[i].failure);
    }
    EXPECT_EQ(manager->validation_target_name(), "");
    // The last value given was an object that is no text. The journal shows its description, but
    // the process name reads as empty.
    EXPECT_EQ(manager->override_process_name(), "");
    EXPECT_TRUE(manager->debug_build());
}

TEST(ValidationManager, APreValidationAnswerOfFalseSkipsChecksNotInstallation)
{
    register_classes();
    auto manager = rt::make<ax::ValidationManager>();
    bool installed = false;
    // Calls the C++ method directly instead of sending the selector. The closures are, in order,
    // the validations, the pre-validation, the post-validation (null here) and the installation.
    manager
        ->performValidations_withPreValidationHandler_postValidationHandler_safeCategoryInstallationHandler(
            rt::make_block<ax::ValidationBlock>([](const rt::Id&) { return true; }),
            rt::make_block<ax::ValidationBlock>([](const rt::Id&) { return false; }), nullptr,
            rt::make_block<ax::InstallationBlock>([&](const rt::Id& m) {
                rt::send(m, "installSafeCategory:canInteractWithTargetClass:"_sel,
                    rt::box("AXLostAccessibility"), false);
                installed = true;
            }));
    EXPECT_TRUE(installed);
    EXPECT_EQ(manager->checks().size(), 1u); // only the missing target, which is no check of the overlay's
    // Leaving out the post-validation closure is allowed: the installation still runs, and the
    // request keeps the null as it was given.
    EXPECT_EQ(manager->last_request()->post_validation, nullptr);
}

TEST(SafeReaders, MissingMembersReadAsNullOrFalse)
{
    register_classes();
    auto target = rt::make<Target>();
    // Compares pointers, so the reader has to hand back the very object the ivar holds, not a
    // copy.
    EXPECT_EQ(ax::SafeValueForKey(target, "_label"), target->_label);
    EXPECT_EQ(ax::SafeUIViewForKey(target, "_label"), target->_label);
    EXPECT_EQ(ax::SafeUIViewForKey(target, "_hiddenView"), nullptr); // the ivar holds null
    // Holds in any test order. If the overlay is already installed, describe answers "target
    // overlaid" instead of "target", but both are texts.
    EXPECT_EQ(ax::SafeUIViewForKey(target, "describe"), nullptr); // a text, not a view
    EXPECT_EQ(ax::SafeUIViewForKey(target, "missing"), nullptr);
    EXPECT_TRUE(ax::SafeBoolForKey(target, "isSelected"));
    EXPECT_FALSE(ax::SafeBoolForKey(target, "missing"));
    EXPECT_FALSE(ax::SafeBoolForKey(nullptr, "isSelected"));
    EXPECT_EQ(rt::unbox_string(ax::StringForLabelKeyValues(target, "_label")), "Record");
    target->_label->set_text("Stop"); // read anew each time
    EXPECT_EQ(rt::unbox_string(
                  rt::send<rt::Id>(target, "_accessibilityStringForLabelKeyValues:"_sel, rt::box("_label"))),
        "Stop");
    EXPECT_EQ(ax::StringForLabelKeyValues(target, "missing"), nullptr);
    EXPECT_TRUE(rt::send<bool>(target, "safeBoolForKey:"_sel, rt::box("isSelected")));
}

TEST(CastAsClass, GivesTheObjectOnlyWhenOfTheClass)
{
    register_classes();
    // A null result alone does not say why, hence the separate failed column. Only an object of
    // another class under a strict cast is a failure; a null object or a null class gives null
    // without one, even when strict.
    struct Case {
        const char* what;
        const rt::Class* cls;
        rt::Id object;
        bool strict;
        bool gives_object;
        bool failed;
    };
    const rt::Id table = rt::make<ui::TableView>();
    const rt::Id label = rt::make<ui::Label>();
    const Case cases[] = {
        { "same class", &ui::TableView::runtime_class(), table, true, true, false },
        { "subclass", &ui::View::runtime_class(), table, true, true, false },
        { "another class, strict", &ui::TableView::runtime_class(), label, true, false, true },
        { "another class, not strict", &ui::TableView::runtime_class(), label, false, false, false },
        { "null object", &ui::TableView::runtime_class(), nullptr, true, false, false },
        { "no class", nullptr, table, true, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool failed = false;
        const rt::Id cast = ax::CastAsClass(c.cls, c.object, c.strict, &failed);
        EXPECT_EQ(cast, c.gives_object ? c.object : nullptr);
        EXPECT_EQ(failed, c.failed);
    }
    EXPECT_EQ(ax::SafeClassFromString("UITableView"), &ui::TableView::runtime_class());
    EXPECT_EQ(ax::SafeClassFromString("AXNope"), nullptr);
}

// The member order matters. The clock comes first, since the timer's queue runs on it, and the
// sink exists before it is installed. Members are destroyed in reverse, so the timer goes before
// the clock, as the clock demands of anything that uses it.
struct TimerFixture : ::testing::Test {
    dispatch::VirtualTime time;
    std::shared_ptr<ax::RecordingSpeechSink> sink = std::make_shared<ax::RecordingSpeechSink>();
    // SetSpeechSink answers the sink it replaces. Keeping that one lets the destructor put it
    // back, so later tests do not speak into this fixture's recording.
    std::shared_ptr<ax::SpeechSink> previous = ax::SetSpeechSink(sink);
    std::shared_ptr<ax::DispatchTimer> timer = std::static_pointer_cast<ax::DispatchTimer>(
        rt::send<rt::Id>(rt::make<ax::DispatchTimer>(), "initWithTargetSerialQueue:"_sel, ax::MainQueue()));
    ~TimerFixture() override { ax::SetSpeechSink(previous); }

    void after(double seconds, const std::string& text)
    {
        // The closure copies text because it runs later, from the queue, when the caller's string
        // is already gone.
        rt::send(timer, "afterDelay:processBlock:"_sel, seconds,
            rt::make_block<ax::ProcessBlock>([text] { ax::Speak(text); }));
    }
    std::vector<ax::RecordingSpeechSink::Utterance> spoken() const { return sink->utterances(); }
};

using DispatchTimer = TimerFixture;

TEST_F(DispatchTimer, ANewClosureReplacesThePendingOne)
{
    register_classes();
    after(1.0, "first");
    time.main_queue().run_for(500ms);
    // Asked at 0.5 s, so it is due at 0.5 + 1.0 = 1.5 s. The first closure would have spoken at
    // 1.0 s, and the expected list leaves no room for it.
    after(1.0, "second");
    time.main_queue().run_for(5s);
    EXPECT_EQ(spoken(), (std::vector<ax::RecordingSpeechSink::Utterance> { { 1500ms, "second" } }));
}

TEST_F(DispatchTimer, CancelDropsThePendingClosure)
{
    register_classes();
    after(1.0, "never");
    rt::send(timer, "cancel"_sel);
    // The timer must stop being pending as soon as it is cancelled, before the queue runs again.
    EXPECT_FALSE(timer->is_pending());
    // Runs well past the 1 s deadline; without that, an empty recording would prove nothing.
    time.main_queue().run_for(5s);
    EXPECT_TRUE(spoken().empty());
}

// A countdown whose steps ask the timer for the next one, with the main queue held up once from 0.5 s:
// a step on time keeps the chain on its deadlines, a late step pushes every later one back, and no two
// steps are ever closer than the delay.
TEST(DispatchTimerChain, EachStepCountsItsDelayFromTheCall)
{
    register_classes();
    using Spoken = std::vector<ax::RecordingSpeechSink::Utterance>;
    struct Case {
        const char* what;
        // A point in time on the virtual clock, not a length: the hold starts at 500 ms and ends
        // here.
        dispatch::Duration held_until;
        Spoken expected;
    };
    // Held to 1002 ms, the step due at 1 s runs 2 ms late, and its successor counts from then:
    // 2002 ms, then 3002 ms. Held to 1000.5 ms, the step also runs late, but the next deadline
    // still counts from 1 s, so the chain is back on time at 2 s.
    const Case cases[] = {
        { "not held past a step", 900ms, { { 0s, "3" }, { 1s, "2" }, { 2s, "1" }, { 3s, "0" } } },
        // Within the timer's leeway: the queue's own wake-up latency, not a stall.
        { "held half a millisecond past a step", 1000500us,
            { { 0s, "3" }, { 1000500us, "2" }, { 2s, "1" }, { 3s, "0" } } },
        { "held 2 ms past a step", 1002ms,
            { { 0s, "3" }, { 1002ms, "2" }, { 2002ms, "1" }, { 3002ms, "0" } } },
        { "held through two steps", 3s, { { 0s, "3" }, { 3s, "2" }, { 4s, "1" }, { 5s, "0" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new clock, sink and timer for each row, so that every chain starts at zero and nothing
        // pending from one row reaches the next.
        dispatch::VirtualTime case_time;
        auto case_sink = std::make_shared<ax::RecordingSpeechSink>();
        const auto previous = ax::SetSpeechSink(case_sink);
        const auto case_timer = rt::send<rt::Id>(
            rt::make<ax::DispatchTimer>(), "initWithTargetSerialQueue:"_sel, ax::MainQueue());
        std::function<void(std::int64_t)> step = [&](std::int64_t n) {
            ax::Speak(ax::FormatInteger(n));
            // Zero is spoken but asks for no further step. That ends the chain, so step(3) makes
            // four utterances.
            if (n >= 1) {
                // The timer is asked again from inside the closure it is running. n is copied,
                // while step is held by reference; that works because the run below ends the
                // chain, at 5 s at the latest, before step goes out of scope.
                rt::send(case_timer, "afterDelay:processBlock:"_sel, 1.0,
                    rt::make_block<ax::ProcessBlock>([&step, n] { step(n - 1); }));
            }
        };
        step(3);
        // Sleeping inside a task keeps the main queue busy, so a step that falls due meanwhile has
        // to wait. For 1002 ms the task starts at 500 ms and sleeps 502 ms, all in virtual time.
        case_time.main_queue().post_after(
            500ms, [&] { dispatch::sleep_for(case_time.clock(), c.held_until - 500ms); });
        case_time.main_queue().run_for(10s);
        EXPECT_EQ(case_sink->utterances(), c.expected);
        // No fixture restores the sink here. EXPECT, unlike ASSERT, lets the loop body continue
        // after a mismatch, so this line is still reached.
        ax::SetSpeechSink(previous);
    }
}

// A delay beyond what the clock can add is a day; a negative or NaN one is none.
TEST_F(DispatchTimer, DelaysOutOfRangeAreBounded)
{
    register_classes();
    after(1e300, "late");
    // Stops one second short of the bound to show that nothing runs early. The next two seconds
    // cross it, leaving the clock at 24 h + 1 s, the time at which the other two utterances are
    // expected.
    time.main_queue().run_for(24h - 1s);
    EXPECT_TRUE(spoken().empty());
    time.main_queue().run_for(2s);
    after(-5.0, "negative");
    // Runs only what is due now and does not move the clock, so the closure can speak here only if
    // its delay was taken as zero.
    time.main_queue().run_pending();
    after(std::nan(""), "nan");
    time.main_queue().run_pending();
    EXPECT_EQ(spoken(),
        (std::vector<ax::RecordingSpeechSink::Utterance> {
            { 24h, "late" }, { 24h + 1s, "negative" }, { 24h + 1s, "nan" } }));
}

TEST_F(DispatchTimer, ATimerThatIsGoneRunsNothing)
{
    register_classes();
    after(1.0, "never");
    // Drops the fixture's pointer while a closure is pending. The queued work must not keep the
    // timer alive, or the closure would still speak at 1 s.
    timer.reset();
    time.main_queue().run_for(5s);
    EXPECT_TRUE(spoken().empty());
}

TEST(AttributedString, CarriesItsAttributes)
{
    register_classes();
    // The message goes to the class itself, not to an instance. It answers a general rt::Id, which
    // is cast back to reach the C++ members.
    const auto text = std::static_pointer_cast<ax::AttributedString>(rt::send<rt::Id>(
        ax::AttributedString::runtime_class(), "axAttributedStringWithString:"_sel, rt::box("01:05")));
    rt::send(text, "setAttribute:forKey:"_sel, rt::box(true), rt::box(ax::TokenDurationTimeMMSS));
    EXPECT_EQ(text->string(), "01:05");
    EXPECT_TRUE(rt::unbox_bool(text->attribute(ax::TokenDurationTimeMMSS)));
    // An attribute that was never set reads as null rather than throwing.
    EXPECT_EQ(text->attribute("other"), nullptr);
    EXPECT_EQ(ax::FormatInteger(-12), "-12");
}

TEST(AccessibilityElements, FindsVisibleElementsWithoutLookingInside)
{
    register_classes();
    auto root = rt::make<ui::View>();
    auto button = rt::make<ui::View>();
    auto inner = rt::make<ui::Label>("inside the button");
    auto hidden = rt::make<ui::Label>("hidden");
    auto title = rt::make<ui::Label>("title");
    button->add_subview(inner);
    // The title is added before the button, and the expected result keeps that order of subviews.
    root->add_subview(title);
    root->add_subview(button);
    root->add_subview(hidden);
    hidden->set_hidden(true);
    // Makes the button an element of its own, so the search takes it and does not go inside. The
    // inner label is therefore absent, although the title shows that a label outside such a view
    // is found without being marked.
    rt::send(button, "setIsAccessibilityElement:"_sel, true);
    const auto elements = ax::AccessibilityElements(root);
    EXPECT_EQ(elements, (std::vector<std::shared_ptr<ui::View>> { title, button }));
}

} // namespace

namespace {

TEST(ViewMembers, FindDescendantAndVisibility)
{
    register_classes();
    auto cell = rt::make<ui::TableViewCell>();
    auto wrapper = rt::make<ui::View>();
    auto first = rt::make<Target>();
    auto second = rt::make<Target>();
    // The first target sits one level deeper, inside the wrapper, and the second directly in the
    // content view. Finding the first therefore shows that the search finishes one branch before
    // it moves to the next, instead of going level by level.
    cell->content_view()->add_subview(wrapper);
    wrapper->add_subview(first);
    cell->content_view()->add_subview(second);
    const auto is_target = rt::make_block<ax::DescendantPredicate>(
        [](const rt::Id& view) { return rt::is_kind_of(view, Target::runtime_class()); });
    const rt::Id content = rt::send<rt::Id>(cell, "contentView"_sel);
    EXPECT_EQ(rt::send<rt::Id>(content, "_accessibilityFindDescendant:"_sel, is_target), first);
    const auto never = rt::make_block<ax::DescendantPredicate>([](const rt::Id&) { return false; });
    EXPECT_EQ(rt::send<rt::Id>(content, "_accessibilityFindDescendant:"_sel, never), nullptr);

    EXPECT_TRUE(rt::send<bool>(first, "_accessibilityViewIsVisible"_sel));
    // Hides the parent only. The first target's own flag is unchanged, so its answer has to come
    // from its ancestors; the second, outside the wrapper, stays visible.
    wrapper->set_hidden(true);
    EXPECT_FALSE(rt::send<bool>(first, "_accessibilityViewIsVisible"_sel));
    EXPECT_TRUE(rt::send<bool>(second, "_accessibilityViewIsVisible"_sel));
}

// The search asks about each view before its subviews, in subview order, and asks nothing after
// the first view it accepts.
TEST(ViewMembers, FindDescendantVisitsInOrderAndStopsAtTheFirstAccepted)
{
    register_classes();
    std::map<std::string, std::shared_ptr<ui::View>> views;
    // Each label's text equals its key in the map, which lets the predicate record by name which
    // view it was asked about.
    for (const char* name : { "a", "a1", "a1x", "a2", "b", "b1", "c" })
        views[name] = rt::make<ui::Label>(name);
    auto root = rt::make<ui::View>();
    root->add_subview(views["a"]);
    views["a"]->add_subview(views["a1"]);
    views["a1"]->add_subview(views["a1x"]);
    views["a"]->add_subview(views["a2"]);
    root->add_subview(views["b"]);
    views["b"]->add_subview(views["b1"]);
    root->add_subview(views["c"]);

    struct Case {
        std::string accepted; // none when empty
        std::vector<std::string> asked;
    };
    // The row for "b" shows the order: the whole branch under "a", down to "a1x" and then "a2",
    // comes before "b" is asked about. With nothing accepted, the walk covers the same seven views
    // as when the last one, "c", is accepted.
    const std::vector<Case> cases = {
        { "a", { "a" } },
        { "a1x", { "a", "a1", "a1x" } },
        { "b", { "a", "a1", "a1x", "a2", "b" } },
        { "c", { "a", "a1", "a1x", "a2", "b", "b1", "c" } },
        { "", { "a", "a1", "a1x", "a2", "b", "b1", "c" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accepted);
        std::vector<std::string> asked;
        const auto predicate = rt::make_block<ax::DescendantPredicate>([&](const rt::Id& view) {
            // The cast relies on the search not asking about root, which is a plain view and no
            // label. The expected lists accordingly begin with "a".
            asked.push_back(std::dynamic_pointer_cast<ui::Label>(view)->text());
            return asked.back() == c.accepted;
        });
        const rt::Id found = rt::send<rt::Id>(root, "_accessibilityFindDescendant:"_sel, predicate);
        EXPECT_EQ(asked, c.asked);
        // The map is indexed only for a name that was accepted; an empty key would insert a null
        // entry.
        EXPECT_EQ(found, c.accepted.empty() ? nullptr : views[c.accepted]);
    }

    // A predicate that takes each view it is asked about out of the tree ends the walk safely.
    const auto removing = rt::make_block<ax::DescendantPredicate>([](const rt::Id& view) {
        // Removal takes away the tree's hold on the view, but the map still owns it. Answering
        // false makes the walk carry on from the changed tree. This part comes last because it
        // takes apart the tree that the cases above share.
        std::dynamic_pointer_cast<ui::View>(view)->remove_from_superview();
        return false;
    });
    EXPECT_EQ(rt::send<rt::Id>(root, "_accessibilityFindDescendant:"_sel, removing), nullptr);
}

} // namespace
