// The registry's operations over the installed model, the handles they hand out, and the choice of the
// source on first use.
#include "model_impl.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>

namespace registry::detail {
namespace {

// Keeps one process-wide model of device entries and lends it out as integer handles. Sources are
// turned into a model by link or read_snapshot and put in place by install_model, which drops the
// earlier model and its handle tables; if none is installed, current() loads one from the
// environment. A caller builds a description, gets an iterator of matching entries, draws entry
// handles from it, and reads properties, follows links or opens connections with those. Handles
// are checked by find_entry and find_object, which end the process on one that is not held, and
// are given back through registry_release.
constexpr const char* service_plane = "IOService";
// Splits the handle numbers in two: an entry's handle is its position plus one, an iterator's or
// connection's is its slot number with this bit set. The first entry is 1 and the first object
// 0x80000000, so 0 stays free to mean no handle.
constexpr registry_object_t object_bit = 0x80000000U;

// The positions of the entries to visit, fixed when the iterator is made, and the one to hand out
// next. They are positions and not handles, so entries waiting here hold no references.
struct iterator_slot {
    std::vector<std::uint32_t> entries;
    std::size_t next = 0;
};
// The position of the entry that was opened, counted from 0. It adds nothing to that entry's refs,
// so the entry's handle may be released while the connection stays open.
struct connection_slot {
    std::uint32_t entry;
};
using object_slot = std::variant<std::monostate, iterator_slot, connection_slot>;

// The installed model and the tables of what callers hold from it. Between two installs objects
// only grows: a released slot is emptied but not used again, so its old handle number is still
// recognised as released.
struct registry_state {
    std::unique_ptr<model> m;
    std::vector<object_slot> objects; // iterators and connections, by handle & ~object_bit
    // Counted apart because objects.size() includes the released slots.
    std::size_t live_objects = 0;
    // The sum of refs over the model's entries, kept so that current_ledger need not walk them.
    std::size_t entry_refs = 0;
};

// Never destroyed: tearing a large registry down value by value at exit would cost as much as loading it,
// and the process's end gives its memory back at once.
registry_state& state()
{
    static registry_state* const s = new registry_state;
    return *s;
}

// Ends the process, so find_entry and find_object can go on after their checks without a failure
// path of their own.
[[noreturn]] void misuse(registry_object_t handle)
{
    std::fprintf(stderr, "device registry: handle %u is not held (used after its release?)\n", handle);
    std::abort();
}

// The way to the model for calls that may come first. Each path through install_from_environment
// ends in install_model, with an empty failed model if loading went wrong, so the pointer is set
// when it is dereferenced below.
model& current()
{
    registry_state& s = state();
    if (!s.m) {
        install_from_environment().ignore(); // reported, and every match fails
    }
    return *s.m;
}

// Finds the record by the entry's position, taken from its address. The pointer must therefore
// come from the installed model's entries, as those from find_entry do; that call has also loaded
// the model, so state() is enough here.
const entry_record& record_of(const entry_node* e)
{
    const model& m = *state().m;
    return m.records[static_cast<std::size_t>(e - m.entries.data())];
}

// Returns nullptr for handle 0 alone, which callers turn into their own error; another handle must
// be held or the process ends. The range is tested before refs is read: with 3 entries, handles 1
// to 3 reach positions 0 to 2, and 4 stops at the size test.
entry_node* find_entry(registry_entry_t handle)
{
    if (handle == 0) {
        return nullptr;
    }
    model& m = current();
    if ((handle & object_bit) != 0 || handle > m.entries.size() || m.entries[handle - 1].refs == 0) {
        misuse(handle);
    }
    return &m.entries[handle - 1];
}

// Accepts a handle only if its slot holds the kind asked for, so a released handle and a
// connection passed as an iterator both end in misuse. The pointer leads into the objects vector
// and may dangle after the next hand_out_object.
template <typename Slot> Slot* find_object(registry_object_t handle)
{
    registry_state& s = state();
    const std::size_t index = handle & ~object_bit;
    if ((handle & object_bit) == 0 || index >= s.objects.size()) {
        misuse(handle);
    }
    Slot* slot = std::get_if<Slot>(&s.objects[index]);
    if (slot == nullptr) {
        misuse(handle);
    }
    return slot;
}

// Each call adds one reference under the same number: an entry handed out twice has one handle
// value and needs two releases.
registry_entry_t hand_out_entry(std::uint32_t index)
{
    ++current().entries[index].refs;
    ++state().entry_refs;
    return index + 1;
}

registry_object_t hand_out_object(object_slot slot)
{
    registry_state& s = state();
    s.objects.push_back(std::move(slot));
    ++s.live_objects;
    return static_cast<registry_object_t>(s.objects.size() - 1) | object_bit;
}

// Follows superclasses from the entry's class up, so a class conforms to itself and to its
// ancestors. The walk ends because link refuses superclass cycles. A name that belongs to no class
// gives false.
bool conforms(const model& m, std::uint32_t class_index, std::string_view name)
{
    const auto it = m.class_index.find(name);
    if (it == m.class_index.end()) {
        return false;
    }
    for (std::uint32_t c = class_index; c != no_class; c = m.classes[c].superclass) {
        if (c == it->second) {
            return true;
        }
    }
    return false;
}

// Finds the class or adds it, its index being the number of classes before the addition. A new
// class is put under index 0, which is right only because link adds the service plane's class
// before others.
std::uint32_t class_of(model& m, const std::string& name)
{
    const auto [it, added] = m.class_index.try_emplace(name, static_cast<std::uint32_t>(m.classes.size()));
    if (added) {
        m.classes.push_back({ name, name == service_plane ? no_class : 0 });
    }
    return it->second;
}

// Follows the single superclass link from each class in turn. Marks are 0 for not seen, 1 for on
// the current path and 2 for known to end well, so each class is walked once however many lie
// below it.
std::optional<link_error> check_class_cycles(const model& m, const registry_contents& contents)
{
    std::vector<std::uint8_t> done(m.classes.size(), 0);
    for (std::size_t start = 0; start < m.classes.size(); ++start) {
        std::vector<std::uint32_t> path;
        std::uint32_t c = static_cast<std::uint32_t>(start);
        while (c != no_class && done[c] == 0) {
            done[c] = 1;
            path.push_back(c);
            c = m.classes[c].superclass;
        }
        // A stop on mark 1 means the path ran into itself; a stop on 2 joins a chain already
        // checked.
        if (c != no_class && done[c] == 1) {
            std::vector<std::string_view> chain;
            // The path may lead into the cycle from outside, and that part is left out. With a
            // under b, b under c and c under b, the path is a, b, c and it stops at b, so the
            // chain is b, c and quoted_cycle adds the closing b.
            bool on_cycle = false;
            for (const std::uint32_t p : path) {
                on_cycle = on_cycle || p == c;
                if (on_cycle) {
                    chain.emplace_back(m.classes[p].name);
                }
            }
            const std::string message
                = "class " + quoted(m.classes[c].name) + ": superclass cycle: " + quoted_cycle(chain);
            std::optional<std::size_t> position;
            // link has refused classes listed twice by now, so at most one position fits.
            for (std::size_t i = 0; i < contents.classes.size(); ++i) {
                if (contents.classes[i].first == m.classes[c].name) {
                    position = i;
                }
            }
            return link_error { position, std::nullopt, std::nullopt, message };
        }
        for (const std::uint32_t p : path) {
            done[p] = 2;
        }
    }
    return std::nullopt;
}

// Walks the parent links depth first without recursion, so a long chain of entries cannot exhaust the
// stack; a link back to an entry on the walk is a cycle.
std::optional<link_error> check_parent_cycles(const model& m, const std::vector<entry_record>& records)
{
    // 0 is not visited, 1 is on the walk, 2 is finished with its ancestors. An entry reached again
    // with 2 is merely shared by several children and is not followed a second time.
    std::vector<std::uint8_t> color(m.entries.size(), 0);
    // The explicit stack: an entry and the position of its next parent to follow.
    std::vector<std::pair<std::uint32_t, std::size_t>> walk;
    for (std::uint32_t root = 0; root < m.entries.size(); ++root) {
        if (color[root] != 0) {
            continue;
        }
        walk.emplace_back(root, 0);
        color[root] = 1;
        while (!walk.empty()) {
            auto& [node, next] = walk.back();
            const auto parents = m.links.parents_of(node);
            if (next == parents.size()) {
                color[node] = 2;
                walk.pop_back();
                continue;
            }
            // The position moves on before anything is pushed. emplace_back below can move the
            // pairs to new memory, after which node and next must not be touched until they are
            // bound again.
            const std::size_t parent_position = next++;
            const std::uint32_t p = parents[parent_position];
            if (color[p] == 0) {
                color[p] = 1;
                walk.emplace_back(p, 0);
            } else if (color[p] == 1) {
                const std::uint32_t child = node;
                std::vector<std::string_view> chain;
                bool on_cycle = false;
                // From bottom to top the walk is the path from the root to this entry, so the
                // cycle is the part from p on; the entries before it only lead there.
                for (const auto& [n, unused] : walk) {
                    on_cycle = on_cycle || n == p;
                    if (on_cycle) {
                        chain.emplace_back(records[n].id);
                    }
                }
                const std::string message
                    = "entry " + quoted(records[child].id) + ": parent cycle: " + quoted_cycle(chain);
                return link_error { std::nullopt, child, parent_position, message };
            }
        }
    }
    return std::nullopt;
}

// clear alone keeps the buffer; the shrink asks for it to be given back, which counts over a large
// number of entries.
void drop_text(std::string& text)
{
    text.clear();
    text.shrink_to_fit();
}

} // namespace

// Turns names into indexes in steps that rest on each other: classes, superclass cycles, entry
// ids, parent links, child links, parent cycles. The first fault ends the work and is returned
// with the position of the class or entry; the half-built model goes with it, and nothing is
// installed here.
std::variant<std::unique_ptr<model>, link_error> link(registry_contents contents)
{
    auto m = std::make_unique<model>();
    // Must come first: class_of gives new classes superclass 0, meaning this one.
    class_of(*m, service_plane);
    // Needed beside class_index, which also holds classes so far only named as a superclass. If A
    // is listed under B and B is listed next, B is already indexed but is not a duplicate.
    std::unordered_set<std::string_view> listed;
    for (std::size_t i = 0; i < contents.classes.size(); ++i) {
        const auto& [name, superclass] = contents.classes[i];
        if (!listed.insert(name).second) {
            return link_error { i, std::nullopt, std::nullopt, "class " + quoted(name) + " is listed twice" };
        }
        // Kept as an index because the class_of call for the superclass may grow classes and move
        // its elements.
        const std::uint32_t c = class_of(*m, name);
        // The service plane's class keeps no_class even if it is listed with a superclass, so it
        // ends the chains that are not cycles.
        if (name != service_plane && superclass) {
            const std::uint32_t s = class_of(*m, *superclass);
            m->classes[c].superclass = s;
        }
    }
    // Entries may still add classes further down, but those go directly under index 0 and cannot
    // close a cycle, so one check here is enough.
    if (auto error = check_class_cycles(*m, contents)) {
        return *std::move(error);
    }
    m->match_errors = std::move(contents.match_errors);

    // Moved to their final place before anything looks at the ids, since id_at reads them from
    // there.
    m->records = std::move(contents.entries);
    auto& records = m->records;
    key_index ids;
    const auto id_at = [&](std::size_t i) -> std::string_view { return records[i].id; };
    m->entries.resize(records.size());
    ids.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Computed once and used both for the duplicate check and for adding the id.
        const std::uint32_t h = key_index::hash(records[i].id);
        // Entries of one class tend to come together, or to alternate with those of another (a driver and
        // its disk).
        const std::string& class_name = records[i].class_name;
        if (i > 0 && class_name == records[i - 1].class_name) {
            m->entries[i].class_index = m->entries[i - 1].class_index;
        } else if (i > 1 && class_name == records[i - 2].class_name) {
            m->entries[i].class_index = m->entries[i - 2].class_index;
        } else {
            m->entries[i].class_index = class_of(*m, class_name);
        }
        if (ids.find(id_at, records[i].id, h) != key_index::npos) {
            return link_error { std::nullopt, i, std::nullopt,
                "entry " + quoted(records[i].id) + ": duplicate id" };
        }
        ids.add(id_at, i, h);
    }
    // Each entry's parents, resolved by id. A parent is most often the entry just before or the one the
    // entry before named, so those are tried before the index.
    entry_links& links = m->links;
    links.parents_at.reserve(records.size() + 1);
    // Links per parent, filled while parents are resolved. It first sizes the runs of children and
    // is then counted down as they are filled.
    std::vector<std::uint32_t> child_count(records.size(), 0);
    // For each entry, the last one that linked to it as a child; no_class stands for none yet.
    std::vector<std::uint32_t> latest_child(records.size(), no_class);
    std::size_t last_found = key_index::npos;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& parents = records[i].parents;
        for (std::size_t p = 0; p < parents.size(); ++p) {
            std::size_t found = key_index::npos;
            if (i > 0 && records[i - 1].id == parents[p]) {
                found = i - 1;
            } else if (last_found != key_index::npos && records[last_found].id == parents[p]) {
                found = last_found;
            } else {
                // The ids are all indexed by now, so a parent may stand after its child in the
                // records.
                found = ids.find(id_at, parents[p]);
            }
            if (found == key_index::npos) {
                return link_error { std::nullopt, i, p,
                    "entry " + quoted(records[i].id) + ": unknown parent id " + quoted(parents[p]) };
            }
            last_found = found;
            // A parent listed again is the same link.
            if (latest_child[found] == i) {
                continue;
            }
            latest_child[found] = static_cast<std::uint32_t>(i);
            links.parents.push_back(static_cast<std::uint32_t>(found));
            ++child_count[found];
        }
        // Closes the run of entry i, also when it has no parents. parents_at starts with a 0, so
        // it ends up one longer than the records and parents_of can read the position after the
        // last entry.
        links.parents_at.push_back(static_cast<std::uint32_t>(links.parents.size()));
    }
    latest_child = {};
    links.children_at.resize(records.size() + 1);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Running sums of the counts: 2, 0 and 1 children give the bounds 0, 2, 2, 3, so entry 1
        // has an empty run.
        links.children_at[i + 1] = links.children_at[i] + child_count[i];
    }
    links.children.resize(links.parents.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (const std::uint32_t parent : links.parents_of(i)) {
            // The end of the parent's run less the children still to be placed. For a run from 0
            // to 2 with a count of 2, the first child goes to 2 - 2 = 0 and the second to 2 - 1 =
            // 1. As i rises, each run comes out in the order of the entries.
            links.children[links.children_at[parent + 1] - child_count[parent]--]
                = static_cast<std::uint32_t>(i);
        }
    }
    // Needs the finished parent links. An entry that names itself as parent is found here too, as
    // a cycle of one.
    if (auto error = check_parent_cycles(*m, records)) {
        return *std::move(error);
    }
    ids = {};
    for (auto& linked : records) {
        drop_text(linked.class_name);
        linked.parents = {};
    }
    return m;
}

