// The plug-in as the accessibility runtime meets it: loaded with dlopen, entered by its class's name,
// installing both overlays over the classes of this program.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "accessibility/overlay.h"
#include "recording_targets.h"

using namespace rt::literals;

TEST(Load, DlopenThenInitialiseByTheEntryClassName)
{
    dispatch::VirtualTime time;
    recording::define_all();
    auto controller = rt::make<recording::ViewController>();
    ASSERT_EQ(rt::Class::named("AXKinoroModuleGlue"), nullptr);

    void* plugin = dlopen(KINORO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    rt::Class* entry = rt::Class::named("AXKinoroModuleGlue");
    ASSERT_NE(entry, nullptr);
    rt::send(*entry, "accessibilityInitializeBundle"_sel);
    rt::send(*entry, "accessibilityInitializeBundle"_sel);

    const auto installed = ax::InstalledOverlays();
    ASSERT_EQ(installed.size(), 2u);
    EXPECT_EQ(installed[0].second->name(), "KRQuickpaneModuleCellView");
    EXPECT_EQ(installed[1].second->name(), "KRQuickpaneModuleViewController");
    EXPECT_TRUE(ax::ValidationManager::sharedInstance()->failed_checks().empty());
    time.main_queue().run_pending();
    EXPECT_EQ(controller->calls, std::vector<std::string> { "load" });
    // the plug-in stays loaded: its code is in the class tables for the life of the process
}
