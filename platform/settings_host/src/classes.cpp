/*
 * Registers the runtime classes of the user interface library and then those of the settings host,
 * stopping at the first failure.
 */
#include "settings_host/classes.h"
#include "settings_host/list_controller.h"
#include "settings_host/specifier.h"
#include "settings_host/table_cell.h"

#include "ui/classes.h"

namespace settings_host {

support::Status register_classes()
{
    // A static's initialiser runs once, even with several threads calling; later calls get the
    // same status, a failure included.
    static const support::Status registered = [] {
        if (support::Status status = ui::register_classes(); !status)
            return status;
        return rt::register_classes({ &ListController::runtime_class(), &Specifier::runtime_class(),
            &WeakReference::runtime_class(), &TableCell::runtime_class(), &TableCellLabel::runtime_class(),
            &FooterHyperlinkView::runtime_class() });
    }();
    return registered;
}

} // namespace settings_host