// Replaces the model and starts the handle tables afresh. Handles given out before belong to the
// old model and must not be used after this. m may be null, which leaves nothing installed until
// the next load.
void install_model(std::unique_ptr<model> m)
{
    registry_state& s = state();
    s.m = std::move(m);
    s.objects.clear();
    s.live_objects = 0;
    s.entry_refs = 0;
}

const model& installed_model()
{
    return current();
}

// Installs an empty model marked as failed instead of none at all. Otherwise current() would try
// the source again, and report it again, on each call.
void install_failed()
{
    auto m = std::make_unique<model>();
    m->failed = true;
    install_model(std::move(m));
}

} // namespace registry::detail

namespace registry {

using namespace detail;

// Lays the five numbers one after another in the machine's byte order: 5 times 8 gives the first
// 40 bytes, and the other 64 of the 104 stay zero.
std::vector<std::uint8_t> container_info_reply(std::int64_t tier_mode, std::int64_t main_size_blocks,
    std::int64_t main_free_blocks, std::int64_t capacity_size_blocks, std::int64_t capacity_free_blocks)
{
    const std::int64_t fields[5]
        = { tier_mode, main_size_blocks, main_free_blocks, capacity_size_blocks, capacity_free_blocks };
    std::vector<std::uint8_t> reply(104, 0);
    std::memcpy(reply.data(), fields, sizeof fields);
    return reply;
}

// On a link error the failed model takes the place of whatever was installed before, so matching
// does not go on with older contents. The status carries only the error's message, not its
// positions.
support::Status install(registry_contents contents)
{
    auto linked = link(std::move(contents));
    if (auto* error = std::get_if<link_error>(&linked)) {
        install_failed();
        return { support::Code::invalid_input, error->message };
    }
    install_model(std::move(std::get<std::unique_ptr<model>>(linked)));
    return {};
}

support::Status install_snapshot_text(std::string_view text)
{
    // The result is a finished model, so link is not called here.
    support::Result<std::unique_ptr<model>> m = read_snapshot(text);
    if (!m.ok()) {
        install_failed();
        return std::move(m).status();
    }
    install_model(std::move(m).value());
    return {};
}

namespace {

// Prints the line, marks the registry as failed and returns the same line as a status under the
// reason's code, so a caller that passes the status on need not add the path.
support::Status report(const std::string& file, const support::Status& reason)
{
    // The reason's own words are made visible where they are quoted; the path is outside text too.
    std::string line = "device registry: " + support::visible(file) + ": " + reason.message();
    // Written by length, so the text is not taken for a format. The newline goes out separately
    // and stays out of the returned message.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    install_failed();
    return { reason.code(), std::move(line) };
}

// Takes the error number as an argument so that callers read errno before another call can change
// it. A missing file or path component becomes not_found, the rest io.
support::Status system_error(int error)
{
    return { error == ENOENT || error == ENOTDIR ? support::Code::not_found : support::Code::io,
        std::generic_category().message(error) };
}

// Reading a mapped file past an end that another program has moved back raises SIGBUS. While a snapshot
// is read, a page of the file that faults so is replaced by zeros instead: the reader refuses a NUL byte
// as it refuses any, and the load is reported as failed because the file changed. A fault anywhere else
// gets the disposition the process had.
class truncation_guard {
public:
    // The range and flag are set before the handler goes in, since it may run from then on. They
    // are static because a signal handler has no object to reach, so only one guard may exist at a
    // time.
    truncation_guard(const void* begin, std::size_t size)
    {
        page_size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        guarded_begin = static_cast<const char*>(begin);
        guarded_size = size;
        truncated = 0;
        struct sigaction action { };
        action.sa_sigaction = on_fault;
        // Selects the handler form that receives siginfo_t, from which the fault's address is
        // read.
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        installed_ = sigaction(SIGBUS, &action, &previous) == 0;
    }
    truncation_guard(const truncation_guard&) = delete;
    truncation_guard& operator=(const truncation_guard&) = delete;
    // The old disposition is put back before the range is cleared, and only if the constructor
    // really replaced it.
    ~truncation_guard()
    {
        if (installed_) {
            sigaction(SIGBUS, &previous, nullptr);
        }
        guarded_begin = nullptr;
    }
    // Tells about the latest guard; the flag stays set until the next one is constructed.
    static bool file_changed() { return truncated != 0; }

private:
    static void on_fault(int, siginfo_t* info, void*)
    {
        const auto* at = static_cast<const char*>(info->si_addr);
        if (guarded_begin != nullptr && at >= guarded_begin && at < guarded_begin + guarded_size) {
            // The mapping starts on a page, so the page of at lies a whole number of pages into it.
            const auto into = static_cast<std::size_t>(at - guarded_begin);
            // Rounds down to the page: with pages of 4096, a fault 10000 bytes in has remainder
            // 1808 and gives the page at 8192.
            char* const page = const_cast<char*>(guarded_begin) + (into - into % page_size);
            // MAP_FIXED puts the zero page exactly over the one that faulted. When the handler
            // returns, the interrupted read runs again and finds zeros there.
            if (mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
                != MAP_FAILED) {
                truncated = 1;
                return;
            }
        }
        // Not a page of the snapshot: the faulting access runs again under the previous disposition.
        sigaction(SIGBUS, &previous, nullptr);
    }

