// The host's classes are known by name from the moment the library is loaded.
#include <settings_host/list_controller.h>
#include <settings_host/specifier.h>
#include <settings_host/table_cell.h>

namespace {

// Classes register as the library loads, so a host finds them by name; only a clash of class names (a
// build fault) or running out of memory throws here, and either ends the process.
// NOLINTNEXTLINE(cert-err58-cpp)
[[maybe_unused]] const bool classes_registered = [] {
    ListController::runtime_class();
    Specifier::runtime_class();
    WeakReference::runtime_class();
    TableCell::runtime_class();
    TableCellLabel::runtime_class();
    FooterHyperlinkView::runtime_class();
    return true;
}();

} // namespace
