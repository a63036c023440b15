// In-memory stores of the settings files, their autosave and their registry.
#include "store/store_file.h"

#include <shell/files.h>
#include <vector>

namespace shell::detail {
namespace {

// Snapshot and write under the write lock; `still_due` is checked in the same section as the
// snapshot, so a superseded autosave writes nothing.
template <class Due>
std::expected<void, std::string> write_snapshot(StoreFile& store, Due still_due) {
    std::lock_guard writing(store.write_lock);
    std::string text;
    {
        std::lock_guard guard(store.lock);
        if (!still_due(store)) return {};
        if (!store.kept.empty())
            return std::unexpected(path_text(store.path) + " is left as it is: " + store.kept);
        try {
            text = store_file_text(store.entries);
        } catch (const std::exception& e) { // out of memory: deep nesting grows the text fast
            return std::unexpected(std::string(e.what()));
        }
    }
    if (text.size() > max_store_file_bytes)
        return std::unexpected("the text is larger than " + std::to_string(max_store_file_bytes) +
                               " bytes");
    return write_store_file(store.path, text);
}

// Call after a change, outside the lock: a fake scheduler may run the task at once.
void schedule_autosave(const std::shared_ptr<StoreFile>& store, std::uint64_t generation) {
    if (!store->schedule) return;
    std::weak_ptr<StoreFile> weak = store;
    store->schedule(store_autosave_delay, [weak, generation] {
        auto alive = weak.lock();
        if (!alive) return;
        // Errors of an autosave are dropped; the next save tries again.
        (void)write_snapshot(*alive,
                             [generation](StoreFile& s) { return s.generation == generation; });
    });
}

// Applies a change under the lock and schedules the autosave; gives whether anything changed.
template <class Change> bool change(const std::shared_ptr<StoreFile>& store, Change apply) {
    std::uint64_t generation = 0;
    bool result = false;
    {
        std::lock_guard guard(store->lock);
        result = apply(store->entries);
        generation = ++store->generation;
    }
    schedule_autosave(store, generation);
    return result;
}

bool safe_file_name(std::string_view name) {
    const std::filesystem::path p{std::string(name)};
    if (name.empty() || p.is_absolute() || p.has_root_path()) return false;
    for (const auto& part : p)
        if (part == "..") return false;
    return p.has_filename();
}

} // namespace

std::shared_ptr<StoreFile> open_store_file(std::filesystem::path path, StoreSchedule schedule,
                                           StoreNotice notice) {
    auto store = std::make_shared<StoreFile>();
    store->path = std::move(path);
    store->schedule = std::move(schedule);
    store->notice = std::move(notice);
    store_file_take_read(*store, read_store_file(store->path));
    remove_stale_temporaries(store->path);
    return store;
}

void store_file_take_read(StoreFile& store, StoreFileRead read) {
    if (!read.problem.empty() && store.notice)
        store.notice("settings file not read: " + path_text(store.path) + " (" + read.problem +
                     (read.keep_file
                          ? "); it reads as empty and is left as it is: nothing is saved to it"
                          : "); it reads as empty"));
    std::lock_guard guard(store.lock);
    store.entries = std::move(read.entries);
    store.kept = read.keep_file ? std::move(read.problem) : std::string();
    ++store.generation; // a pending autosave would write back what was just replaced
}

std::optional<Json> store_file_get(StoreFile& store, std::string_view key) {
    std::lock_guard guard(store.lock);
    auto it = store.entries.find(std::string(key));
    if (it == store.entries.end()) return std::nullopt;
    return it->second;
}

StoreEntries store_file_entries(StoreFile& store) {
    std::lock_guard guard(store.lock);
    return store.entries;
}

void store_file_set(const std::shared_ptr<StoreFile>& store, std::string_view key, Json value) {
    change(store, [&](StoreEntries& e) {
        e.insert_or_assign(std::string(key), std::move(value));
        return true;
    });
}

bool store_file_erase(const std::shared_ptr<StoreFile>& store, std::string_view key) {
    return change(store, [&](StoreEntries& e) {
        auto it = e.find(std::string(key));
        if (it == e.end()) return false;
        e.erase(it);
        return true;
    });
}

void store_file_clear(const std::shared_ptr<StoreFile>& store) {
    change(store, [](StoreEntries& e) {
        e.clear();
        return true;
    });
}

std::expected<void, std::string> store_file_save(StoreFile& store) {
    return write_snapshot(store, [](StoreFile& s) {
        ++s.generation; // cancels the pending autosave
        return true;
    });
}

std::expected<std::shared_ptr<StoreFile>, std::string>
registry_open(StoreRegistry& registry, const std::filesystem::path& folder,
              std::string_view file_name) {
    if (!safe_file_name(file_name))
        return std::unexpected("invalid store file name \"" + std::string(file_name) + "\"");
    std::lock_guard guard(registry.lock);
    if (auto it = registry.stores.find(file_name); it != registry.stores.end()) return it->second;
    auto store =
        open_store_file(folder / std::string(file_name), registry.schedule, registry.notice);
    registry.stores.emplace(std::string(file_name), store);
    return store;
}

void registry_save_all(StoreRegistry& registry) {
    std::vector<std::shared_ptr<StoreFile>> stores;
    {
        std::lock_guard guard(registry.lock);
        for (const auto& [name, store] : registry.stores)
            stores.push_back(store);
    }
    for (const auto& store : stores)
        (void)store_file_save(*store);
}

} // namespace shell::detail