    static inline const char* volatile guarded_begin = nullptr;
    static inline std::size_t guarded_size = 0;
    static inline std::size_t page_size = 4096;
    // Of a type that a signal handler may write and the interrupted code may read afterwards.
    static inline volatile sig_atomic_t truncated = 0;
    static inline struct sigaction previous {
    };
    bool installed_ = false;
};

// A snapshot file's text. A regular file is mapped, so that the pages the reading has passed can be given
// back (they come back from the file if a fault must be reported); anything else is read into memory
// whole.
class snapshot_file {
public:
    snapshot_file() = default;
    // A copy would unmap the same region a second time.
    snapshot_file(const snapshot_file&) = delete;
    snapshot_file& operator=(const snapshot_file&) = delete;
    ~snapshot_file()
    {
        if (mapped_ != nullptr) {
            munmap(mapped_, size_);
        }
    }

    support::Status open(const std::string& path);
    std::string_view text() const
    {
        // The view is good only while this object lives, and is empty if open failed.
        return mapped_ != nullptr ? std::string_view { static_cast<const char*>(mapped_), size_ } : read_;
    }
    // Gives back the whole pages before at.
    void release_before(const char* at)
    {
        if (mapped_ == nullptr) {
            return;
        }
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // Rounded down, since the page holding at is still being read: at 10000 with pages of
        // 4096, only the first 8192 bytes are given back.
        const std::size_t end
            = static_cast<std::size_t>(at - static_cast<const char*>(mapped_)) / page * page;
        // Only forward progress counts, so frequent calls within one page cost no system call and
        // pages already given back are not advised again.
        if (end > released_) {
            madvise(static_cast<char*>(mapped_) + released_, end - released_, MADV_DONTNEED);
            released_ = end;
        }
    }

private:
    support::Status read_whole(int fd, std::size_t size);

