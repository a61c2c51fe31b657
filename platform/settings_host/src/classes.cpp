// The host's classes are known by name from the moment the library is loaded.
#include <settings_host/list_controller.h>
#include <settings_host/specifier.h>
#include <settings_host/table_cell.h>

namespace {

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
