// The plug-in's entry: one validation request for any number of initialisations, its handlers'
// settings and answers, and the installation order ending in one load request. The request is once
// per process, so the first test makes it and the others read what it left.
#include <gtest/gtest.h>

#include "../src/AXKinoroModuleGlue.h"
#include "accessibility/overlay.h"
#include "recording_targets.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using namespace rt::literals;

namespace {

constexpr const char* kPerform
    = "performValidations:withPreValidationHandler:postValidationHandler:safeCategoryInstallationHandler:";

constexpr const char* kInstall = "installSafeCategory:canInteractWithTargetClass: ";

// The overlays the installation handler installed on a manager, in order, each with the entries that
// followed its installation there.
struct Installation {
    std::string overlay;
    std::vector<std::string> after;
};
std::vector<Installation> installations(const std::vector<std::string>& journal)
{
    std::vector<Installation> out;
    for (const std::string& entry : journal) {
        if (entry.rfind(kInstall, 0) == 0) {
            out.push_back({ entry.substr(std::string_view(kInstall).size()), {} });
        } else if (!out.empty()) {
            out.back().after.push_back(entry);
        }
    }
    return out;
}

rt::Class& glue()
{
    rt::Class* cls = rt::Class::named("AXKinoroModuleGlue");
    if (cls == nullptr)
        throw std::runtime_error("AXKinoroModuleGlue is not loaded");
    return *cls;
}

struct Entry : ::testing::Test {
    static void SetUpTestSuite()
    {
        recording::define_all();
        support::Status registered;
        rt_plugin_register_classes(&registered);
        ASSERT_TRUE(registered.ok()) << registered.message();
        cell_view = rt::make<recording::CellView>();
        controller = rt::make<recording::ViewController>();
        EXPECT_EQ(rt::send<rt::Id>(glue(), "accessibilityBundles"_sel), nullptr);
        for (int i = 0; i < 3; ++i)
            rt::send(glue(), "accessibilityInitializeBundle"_sel);
    }
    static void TearDownTestSuite()
    {
        cell_view.reset();
        controller.reset();
    }
    static std::shared_ptr<ax::ValidationManager> manager()
    {
        return ax::ValidationManager::sharedInstance();
    }

    static inline std::shared_ptr<recording::CellView> cell_view;
    static inline std::shared_ptr<recording::ViewController> controller;
};

// Stands in for the loader's request while a test looks at when it comes: it notes what the watched
// manager had been asked by then.
std::shared_ptr<ax::ValidationManager> g_watched;
std::vector<std::vector<std::string>> g_journals_at_load_request;
void note_load_request(ax::InformationLoader&)
{
    g_journals_at_load_request.push_back(g_watched->journal());
}

TEST_F(Entry, ManyCallsMakeOneRequestWithTheSettingsThenBothInstallations)
{
    rt::send(glue(), "accessibilityInitializeBundle"_sel);
    const std::vector<std::string> journal = manager()->journal();
    const std::vector<std::string> settings = {
        kPerform,
        "setValidationTargetName: Kinoro Module (Quickpane)",
        "setOverrideProcessName: Kinoro Module (Quickpane)",
        "setDebugBuild: false",
    };
    ASSERT_GE(journal.size(), settings.size());
    EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + 4), settings);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), std::string(kPerform)), 1);

    // The cell view's overlay first, each allowed to reach its target, each followed by the checks of
    // its own target: the controller's overlay also reads the cell view, so it may check that class.
    const struct {
        const char* overlay;
        std::vector<std::string> targets;
    } expected[] = {
        { "KRQuickpaneModuleCellViewAccessibility, true", { "KRQuickpaneModuleCellView" } },
        { "KRQuickpaneModuleViewControllerAccessibility, true",
            { "KRQuickpaneModuleViewController", "KRQuickpaneModuleCellView" } },
    };
    const std::vector<Installation> installed = installations(journal);
    ASSERT_EQ(installed.size(), std::size(expected));
    for (std::size_t i = 0; i < installed.size(); ++i) {
        SCOPED_TRACE(installed[i].overlay);
        EXPECT_EQ(installed[i].overlay, expected[i].overlay);
        EXPECT_FALSE(installed[i].after.empty()) << "an overlay installed without a check of its target";
        for (const std::string& check : installed[i].after) {
            const auto names = [&](const std::string& target) {
                const std::size_t at = check.find(' ');
                return at != std::string::npos && check.compare(at + 1, target.size(), target) == 0;
            };
            EXPECT_TRUE(check.rfind("validateClass:", 0) == 0) << check;
            EXPECT_TRUE(std::any_of(expected[i].targets.begin(), expected[i].targets.end(), names)) << check;
        }
    }
    // the test program's classes have every member the overlays check
    EXPECT_FALSE(manager()->checks().empty());
    EXPECT_TRUE(manager()->failed_checks().empty());
    EXPECT_EQ(rt::send<rt::Id>(glue(), "accessibilityBundles"_sel), nullptr);
}