    // Null when the text is in read_ instead; text() and release_before() choose by it.
    void* mapped_ = nullptr;
    std::size_t size_ = 0;
    // How many bytes from the start have been given back, a whole number of pages.
    std::size_t released_ = 0;
    std::string read_;
};

// Once the descriptor is open, the paths below leave their result in error and meet at the close.
support::Status snapshot_file::open(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return system_error(errno);
    }
    struct stat info { };
    support::Status error;
    if (fstat(fd, &info) != 0) {
        error = system_error(errno);
    } else if (S_ISDIR(info.st_mode)) {
        // A directory can be opened for reading, so it is refused here with the words the system
        // has for it.
        error = { support::Code::invalid_input, std::generic_category().message(EISDIR) };
    } else if (S_ISREG(info.st_mode) && info.st_size > 0) {
        // A size of 0 does not come this way: an empty mapping is refused by mmap, and files such
        // as those in /proc report 0 although they hold text.
        void* p = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            mapped_ = p;
            size_ = static_cast<std::size_t>(info.st_size);
            madvise(p, size_, MADV_SEQUENTIAL);
        } else {
            // Some file systems cannot map their files; these are read like a pipe.
            error = read_whole(fd, static_cast<std::size_t>(info.st_size));
        }
    } else {
        error = read_whole(fd, static_cast<std::size_t>(info.st_size));
    }
    // A mapping outlives the descriptor it was made from.
    close(fd);
    return error;
}

