// The pane's classes, registered when the settings host loads the bundle's library.
#include "classes.h"
#include "EDVEdviraPrivacyController.h"
#include "EDVEdviraSettingsController.h"
#include "EDVSettingsActivityDetailController.h"
#include "EDVSettingsActivityListCell.h"
#include "edvira/classes.h"
#include "foundation/classes.h"
#include "settings_host/classes.h"

// The order matters: the pane's classes derive from host classes such as ListController and
// TableCell, so the platform's are registered first. The caller must pass a valid result.
void rt_plugin_register_classes(support::Status* result)
{
    for (support::Status (*platform)() :
        { &settings_host::register_classes, &edvira::register_classes, &foundation::register_classes }) {
        // The first failure ends the registration, leaving its status in result and the pane's own
        // classes unregistered.
        if (*result = platform(); !result->ok())
            return;
    }
    *result = rt::register_classes({ &EDVEdviraSettingsController::runtime_class(),
        &EDVEdviraPrivacyController::runtime_class(), &EDVSettingsActivityDetailController::runtime_class(),
        &EDVSettingsActivityListCell::runtime_class() });
}
