// A process without the module's cell-view class: its overlay installs nothing, and a row cell's
// closures, finding no module cell view, answer 0 and null.
#include <gtest/gtest.h>

#include "accessibility/overlay.h"
#include "bare_targets.h"
#include "plugin.h"
#include "ui/table_view.h"
#include "ui/view_controller.h"

namespace {

using namespace rt::literals;

TEST(MissingCellViewClass, RowClosuresFindNothing)
{
    bare::register_targets({ &bare::ViewController::runtime_class() });
    initialize_kinoro_module();
    ASSERT_EQ(ax::SafeClassFromString("KRQuickpaneModuleCellView"), nullptr);
    EXPECT_EQ(ax::InstalledOverlays().size(), 1U);

    const auto controller = rt::make<bare::ViewController>();
    const auto row = rt::make<ui::TableViewCell>();
    const auto view = rt::make<ui::View>();
    view->setAccessibilityTraits(ui::kTraitButton);
    row->content_view()->add_subview(view);
    row->setAccessibilityTraits(ui::kTraitLink);
    rt::send(controller, "_axUpdateCell:"_sel, row);
    EXPECT_EQ(rt::send<std::uint64_t>(row, "accessibilityTraits"_sel), 0U);
    EXPECT_EQ(rt::send<rt::Id>(row, "accessibilityValue"_sel), nullptr);
}

} // namespace
