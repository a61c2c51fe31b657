// The pane's classes are known by name from the moment the bundle's library is loaded, so
// the host finds the principal class after dlopen.
#include "EDVEdviraPrivacyController.h"
#include "EDVEdviraSettingsController.h"
#include "EDVSettingsActivityDetailController.h"
#include "EDVSettingsActivityListCell.h"

namespace {

// Classes register as the library loads, so a host finds them by name; only a clash of class names (a
// build fault) or running out of memory throws here, and either ends the process.
// NOLINTNEXTLINE(cert-err58-cpp)
[[maybe_unused]] const bool classes_registered = [] {
    EDVEdviraSettingsController::runtime_class();
    EDVEdviraPrivacyController::runtime_class();
    EDVSettingsActivityDetailController::runtime_class();
    EDVSettingsActivityListCell::runtime_class();
    return true;
}();

} // namespace
