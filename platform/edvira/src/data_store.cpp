/*
 * Puts the runtime's classes in front of the SQLite storage: errors, the current user, predicates,
 * sort descriptors, queries and the store itself. One process-wide slot, guarded by a mutex, holds
 * the store that shared() answers. Reading the user and reading or writing the browse-sync setting
 * go through answer_later, which looks up the operation's fault on the calling thread and then
 * posts the answer to the worker. A query is compiled when it is made and keeps any error until
 * awaitExecuteQuery_completion runs it on the caller's thread, turning rows into objects as they
 * are read. Failures reach completions as EDVError objects.
 */
#include "edvira/data_store.h"
#include "edvira/app_registry.h"
#include "edvira/classes.h"
#include "edvira/log.h"
#include "edvira/objects.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace {

rt::Id make_error(std::string message)
{
    return rt::make<EDVError>(std::move(message));
}

// The slot behind shared(), install() and uninstall(). The store is read or replaced only with the
// mutex held.
struct Installed {
    std::mutex mutex;
    std::shared_ptr<EDVDataStore> store;
};

Installed& installed()
{
    // A function-local static is built on first use, and the language makes that safe when several
    // threads arrive at once.
    static Installed instance;
    return instance;
}

// A fault's delay as the clock's duration: a store file written by another tool may hold any
// number, so it is held to between 0 and a day, which the clock's units always hold.
dispatch::Duration delay_of(const edvira::Fault& fault)
{
    // A stored delay of -5 becomes 0, and 90,000,000 becomes 86,400,000, the number of
    // milliseconds in a day.
    return std::chrono::milliseconds(std::clamp<std::int64_t>(fault.delay_ms, 0, edvira::max_fault_delay_ms));
}

using UserCompletion = void(rt::Id, rt::Id);
using ErrorCompletion = void(rt::Id);

} // namespace

rt::Class& EDVError::runtime_class()
{
    // The static reference makes define_class run once; later calls answer the same class. The
    // selector strings are what runtime callers use, so they must keep matching the methods bound
    // to them.
    static rt::Class& cls = rt::define_class<EDVError>("EDVError",
        rt::method<&EDVError::localizedDescription>("localizedDescription"),
        rt::method<&EDVError::debugDescription>("debugDescription"));
    return cls;
}

rt::Id EDVError::debugDescription() const
{
    return rt::box("EDVError: " + message_);
}

rt::Class& EDVCurrentUser::runtime_class()
{
    static rt::Class& cls = rt::define_class<EDVCurrentUser>(
        "EDVCurrentUser", rt::method<&EDVCurrentUser::hasRole>("hasRole:"));
    return cls;
}

bool EDVCurrentUser::hasRole(std::int64_t role) const
{
    // A user made with an empty role list has no role, so this answers false for every number.
    return std::find(roles_.begin(), roles_.end(), role) != roles_.end();
}

rt::Class& Predicate::runtime_class()
{
    static rt::Class& cls = rt::define_class<Predicate>("Predicate",
        rt::class_method<&Predicate::predicateWithFormat_argumentArray>(
            "predicateWithFormat:argumentArray:"));
    return cls;
}

std::shared_ptr<Predicate> Predicate::predicateWithFormat(std::string format, std::vector<rt::Id> arguments)
{
    return rt::make<Predicate>(std::move(format), std::move(arguments));
}

std::shared_ptr<Predicate> Predicate::predicateWithFormat_argumentArray(
    const rt::Id& format, const rt::Id& arguments)
{
    // When there is no list, the predicate is made with no arguments. Nothing is checked against
    // the format here: that happens when a query is made from the predicate.
    const rt::List* list = rt::as_list(arguments);
    return predicateWithFormat(
        rt::unbox_string(format), list != nullptr ? list->items() : std::vector<rt::Id> {});
}

rt::Class& SortDescriptor::runtime_class()
{
    static rt::Class& cls = rt::define_class<SortDescriptor>("SortDescriptor",
        rt::class_method<&SortDescriptor::sortDescriptorWithKey_ascending>(
            "sortDescriptorWithKey:ascending:"));
    return cls;
}

