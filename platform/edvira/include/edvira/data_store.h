// The Edvira data store as the pane sees it: the current user with roles, the browse-sync
// setting, and queries over activities, contexts and activity items.
//
// Completions are blocks (rt::make_block):
//   currentUserWithCompletion:                         void(rt::Id user, rt::Id error)
//   shouldSyncTeacherBrowsedContextsWithCompletion:    void(rt::Id value, rt::Id error)
//   setShouldSyncTeacherBrowsedContexts:completion:    void(rt::Id error)
//   awaitExecuteQuery:completion:                      void(rt::Id results, rt::Id error)
// The first three run once on the store's worker thread, never on the caller's; a query runs
// on the calling thread, and awaitExecuteQuery:completion: returns only after its completion.
// A fault set for an operation delays its answer on the store's clock and/or makes it an error.
#pragma once

#include "edvira/objects.h"
#include "edvira/store.h"

#include "dispatch/dispatch.h"
#include "runtime/runtime.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// An error the store answers with.
class EDVError final : public rt::Object {
public:
    explicit EDVError(std::string message = {})
        : message_(std::move(message))
    {
    }
    static rt::Class& runtime_class();
    rt::Id localizedDescription() const { return rt::box(message_); }
    rt::Id debugDescription() const;
    std::string description() const override { return message_; }

private:
    std::string message_;
};

class EDVCurrentUser final : public rt::Object {
public:
    explicit EDVCurrentUser(std::vector<std::int64_t> roles = {})
        : roles_(std::move(roles))
    {
    }
    static rt::Class& runtime_class();
    // 1 student, 2 teacher.
    bool hasRole(std::int64_t role) const;

private:
    std::vector<std::int64_t> roles_;
};

// A filter made from a format ("objectID = %@", "objectID IN %@", joined by AND) and one
// argument per "%@": a boxed value, or a boxed list for IN.
class Predicate final : public rt::Object {
public:
    Predicate(std::string format = {}, std::vector<rt::Id> arguments = {})
        : format_(std::move(format))
        , arguments_(std::move(arguments))
    {
    }
    static rt::Class& runtime_class();
    static std::shared_ptr<Predicate> predicateWithFormat(std::string format, std::vector<rt::Id> arguments);
    // The runtime's form: the format and a boxed list of arguments.
    static std::shared_ptr<Predicate> predicateWithFormat_argumentArray(
        const rt::Id& format, const rt::Id& arguments);
    const std::string& predicateFormat() const { return format_; }
    const std::vector<rt::Id>& arguments() const { return arguments_; }

private:
    std::string format_;
    std::vector<rt::Id> arguments_;
};

class SortDescriptor final : public rt::Object {
public:
    SortDescriptor(std::string key = {}, bool ascending = true)
        : key_(std::move(key))
        , ascending_(ascending)
    {
    }
    static rt::Class& runtime_class();
    static std::shared_ptr<SortDescriptor> sortDescriptorWithKey_ascending(const rt::Id& key, bool ascending);
    const std::string& key() const { return key_; }
    bool ascending() const { return ascending_; }

private:
    std::string key_;
    bool ascending_;
};

class EDVQuery final : public rt::Object {
public:
    static rt::Class& runtime_class();

    // A query over the objects of objectType (a class: EDVActivity, EDVContext, EDVScoreItem,
    // EDVQuantityItem, EDVBinaryItem). An unknown type or a predicate that does not compile
    // still gives a query: it holds the error, reports it through *error when error is given,
    // and answers it through the completion when run.
    static std::shared_ptr<EDVQuery> queryWithObjectType_predicate_error(
        const rt::Id& objectType, const std::shared_ptr<Predicate>& predicate, rt::Id* error);
    void setSortDescriptors(const rt::Id& descriptors); // a list of SortDescriptor
    void setFetchLimit(std::uint64_t limit); // 0: no limit

private:
    friend class EDVDataStore;
    std::optional<edvira::ObjectType> type_;
    std::optional<edvira::CompiledPredicate> predicate_;
    std::vector<edvira::SortKey> sort_;
    std::size_t limit_ = 0;
    rt::Id error_;
};

class EDVDataStore final : public rt::Object {
public:
    static rt::Class& runtime_class();

    // The one store of the process: the installed one, else an empty in-memory store made on
    // first use on dispatch::clock().
    static std::shared_ptr<EDVDataStore> shared();
    // Makes a store over storage, with its worker on clock, the process-wide one. Install null
    // to drop it (tests do, before their virtual clock ends).
    static std::shared_ptr<EDVDataStore> install(
        std::shared_ptr<edvira::Store> storage, dispatch::Clock& clock);
    static void uninstall();

    void currentUserWithCompletion(const rt::Id& completion);
    void shouldSyncTeacherBrowsedContextsWithCompletion(const rt::Id& completion);
    void setShouldSyncTeacherBrowsedContexts_completion(bool value, const rt::Id& completion);
    void awaitExecuteQuery_completion(const std::shared_ptr<EDVQuery>& query, const rt::Id& completion);

    edvira::Store& storage() { return *storage_; }
    // Requests made so far, per kind (for tests and benchmarks).
    std::uint64_t userRequests() const { return user_requests_.load(); }
    std::uint64_t queryRequests() const { return query_requests_.load(); }
    // Answers posted to the worker that have not yet run, and writes among them (a program waits
    // for these before it exits, so that a write it was asked for is made).
    std::size_t pendingAnswers() const;
    std::size_t pendingWrites() const;
    // What those writes would save, each named once as the user knows it ("the browse-sync
    // setting"), for a program that can wait no longer.
    std::vector<std::string> pendingWriteSubjects() const;

    EDVDataStore(std::shared_ptr<edvira::Store> storage, dispatch::Clock& clock);
    ~EDVDataStore() override;

private:
    // Runs answer on the worker after the operation's delay, with the error to answer instead
    // (the injected one, fault_message, or the store's own) or null.
    void answer_later(std::string_view operation, std::string fault_message,
        std::function<void(const rt::Id& error)> answer);

    std::shared_ptr<edvira::Store> storage_;
    dispatch::Clock& clock_;
    // Before the worker, which is stopped (and its tasks, which count these, dropped) first.
    std::atomic<std::size_t> pending_ { 0 };
    std::atomic<std::size_t> pending_writes_ { 0 };
    std::unique_ptr<dispatch::ThreadQueue> worker_;
    std::atomic<std::uint64_t> user_requests_ { 0 };
    std::atomic<std::uint64_t> query_requests_ { 0 };
};