// The size is only a first guess; reading goes on until the end of the file, a NUL byte or an
// error.
support::Status snapshot_file::read_whole(int fd, std::size_t size)
{
    std::string& text = read_;
    text.resize(size);
    std::size_t done = 0;
    for (;;) {
        // Also reached when the size was right: a read with no room returns 0 just as the end
        // does. A file of 100 bytes grows the buffer to 4196, the next read finds the end, and the
        // text is cut back to 100.
        if (done == text.size()) {
            text.resize(done + 4096); // a file that grew, or one that tells no size
        }
        const ssize_t n = read(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            text.resize(done);
            return system_error(errno);
        }
        if (n == 0) {
            break;
        }
        // JSON never holds a NUL byte: the text is refused there, so a device that never ends
        // (/dev/zero) is not read on until memory runs out.
        const bool nul = std::memchr(text.data() + done, '\0', static_cast<std::size_t>(n)) != nullptr;
        // Counted before the loop is left, so the NUL remains in the text for the reader to meet.
        done += static_cast<std::size_t>(n);
        if (nul) {
            break;
        }
    }
    text.resize(done);
    return {};
}

} // namespace

support::Status install_snapshot(const std::string& path)
{
    snapshot_file file;
    if (const support::Status opened = file.open(path); !opened.ok()) {
        return report(path, opened);
    }
    // The lambda bounds the guard's life: SIGBUS has its former disposition again before anything
    // is reported or installed.
    support::Result<std::unique_ptr<model>> m = [&]() -> support::Result<std::unique_ptr<model>> {
        const truncation_guard guard { file.text().data(), file.text().size() };
        auto read = read_snapshot(file.text(), [&](const char* at) { file.release_before(at); });
        // Asked before the result is looked at, because zeros put in for lost pages would
        // otherwise show up as a syntax error at some offset.
        if (truncation_guard::file_changed()) {
            read.status().ignore();
            return support::Status(support::Code::io, "the file was cut short while it was read");
        }
        return read;
    }();
    if (!m.ok()) {
        return report(path, m.status());
    }
    install_model(std::move(m).value());
    return {};
}