TEST_F(Entry, InstallsCellViewOverlayFirstThenAsksForOneLoad)
{
    const auto installed = ax::InstalledOverlays();
    ASSERT_EQ(installed.size(), 2u);
    EXPECT_EQ(installed[0].first->name(), "KRQuickpaneModuleCellViewAccessibility");
    EXPECT_EQ(installed[0].second, &recording::CellView::runtime_class());
    EXPECT_EQ(installed[1].first->name(), "KRQuickpaneModuleViewControllerAccessibility");
    EXPECT_EQ(installed[1].second, &recording::ViewController::runtime_class());

    auto loader = ax::InformationLoader::sharedInstance();
    EXPECT_EQ(loader->requests(), 1u);
    dispatch::main_queue().run_pending();
    EXPECT_EQ(loader->loads(), 1u);
    EXPECT_EQ(cell_view->own_loads, 1); // the objects that existed before
    EXPECT_EQ(controller->calls, std::vector<std::string> { "load" });
}

TEST_F(Entry, OverlaysNameTheirTargetsAndSafeOverlayAsTheirBase)
{
    const struct {
        const char* overlay;
        const char* target;
    } overlays[] = {
        { "KRQuickpaneModuleCellViewAccessibility", "KRQuickpaneModuleCellView" },
        { "KRQuickpaneModuleViewControllerAccessibility", "KRQuickpaneModuleViewController" },
    };
    for (const auto& o : overlays) {
        SCOPED_TRACE(o.overlay);
        const rt::Class* overlay = rt::Class::named(o.overlay);
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(rt::unbox_string(rt::send<rt::Id>(*overlay, "safeCategoryTargetClassName"_sel)), o.target);
        EXPECT_EQ(
            rt::send<rt::Id>(*overlay, "safeCategoryBaseClass"_sel), ax::SafeOverlay::runtime_class().ref());
        EXPECT_EQ(overlay->superclass()->name(), std::string("__") + o.overlay + "_super");
        EXPECT_EQ(overlay->superclass()->superclass(), &ax::SafeOverlay::runtime_class());
    }
}

TEST_F(Entry, HandlersPassThroughAndCaptureNothing)
{
    const auto request = manager()->last_request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->post_validation, nullptr);

    // a manager of the test's own, holding a failed check
    auto recording = rt::make<ax::ValidationManager>();
    rt::send(recording, "validateClass:"_sel, rt::box("NoSuchClass"));
    ASSERT_EQ(recording->failed_checks().size(), 1u);
    EXPECT_TRUE(rt::call_block<ax::ValidationBlock>(request->validations, recording));

    for (const bool perform : { true, false }) {
        SCOPED_TRACE(perform);
        auto fresh = rt::make<ax::ValidationManager>();
        ax::SetPerformValidationChecks(perform);
        EXPECT_EQ(rt::call_block<ax::ValidationBlock>(request->pre_validation, fresh), perform);
        EXPECT_EQ(fresh->journal(),
            (std::vector<std::string> { "setValidationTargetName: Kinoro Module (Quickpane)",
                "setOverrideProcessName: Kinoro Module (Quickpane)", "setDebugBuild: false" }));
        EXPECT_EQ(fresh->validation_target_name(), "Kinoro Module (Quickpane)");
        EXPECT_EQ(fresh->override_process_name(), "Kinoro Module (Quickpane)");
        EXPECT_FALSE(fresh->debug_build());
    }
    ax::SetPerformValidationChecks(true);

    // the installation handler uses only the manager it is given
    auto other = rt::make<ax::ValidationManager>();
    rt::call_block<ax::InstallationBlock>(request->installation, other);
    EXPECT_EQ(other->journal().front(),
        "installSafeCategory:canInteractWithTargetClass: KRQuickpaneModuleCellViewAccessibility, true");
    EXPECT_EQ(ax::InformationLoader::sharedInstance()->requests(), 2u);
}

TEST_F(Entry, InstallationHandlerAsksForOneLoadAfterBothInstallations)
{
    const auto request = manager()->last_request();
    ASSERT_TRUE(request);
    rt::Class& loader = ax::InformationLoader::runtime_class();
    const auto original
        = loader.replace_method(rt::make_method<&note_load_request>("setNeedsLoadAccessibilityInformation"));
    ASSERT_TRUE(original);
    g_watched = rt::make<ax::ValidationManager>();
    rt::call_block<ax::InstallationBlock>(request->installation, g_watched);
    loader.replace_method(*original);

    ASSERT_EQ(g_journals_at_load_request.size(), 1U);
    EXPECT_EQ(installations(g_journals_at_load_request.front()).size(), 2U)
        << "loaded before both installations";
    EXPECT_EQ(g_watched->journal(), g_journals_at_load_request.front()) << "nothing after the load request";
    // the handler makes on the manager it is given what the first request made on the shared one
    const std::vector<std::string> shared = manager()->journal();
    EXPECT_EQ(g_watched->journal(), std::vector<std::string>(shared.begin() + 4, shared.end()));
    g_watched.reset();
}

} // namespace
