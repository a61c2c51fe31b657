#include "AXKinoroModuleGlue.h"

#include "accessibility/classes.h"
#include "accessibility/overlay.h"
#include "dispatch/dispatch.h"
#include "overlays.h"

using namespace rt::literals;

namespace {

constexpr const char* kValidationTargetName = "Kinoro Module (Quickpane)";

dispatch::Once g_initialize;

bool validate(const rt::Id&)
{
    return true;
}

bool prepare_validations(const rt::Id& manager)
{
    rt::send(manager, "setValidationTargetName:"_sel, rt::box(kValidationTargetName));
    rt::send(manager, "setOverrideProcessName:"_sel, rt::box(kValidationTargetName));
    rt::send(manager, "setDebugBuild:"_sel, false);
    return ax::PerformValidationChecks();
}

void install_overlays(const rt::Id& manager)
{
    const rt::Selector install = "installSafeCategory:canInteractWithTargetClass:"_sel;
    rt::send(manager, install, rt::box("KRQuickpaneModuleCellViewAccessibility"), true);
    rt::send(manager, install, rt::box("KRQuickpaneModuleViewControllerAccessibility"), true);
    const rt::Id loader = rt::send<rt::Id>(ax::InformationLoader::runtime_class(), "sharedInstance"_sel);
    rt::send(loader, "setNeedsLoadAccessibilityInformation"_sel);
}

} // namespace

rt::Class& AXKinoroModuleGlue::runtime_class()
{
    static rt::Class& cls = rt::define_class<AXKinoroModuleGlue>("AXKinoroModuleGlue",
        rt::class_method<&AXKinoroModuleGlue::accessibilityBundles>("accessibilityBundles"),
        rt::class_method<&AXKinoroModuleGlue::accessibilityInitializeBundle>(
            "accessibilityInitializeBundle"));
    return cls;
}

rt::Id AXKinoroModuleGlue::accessibilityBundles()
{
    return nullptr;
}

void AXKinoroModuleGlue::accessibilityInitializeBundle()
{
    g_initialize.call([] {
        const rt::Id manager = rt::send<rt::Id>(ax::ValidationManager::runtime_class(), "sharedInstance"_sel);
        rt::send(manager,
            "performValidations:withPreValidationHandler:postValidationHandler:safeCategoryInstallationHandler:"_sel,
            rt::make_block<ax::ValidationBlock>(&validate),
            rt::make_block<ax::ValidationBlock>(&prepare_validations), nullptr,
            rt::make_block<ax::InstallationBlock>(&install_overlays));
    });
}

void rt_plugin_register_classes(support::Status* result)
{
    *result = ax::register_classes();
    if (result->ok()) {
        *result = rt::register_classes({ &AXKinoroModuleGlue::runtime_class(),
            &KRQuickpaneModuleCellViewAccessibility_super::runtime_class(),
            &KRQuickpaneModuleCellViewAccessibility::runtime_class(),
            &KRQuickpaneModuleViewControllerAccessibility_super::runtime_class(),
            &KRQuickpaneModuleViewControllerAccessibility::runtime_class() });
    }
}