std::shared_ptr<SortDescriptor> SortDescriptor::sortDescriptorWithKey_ascending(
    const rt::Id& key, bool ascending)
{
    return rt::make<SortDescriptor>(rt::unbox_string(key), ascending);
}

namespace {

// A boxed predicate argument as a value the store can bind; no value for a kind it cannot.
std::optional<edvira::Scalar> scalar_of(const rt::Id& value)
{
    // Null is a value that can be bound, the empty Scalar, and so differs from the missing value
    // returned at the end for an unsupported kind.
    if (!value) {
        return edvira::Scalar {};
    }
    if (rt::is_kind_of(value, rt::String::runtime_class())) {
        return edvira::Scalar { rt::unbox_string(value) };
    }
    // Scalar has no boolean alternative, so true is bound as 1 and false as 0.
    if (rt::is_kind_of(value, rt::Boolean::runtime_class())) {
        return edvira::Scalar { std::int64_t { rt::unbox_bool(value) ? 1 : 0 } };
    }
    // Floating numbers stay reals, and the other kinds are bound as integers.
    if (const auto* number = dynamic_cast<const rt::Number*>(value.get())) {
        if (number->kind() == rt::Number::Kind::floating) {
            return edvira::Scalar { number->double_value() };
        }
        return edvira::Scalar { number->int_value() };
    }
    // Dates are compared as seconds since 1970, the unit in which the records hold them.
    if (const auto* date = dynamic_cast<const rt::Date*>(value.get())) {
        return edvira::Scalar { date->seconds_since_1970() };
    }
    return std::nullopt;
}

} // namespace

rt::Class& EDVQuery::runtime_class()
{
    static rt::Class& cls = rt::define_class<EDVQuery>("EDVQuery",
        rt::method<&EDVQuery::setSortDescriptors>("setSortDescriptors:"),
        rt::method<&EDVQuery::setFetchLimit>("setFetchLimit:"));
    return cls;
}

std::shared_ptr<EDVQuery> EDVQuery::queryWithObjectType_predicate_error(
    const rt::Id& objectType, const std::shared_ptr<Predicate>& predicate, rt::Id* error)
{
    auto query = rt::make<EDVQuery>();
    // The type arrives as a class object. A null or any other object fails the cast and ends in
    // the error branch below, with type_ left empty.
    const auto* cls = dynamic_cast<const rt::Class*>(objectType.get());
    query->type_ = cls != nullptr ? edvira::object_type_named(cls->name()) : std::nullopt;
    if (!query->type_) {
        query->error_ = make_error(
            "not an object type of the store: " + (objectType ? objectType->description() : "none"));
    } else if (predicate) {
        std::vector<edvira::Argument> arguments;
        for (const rt::Id& argument : predicate->arguments()) {
            if (const rt::List* list = rt::as_list(argument)) {
                // A list for IN matches the same rows without its repeats: the activities of a long
                // list share few contexts, and SQLite need not index a million copies of them.
                std::vector<edvira::Scalar> values;
                // Only texts are checked for repeats: "a", "b", "a" is bound as "a", "b", while
                // repeated numbers are all kept. List items of an unsupported kind are left out.
                std::unordered_set<std::string> texts;
                for (const rt::Id& item : list->items()) {
                    if (std::optional<edvira::Scalar> value = scalar_of(item)) {
                        const auto* text = std::get_if<std::string>(&*value);
                        // The set takes its own copy of the text before the next line moves the
                        // value away, since text points into that value.
                        if (text == nullptr || texts.insert(*text).second) {
                            values.push_back(std::move(*value));
                        }
                    }
                }
                arguments.emplace_back(std::move(values));
            } else if (std::optional<edvira::Scalar> value = scalar_of(argument)) {
                arguments.emplace_back(std::move(*value));
            } else {
                // An unsupported single argument still fills its place with the empty Scalar, so
                // that the arguments after it stay paired with their own "%@".
                arguments.emplace_back(edvira::Scalar {});
            }
        }
        support::Result<edvira::CompiledPredicate> compiled
            = edvira::compile_predicate(*query->type_, predicate->predicateFormat(), arguments);
        // A failed compilation leaves predicate_ empty, just as a query made without a predicate
        // does. The two differ by error_, which must therefore be tested before the query is run,
        // or a bad filter would read as no filter.
        if (compiled.ok()) {
            query->predicate_ = std::move(compiled).value();
        } else {
            query->error_
                = make_error("predicate \"" + predicate->predicateFormat() + "\": " + compiled.message());
        }
    }
    // This is written on success too, so a caller's earlier error is replaced by null.
    if (error != nullptr) {
        *error = query->error_;
    }
    return query;
}

