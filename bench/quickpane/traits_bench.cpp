// What one accessibilityTraits read of a recording row costs with KinoroModule installed: through the
// row cell's closure (a search of the row's views, the cell-view overlay and the target's own method),
// the cell-view overlay alone, and the anchor, a plain view's own getter, all in one run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>

#include "accessibility/accessibility.h"
#include "accessibility/classes.h"
#include "dispatch/dispatch.h"
#include "quickpane/classes.h"
#include "quickpane/recording_module.h"

namespace {

using namespace rt::literals;

struct Module {
    Module()
    {
        // As quickpane_host does: the platform's classes, then the plug-in through the runtime's loader.
        const support::Status platform = quickpane::register_classes();
        const support::Status accessibility = platform ? ax::register_classes() : platform;
        const rt::LoadedPlugin plugin = accessibility ? rt::load_plugin(KINORO_MODULE_PATH)
                                                      : rt::LoadedPlugin { nullptr, accessibility };
        if (!plugin.status.ok()) {
            std::fprintf(stderr, "%s\n", plugin.status.message().c_str());
            std::abort();
        }
        rt::send(*rt::Class::named("AXKinoroModuleGlue"), "accessibilityInitializeBundle"_sel);
        controller->view();
        dispatch::main_queue().run_pending();
    }
    std::shared_ptr<quickpane::KRQuickpaneModuleViewController> controller
        = rt::make<quickpane::KRQuickpaneModuleViewController>();
};

Module& module()
{
    static Module m;
    return m;
}

void BM_RowCellTraits(benchmark::State& state)
{
    const auto cell = module().controller->extensionTableView()->visible_cells().front();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rt::send<std::uint64_t>(cell, "accessibilityTraits"_sel));
    }
}
BENCHMARK(BM_RowCellTraits);

void BM_CellViewOverlayTraits(benchmark::State& state)
{
    const auto cell = module().controller->extensionTableView()->visible_cells().front();
    const auto view
        = ui::descendants_of_class<quickpane::KRQuickpaneModuleCellView>(cell->content_view()).front();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rt::send<std::uint64_t>(view, "accessibilityTraits"_sel));
    }
}
BENCHMARK(BM_CellViewOverlayTraits);

void BM_PlainViewTraits(benchmark::State& state)
{
    module();
    const auto view = rt::make<ui::View>();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rt::send<std::uint64_t>(view, "accessibilityTraits"_sel));
    }
}
BENCHMARK(BM_PlainViewTraits);

} // namespace

BENCHMARK_MAIN();
