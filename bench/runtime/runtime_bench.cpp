// A message send against a plain C++ virtual call, measured in the same run: a cached send with an
// interned selector, a send that reaches a replaced method which calls the original, and a send by
// selector text interned once through the dynamic (boxed) path a host uses.
#include <benchmark/benchmark.h>

#include "runtime/runtime.h"

using namespace rt::literals;

namespace {

class Virtual {
public:
    virtual ~Virtual() = default;
    virtual std::int64_t value(std::int64_t x) = 0;
};

class Concrete : public Virtual {
public:
    std::int64_t value(std::int64_t x) override { return x + 1; }
};

class Other : public Virtual {
public:
    std::int64_t value(std::int64_t x) override { return x + 2; }
};

// Which implementation runs is known only at run time, so the compiler cannot turn the call into a
// direct one.
volatile bool g_other = false;

class Target : public rt::Object {
public:
    static rt::Class& runtime_class();
    std::int64_t value(std::int64_t x) { return x + 1; }
    rt::Id row(const rt::Id& specifier) { return specifier; }
};

rt::Class& Target::runtime_class()
{
    static rt::Class& cls = rt::define_class<Target>(
        "BenchTarget", rt::method<&Target::value>("value:"), rt::method<&Target::row>("valueForSpecifier:"));
    return cls;
}

// An overlay's replacement: calls the implementation it replaced, kept on its base class.
rt::Class& overlay_base()
{
    static rt::Class& cls = []() -> rt::Class& {
        rt::Class& c = *rt::Class::define("BenchOverlay_super", &rt::Object::runtime_class());
        c.forbid_instances();
        return c;
    }();
    return cls;
}

std::int64_t overlay_value(rt::Object& self, std::int64_t x)
{
    return rt::send_super<std::int64_t>(overlay_base(), self, "value:"_sel, x) + 1;
}

rt::Class& replaced_class()
{
    static rt::Class& cls = []() -> rt::Class& {
        rt::Class& c = *rt::Class::define("BenchReplaced", &Target::runtime_class());
        const auto original = c.replace_method(rt::make_method<&overlay_value>("value:"));
        overlay_base().add_method(*original);
        return c;
    }();
    return cls;
}

void BM_VirtualCall(benchmark::State& state)
{
    std::unique_ptr<Virtual> object = g_other ? std::unique_ptr<Virtual>(std::make_unique<Other>())
                                              : std::unique_ptr<Virtual>(std::make_unique<Concrete>());
    Virtual* target = object.get();
    benchmark::DoNotOptimize(target);
    std::int64_t x = 0;
    for (auto _ : state) {
        x = target->value(x);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_VirtualCall);

// The form a call site takes: the selector interned once by the site's own static.
void BM_SendCached(benchmark::State& state)
{
    auto object = rt::make<Target>();
    rt::Object& target = *object;
    std::int64_t x = 0;
    for (auto _ : state) {
        x = rt::send<std::int64_t>(target, "value:"_sel, x);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_SendCached);

void BM_SendReplacedCallingOriginal(benchmark::State& state)
{
    rt::Id object = replaced_class().create();
    rt::Object& target = *object;
    const rt::Selector value = "value:"_sel;
    std::int64_t x = 0;
    for (auto _ : state) {
        x = rt::send<std::int64_t>(target, value, x);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_SendReplacedCallingOriginal);

// A host holding a method name as text interns it once; the send is then the typed one.
void BM_SendByTextInternedOnce(benchmark::State& state)
{
    auto object = rt::make<Target>();
    rt::Object& target = *object;
    const rt::Selector value = rt::Selector::intern(std::string("value:"));
    std::int64_t x = 0;
    for (auto _ : state) {
        x = rt::send<std::int64_t>(target, value, x);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_SendByTextInternedOnce);

// The same, through the boxed dynamic call a settings host makes for a row's getter: one object
// argument, one object result.
void BM_PerformByTextInternedOnce(benchmark::State& state)
{
    rt::Id object = rt::make<Target>();
    const rt::Selector getter = rt::Selector::intern(std::string("valueForSpecifier:"));
    const rt::Id args[] = { rt::box("row") };
    for (auto _ : state) {
        rt::Id answer = rt::perform(object, getter, args);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_PerformByTextInternedOnce);

} // namespace