void EDVQuery::setSortDescriptors(const rt::Id& descriptors)
{
    // Each call replaces the earlier order. Null clears it, and the order of the list is the order
    // of the sort keys.
    sort_.clear();
    if (const rt::List* list = rt::as_list(descriptors)) {
        for (const rt::Id& item : list->items()) {
            // Items that are not sort descriptors are skipped. Keys are not checked here: an
            // unknown one makes the query fail when it runs.
            if (const auto* descriptor = dynamic_cast<const SortDescriptor*>(item.get())) {
                sort_.push_back({ descriptor->key(), descriptor->ascending() });
            }
        }
    }
}

void EDVQuery::setFetchLimit(std::uint64_t limit)
{
    limit_ = static_cast<std::size_t>(limit);
}

rt::Class& EDVDataStore::runtime_class()
{
    static rt::Class& cls
        = rt::define_class<EDVDataStore>("EDVDataStore", rt::class_method<&EDVDataStore::shared>("shared"),
            rt::method<&EDVDataStore::currentUserWithCompletion>("currentUserWithCompletion:"),
            rt::method<&EDVDataStore::shouldSyncTeacherBrowsedContextsWithCompletion>(
                "shouldSyncTeacherBrowsedContextsWithCompletion:"),
            rt::method<&EDVDataStore::setShouldSyncTeacherBrowsedContexts_completion>(
                "setShouldSyncTeacherBrowsedContexts:completion:"),
            rt::method<&EDVDataStore::awaitExecuteQuery_completion>("awaitExecuteQuery:completion:"));
    return cls;
}

// The clock is kept by reference and must outlive the store: the worker times its delayed answers
// on it, and delayed queries sleep on it.
EDVDataStore::EDVDataStore(std::shared_ptr<edvira::Store> storage, dispatch::Clock& clock)
    : storage_(std::move(storage))
    , clock_(clock)
    , worker_(std::make_unique<dispatch::ThreadQueue>(clock, "edvira.store"))
{
}

EDVDataStore::~EDVDataStore()
{
    // The worker winds down on its thread while the storage, when this was its last owner, closes its
    // file on this one; the worker's tasks hold the storage themselves, so none loses it while it runs.
    worker_->stop();
    storage_.reset();
}

std::shared_ptr<EDVDataStore> EDVDataStore::shared()
{
    Installed& slot = installed();
    // The lock is held while the default store is made, so that two threads asking first get the
    // same one.
    const std::scoped_lock lock(slot.mutex);
    if (!slot.store) {
        // Only the in-memory database is opened here, which fails only when memory runs out.
        support::Result<std::unique_ptr<edvira::Store>> storage = edvira::Store::open({});
        if (!storage.ok()) {
            // The slot stays empty after a failure, so the next call tries again.
            return nullptr;
        }
        slot.store = rt::make<EDVDataStore>(std::move(*storage), dispatch::clock());
    }
    return slot.store;
}

std::shared_ptr<EDVDataStore> EDVDataStore::install(
    std::shared_ptr<edvira::Store> storage, dispatch::Clock& clock)
{
    // The new store, with its worker, is made before the lock is taken, which keeps the locked
    // part down to a swap of pointers.
    auto store = rt::make<EDVDataStore>(std::move(storage), clock);
    Installed& slot = installed();
    std::shared_ptr<EDVDataStore> previous; // released outside the lock: its worker stops then
    {
        const std::scoped_lock lock(slot.mutex);
        previous = std::exchange(slot.store, store);
    }
    return store;
}

