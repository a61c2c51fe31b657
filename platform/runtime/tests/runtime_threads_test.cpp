// Sends from several threads at once, while another thread replaces and adds methods, see one
// implementation or the other and never a torn cache.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/runtime.h"

using namespace rt::literals;

namespace {

// Checks that sends and interning hold up when several threads use the runtime at once. In the
// first test four senders loop while one thread swaps a method between two implementations,
// answering 1 and 2, so any other answer is counted as bad. The senders stop on a flag the
// changing thread sets when it is done. In the second test eight threads intern one text and the
// results are compared after joining.
class Counter : public rt::Object {
public:
    static rt::Class& runtime_class();
    std::int64_t value() const { return 1; }
};

rt::Class& Counter::runtime_class()
{
    static rt::Class& cls = rt::define_class<Counter>("ThreadCounter", rt::method<&Counter::value>("value"));
    return cls;
}

std::int64_t two(rt::Object&)
{
    return 2;
}
std::int64_t extra(rt::Object&)
{
    return 7;
}

TEST(ConcurrentSend, SeesEitherImplementationWhileMethodsChange)
{
    static rt::Class& sub = *rt::Class::define("ThreadCounterSub", &Counter::runtime_class());
    // Copied before any change, so the changing thread can put the first implementation back.
    const rt::Method original = *Counter::runtime_class().own_method("value"_sel);
    const rt::Method replacement = rt::make_method<&two>("value");
    std::atomic<bool> stop { false };
    std::atomic<std::int64_t> bad { 0 };

    std::vector<std::thread> senders;
    senders.reserve(4);
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it. The rest is captured by reference,
        // which holds because the threads are joined before these locals end.
        senders.emplace_back([&, t] {
            // Even threads send to the class that is changed, odd ones to a subclass that inherits
            // the method.
            rt::Id object = (t % 2 == 0) ? rt::Id(rt::make<Counter>()) : sub.create();
            const rt::Selector value = "value"_sel;
            while (!stop.load(std::memory_order_relaxed)) {
                const std::int64_t v = rt::send<std::int64_t>(object, value);
                if (v != 1 && v != 2)
                    bad.fetch_add(1);
                if (rt::send<std::int64_t>(rt::make<Counter>(), value) == 0)
                    bad.fetch_add(1);
            }
        });
    }
    std::thread changer([&] {
        for (int i = 0; i < 300; ++i) {
            // Even steps install the replacement and odd ones the original, so step 299 leaves the
            // original in place.
            Counter::runtime_class().replace_method(i % 2 == 0 ? replacement : original);
            if (i == 150)
                (void)sub.add_method(rt::make_method<&extra>("extra"));
        }
        stop.store(true);
    });
    // Joined first, since this thread sets the flag that lets the senders finish.
    changer.join();
    for (auto& s : senders)
        s.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(rt::send<std::int64_t>(sub.create(), "extra"_sel), 7);
}

TEST(ConcurrentSend, InterningFromManyThreadsGivesOneSelector)
{
    std::vector<rt::Selector> seen(8, rt::Selector::intern("seed"));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Each thread writes only its own element and the vector is not resized, so no lock is
        // needed.
        threads.emplace_back([&, i] { seen[i] = rt::Selector::intern("interned:by:many:"); });
    }
    for (auto& t : threads)
        t.join();
    for (const rt::Selector s : seen)
        EXPECT_EQ(s, seen.front());
}

} // namespace