support::Status install_sysfs(const std::string& root)
{
    support::Result<registry_contents> contents = read_sysfs(root);
    if (!contents.ok()) {
        return report(root + "/block", contents.status());
    }
    // install has already set the failed model on an error; report adds the message on stderr and
    // the path in the status.
    if (const support::Status installed = install(std::move(contents).value()); !installed.ok()) {
        return report(root + "/block", installed);
    }
    return {};
}

// The snapshot takes precedence over a sysfs root, a variable set to nothing counts as not set,
// and with neither the machine's own /sys is read.
support::Status install_from_environment()
{
    const char* snapshot = std::getenv("DEVICE_REGISTRY_SNAPSHOT");
    const char* sysfs = std::getenv("DEVICE_REGISTRY_SYSFS");
    if (snapshot != nullptr && *snapshot != '\0') {
        return install_snapshot(snapshot);
    }
    return install_sysfs(sysfs != nullptr && *sysfs != '\0' ? sysfs : "/sys");
}

// Leaves no model, so the next call that needs one reads the environment again.
void reset()
{
    install_model(nullptr);
}

// Reads state() and not current(), so asking for the counts does not load a registry.
ledger current_ledger()
{
    const registry_state& s = state();
    return { s.entry_refs + s.live_objects, client_value_count() };
}

// The result belongs to the entry's record and must not be used after another model is installed.
const container_space* entry_space(registry_entry_t entry)
{
    const entry_node* e = find_entry(entry);
    return e == nullptr ? nullptr : record_of(e).space.get();
}

value entry_statistics_result(registry_entry_t entry)
{
    const entry_node* e = find_entry(entry);
    return e == nullptr ? value {} : record_of(e).statistics_result;
}

} // namespace registry

using namespace registry::detail;

// Starts a description with the class name as its only condition. The caller may add properties to
// match and then passes it to registry_get_matching_services, which takes it over.
value_ref registry_matching(const char* class_name)
{
    if (class_name == nullptr) {
        return nullptr;
    }
    const registry::value matching = make_mutable_dictionary();
    dictionary_set_value(matching.get(), registry_class_key, make_string(class_name).get());
    return matching.hand_out();
}