void EDVDataStore::uninstall()
{
    Installed& slot = installed();
    std::shared_ptr<EDVDataStore> previous;
    {
        const std::scoped_lock lock(slot.mutex);
        // The move leaves the slot empty, so a later shared() makes a new in-memory store. The old
        // one is released after the lock, as in install(), and lives on while others still own it.
        previous = std::move(slot.store);
    }
}

void EDVDataStore::answer_later(
    std::string_view operation, std::string fault_message, std::function<void(const rt::Id& error)> answer)
{
    // A fault table that cannot be read fails the operation at once, as an injected error would.
    const support::Result<edvira::Fault> fault = storage_->fault(operation);
    // There are three outcomes: the storage's own message when the fault cannot be read,
    // fault_message when an error is injected, and null when the operation may go ahead. The fault
    // is the one set at the time of the call, so changing it later does not affect an answer
    // already posted.
    rt::Id error = !fault.ok() ? make_error(fault.message())
        : fault->error         ? make_error(std::move(fault_message))
                               : nullptr;
    const dispatch::Duration delay = fault.ok() ? delay_of(*fault) : dispatch::Duration::zero();
    // Counted before posting, because the worker may finish the task before post_after returns,
    // and the unsigned count would then wrap below zero.
    ++pending_;
    worker_->post_after(delay, [this, answer = std::move(answer), error] {
        // The count drops only after the answer has run, so pendingAnswers() still includes an
        // answer whose completion is running.
        answer(error);
        --pending_;
    });
}

void EDVDataStore::currentUserWithCompletion(const rt::Id& completion)
{
    ++user_requests_;
    answer_later("currentUser", "the current user cannot be read",
        [storage = storage_, completion](const rt::Id& error) {
            // An error given by answer_later ends the operation before the storage is read.
            if (error) {
                rt::call_block<UserCompletion>(completion, nullptr, error);
                return;
            }
            // The roles are read when the task runs, after any delay, so a user changed in the
            // meantime is the one answered.
            const auto roles = storage->current_user_roles();
            if (!roles.ok()) {
                rt::call_block<UserCompletion>(completion, nullptr, make_error(roles.message()));
                return;
            }
            // With no current user, both the user and the error are null. Completions must tell
            // that apart from a failure, where the error is set.
            rt::call_block<UserCompletion>(
                completion, *roles ? rt::make<EDVCurrentUser>(**roles) : nullptr, nullptr);
        });
}

void EDVDataStore::shouldSyncTeacherBrowsedContextsWithCompletion(const rt::Id& completion)
{
    answer_later("browseSyncRead", "the browse-sync setting cannot be read",
        [storage = storage_, completion](const rt::Id& error) {
            if (error) {
                rt::call_block<UserCompletion>(completion, nullptr, error);
                return;
            }
            const support::Result<bool> on = storage->browse_sync();
            if (!on.ok()) {
                rt::call_block<UserCompletion>(completion, nullptr, make_error(on.message()));
                return;
            }
            // A setting that is off is answered as a boxed false, so a null value comes only with
            // an error.
            rt::call_block<UserCompletion>(completion, rt::box(*on), nullptr);
        });
}

void EDVDataStore::setShouldSyncTeacherBrowsedContexts_completion(bool value, const rt::Id& completion)
{
    // Raised before the task can be posted, so that the worker never lowers it first. For a moment
    // this count can be ahead of pending_, which answer_later raises.
    ++pending_writes_;
    answer_later("browseSyncWrite", "the browse-sync setting cannot be written",
        [this, storage = storage_, completion, value](const rt::Id& error) {
            // With an error to answer, nothing is written, and the empty status only fills the
            // variable: the branch below does not read it.
            const support::Status written = error ? support::Status {} : storage->set_browse_sync(value);
            // Lowered once the write has been tried, whether or not it succeeded, and before the
            // completion runs. A completion that asks for pendingWrites() therefore no longer
            // finds its own write there, though pendingAnswers() still counts it.
            --pending_writes_;
            if (error) {
                rt::call_block<ErrorCompletion>(completion, error);
            } else {
                rt::call_block<ErrorCompletion>(
                    completion, written.ok() ? nullptr : make_error(written.message()));
            }
        });
}

std::size_t EDVDataStore::pendingAnswers() const
{
    return pending_.load();
}

std::size_t EDVDataStore::pendingWrites() const
{
    return pending_writes_.load();
}

std::vector<std::string> EDVDataStore::pendingWriteSubjects() const
{
    // The browse-sync setting is the one thing the store is asked to write.
    if (pending_writes_.load() == 0) {
        return {};
    }
    // Three pending writes still give this one name, since they all save the same setting.
    return { "the browse-sync setting" };
}

void EDVDataStore::awaitExecuteQuery_completion(
    const std::shared_ptr<EDVQuery>& query, const rt::Id& completion)
{
    // Every request counts, including those refused below.
    ++query_requests_;
    // Without a type there is no operation name to look up a fault by, so these queries are
    // answered first and are never delayed.
    if (!query || !query->type_) {
        rt::call_block<UserCompletion>(completion, nullptr, query ? query->error_ : make_error("no query"));
        return;
    }
    const std::string operation = "query:" + std::string(edvira::class_name_of(*query->type_));
    const support::Result<edvira::Fault> fault = storage_->fault(operation);
    if (!fault.ok()) {
        rt::call_block<UserCompletion>(completion, nullptr, make_error(fault.message()));
        return;
    }
    // The sleep holds up the calling thread, and comes before both error checks so that a query
    // that fails is delayed like one that succeeds.
    if (fault->delay_ms > 0) {
        dispatch::sleep_for(clock_, delay_of(*fault));
    }
    // The query's own error takes precedence over an injected one. This check also keeps a query
    // whose predicate did not compile from running unfiltered.
    if (query->error_) {
        rt::call_block<UserCompletion>(completion, nullptr, query->error_);
        return;
    }
    if (fault->error) {
        rt::call_block<UserCompletion>(completion, nullptr, make_error(operation + " failed"));
        return;
    }
    // Objects are made row by row as SQLite answers, with no record kept for the whole result.
    edvira::ObjectBuilder builder(storage_);
    std::vector<rt::Id> objects;
    const support::Status read
        = storage_->query_each(*query->type_, query->predicate_ ? &*query->predicate_ : nullptr, query->sort_,
            query->limit_, [&](const edvira::Record& record, std::size_t place) {
                // Rows may arrive out of order. If places come as 2, 0, 1, the first makes three
                // slots and fills the last, and the others then fill the two null ones. As each
                // place comes once, no gap is left at the end.
                if (place >= objects.size()) {
                    objects.resize(place + 1);
                }
                // The object must be made now, since the same record is refilled for the next row.
                // The builder leaves an activity's additional items for later, as this callback
                // must not call the store.
                objects[place] = builder.make(record);
            });
    // Objects made before the failure are dropped: a completion gets the whole result or an error,
    // never a part.
    if (!read.ok()) {
        rt::call_block<UserCompletion>(completion, nullptr, make_error(read.message()));
        return;
    }
    // When no row matches, the completion gets a list made from no objects rather than null.
    rt::call_block<UserCompletion>(completion, rt::box_list(std::move(objects)), nullptr);
}

namespace edvira {

support::Status register_classes()
{
    // The static runs the registration once, even when threads call together, and keeps its
    // outcome. A failure is kept too, so calling again does not retry.
    static const support::Status registered = [] {
        // Calling runtime_class() defines each class, and this list makes it known by name. A new
        // class that must be found by name has to be added here.
        return rt::register_classes({ &EDVError::runtime_class(), &EDVCurrentUser::runtime_class(),
            &Predicate::runtime_class(), &SortDescriptor::runtime_class(), &EDVQuery::runtime_class(),
            &EDVDataStore::runtime_class(), &EDVActivity::runtime_class(), &EDVContext::runtime_class(),
            &EDVActivityItem::runtime_class(), &EDVScoreItem::runtime_class(),
            &EDVQuantityItem::runtime_class(), &EDVBinaryItem::runtime_class(),
            &ApplicationProxy::runtime_class(), &SystemLog::runtime_class() });
    }();
    return registered;
}

} // namespace edvira