kernel_return_t registry_get_matching_services(value_ref matching, registry_iterator_t* iterator)
{
    // Taken over before the arguments are checked, so the caller gives up the description on a
    // failed call as well.
    const registry::value description = registry::value::adopt(matching);
    model& m = current();
    const auto* d = as_dictionary(description.get());
    const auto* class_name = as_string(dictionary_get_value(description.get(), registry_class_key));
    if (iterator == nullptr || m.failed || d == nullptr || class_name == nullptr) {
        return KERNEL_FAILURE;
    }
    // Looked up by exact name before the class is, so an error can be set for a class that no
    // entry has.
    for (const auto& [name, code] : m.match_errors) {
        if (name == class_name->text() && code != KERNEL_SUCCESS) {
            return code;
        }
    }
    iterator_slot found;
    const auto wanted_class = m.class_index.find(class_name->text());
    // A class nobody knows is no failure: the caller gets an iterator that is already at its end.
    if (wanted_class == m.class_index.end()) {
        *iterator = hand_out_object(std::move(found));
        return KERNEL_SUCCESS;
    }
    // Whether each class conforms, worked out once per class rather than once per entry.
    std::vector<std::uint8_t> conforming(m.classes.size(), 2);
    const auto class_conforms = [&](std::uint32_t c) {
        if (conforming[c] == 2) {
            std::uint32_t k = c;
            while (k != no_class && k != wanted_class->second) {
                k = m.classes[k].superclass;
            }
            conforming[c] = k != no_class ? 1 : 0;
        }
        return conforming[c] == 1;
    };
    for (std::uint32_t i = 0; i < m.entries.size(); ++i) {
        const entry_node& e = m.entries[i];
        if (!class_conforms(e.class_index)) {
            continue;
        }
        // Stays true if the description names only a class, so every conforming entry is then
        // found.
        bool all = true;
        for (const auto& [key, wanted] : d->entries) {
            if (as_string(key.get())->text() == registry_class_key) {
                continue;
            }
            const value_ref held = dictionary_get_value(m.records[i].properties.get(), key.get());
            if (!values_equal(held, wanted.get())) {
                all = false;
                break;
            }
        }
        if (all) {
            // Entries are visited by rising position, which is the order in which the iterator
            // yields them.
            found.entries.push_back(i);
        }
    }
    *iterator = hand_out_object(std::move(found));
    return KERNEL_SUCCESS;
}

// Returns 0 at the end and on further calls. Each handle it returns carries a reference of its
// own, to be released separately from the iterator.
registry_entry_t registry_iterator_next(registry_iterator_t iterator)
{
    if (iterator == 0) {
        return 0;
    }
    auto* it = find_object<iterator_slot>(iterator);
    if (it->next == it->entries.size()) {
        return 0;
    }
    return hand_out_entry(it->entries[it->next++]);
}

void registry_release(registry_object_t object)
{
    if (object == 0) {
        return;
    }
    registry_state& s = state();
    if ((object & object_bit) == 0) {
        // find_entry ends the process when refs is already 0, so the count below cannot wrap
        // around.
        entry_node* e = find_entry(object);
        --e->refs;
        --s.entry_refs;
        return;
    }
    const std::size_t index = object & ~object_bit;
    if (index >= s.objects.size() || std::holds_alternative<std::monostate>(s.objects[index])) {
        misuse(object);
    }
    // Frees an iterator's list at once and leaves the slot empty, which is how a second release of
    // the handle is noticed.
    s.objects[index] = std::monostate {};
    --s.live_objects;
}

// An error recorded for the entry comes before its properties. An entry without properties yields
// an empty dictionary, so on success there is always one to release; on failure the output is not
// written.
kernel_return_t registry_entry_properties(registry_entry_t entry, value_ref* properties)
{
    const entry_node* e = find_entry(entry);
    if (e == nullptr || properties == nullptr) {
        return KERNEL_NO_SUCH_ENTRY;
    }
    if (record_of(e).properties_error != KERNEL_SUCCESS) {
        return record_of(e).properties_error;
    }
    *properties
        = record_of(e).properties ? record_of(e).properties.hand_out() : make_dictionary({}).hand_out();
    return KERNEL_SUCCESS;
}

value_ref registry_entry_property(registry_entry_t entry, const char* key)
{
    const entry_node* e = find_entry(entry);
    return e == nullptr ? nullptr : value_retain(dictionary_get_value(record_of(e).properties.get(), key));
}

namespace {

// Copies the entry's run of links into a new iterator, which then no longer depends on the entry's
// handle. An entry with no links gives an empty iterator and success, unlike
// registry_entry_parent.
kernel_return_t related(
    registry_entry_t entry, const char* plane, bool parents, registry_iterator_t* iterator)
{
    const entry_node* e = find_entry(entry);
    if (e == nullptr || iterator == nullptr) {
        return KERNEL_NO_SUCH_ENTRY;
    }
    if (plane == nullptr || std::strcmp(plane, "IOService") != 0) {
        return KERNEL_FAILURE;
    }
    const model& m = *state().m;
    const auto index = static_cast<std::size_t>(e - m.entries.data());
    const auto linked = parents ? m.links.parents_of(index) : m.links.children_of(index);
    *iterator = hand_out_object(iterator_slot { { linked.begin(), linked.end() } });
    return KERNEL_SUCCESS;
}

} // namespace

kernel_return_t registry_entry_parent(registry_entry_t entry, const char* plane, registry_entry_t* parent)
{
    const entry_node* e = find_entry(entry);
    if (e == nullptr || parent == nullptr) {
        return KERNEL_NO_SUCH_ENTRY;
    }
    if (plane == nullptr || std::strcmp(plane, "IOService") != 0) {
        return KERNEL_FAILURE;
    }
    // The handle is the position plus one, and find_entry has already ruled out 0.
    const auto parents = state().m->links.parents_of(entry - 1);
    if (parents.empty()) {
        return KERNEL_NO_SUCH_ENTRY;
    }
    *parent = hand_out_entry(parents.front());
    return KERNEL_SUCCESS;
}

kernel_return_t registry_entry_parent_iterator(
    registry_entry_t entry, const char* plane, registry_iterator_t* iterator)
{
    return related(entry, plane, true, iterator);
}

kernel_return_t registry_entry_child_iterator(
    registry_entry_t entry, const char* plane, registry_iterator_t* iterator)
{
    return related(entry, plane, false, iterator);
}

kernel_return_t registry_entry_name(registry_entry_t entry, registry_name_t name)
{
    const entry_node* e = find_entry(entry);
    if (e == nullptr || name == nullptr) {
        return KERNEL_NO_SUCH_ENTRY;
    }
    if (!record_of(e).name) {
        return KERNEL_FAILURE;
    }
    // The size comes from the type because an array parameter is really a pointer, and sizeof name
    // would be the size of that.
    copy_cstring(*record_of(e).name, name, sizeof(registry_name_t));
    return KERNEL_SUCCESS;
}

bool registry_conforms_to(registry_entry_t entry, const char* class_name)
{
    const entry_node* e = find_entry(entry);
    return e != nullptr && class_name != nullptr && conforms(current(), e->class_index, class_name);
}

registry_task_t registry_task_self()
{
    return static_cast<registry_task_t>(getpid());
}

// The order of the checks decides which error a caller sees: the entry, then the owner, then the
// type, then the driver's recorded error. An entry without a driver can be opened, but its method
// calls return KERNEL_UNSUPPORTED.
kernel_return_t registry_open_connection(
    registry_entry_t entry, registry_task_t owner, std::uint32_t type, registry_connection_t* connection)
{
    const entry_node* e = find_entry(entry);
    if (e == nullptr || connection == nullptr) {
        return KERNEL_NO_SUCH_ENTRY;
    }
    if (owner != registry_task_self()) {
        return KERNEL_NOT_PERMITTED;
    }
    if (type != 0) {
        return KERNEL_UNSUPPORTED;
    }
    if (record_of(e).driver && record_of(e).driver->open_error != KERNEL_SUCCESS) {
        return record_of(e).driver->open_error;
    }
    *connection = hand_out_object(connection_slot { static_cast<std::uint32_t>(entry - 1) });
    return KERNEL_SUCCESS;
}

// Plays back a recorded reply chosen by method number alone; the input has no influence on it.
kernel_return_t registry_call_struct_method(registry_connection_t connection, std::uint32_t method,
    const void* input, std::size_t input_size, void* output, std::size_t* output_size)
{
    static_cast<void>(input);
    static_cast<void>(input_size);
    // A null output is accepted only with a size of 0, when nothing will be copied.
    if (connection == 0 || output_size == nullptr || (output == nullptr && *output_size != 0)) {
        return KERNEL_FAILURE;
    }
    const auto* c = find_object<connection_slot>(connection);
    const registry::entry_record& e = current().records[c->entry];
    if (!e.driver) {
        return KERNEL_UNSUPPORTED;
    }
    for (const auto& [number, reply] : e.driver->methods) {
        if (number != method) {
            continue;
        }
        if (reply.error != KERNEL_SUCCESS) {
            *output_size = 0;
            return reply.error;
        }
        // A longer reply is cut to the caller's room and still succeeds: 104 bytes into a buffer
        // of 64 copies 64 and sets the size to 64.
        const std::size_t n = std::min(*output_size, reply.output.size());
        // Keeps a null output away from memcpy, which does not allow it even for 0 bytes.
        if (n > 0) {
            std::memcpy(output, reply.output.data(), n);
        }
        *output_size = n;
        return KERNEL_SUCCESS;
    }
    return KERNEL_UNSUPPORTED;
}

void registry_close_connection(registry_connection_t connection)
{
    // The lookup makes this stricter than registry_release: an iterator's handle ends in misuse
    // here.
    if (connection != 0 && find_object<connection_slot>(connection) != nullptr) {
        registry_release(connection);
    }
}

const char* kernel_error_text(kernel_return_t code)
{
    switch (code) {
    case KERNEL_SUCCESS:
        return "success";
    case KERNEL_FAILURE:
        return "general failure";
    case KERNEL_NOT_PERMITTED:
        return "not permitted";
    case KERNEL_NO_SUCH_ENTRY:
        return "no such entry";
    case KERNEL_UNSUPPORTED:
        return "unsupported function";
    case KERNEL_BUSY:
        return "device busy";
    default:
        break;
    }
    // Each thread has its own buffer, and the next unknown code in that thread overwrites it. The
    // longest text, for -2147483648, is 27 characters and its end mark, so 32 is enough.
    thread_local char text[32];
    std::snprintf(text, sizeof text, "unknown error (%d)", code);
    return text;
}
