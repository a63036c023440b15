#pragma once
// The settings-file plugin: one JSON object file per store name in app_data_dir, saved 100 ms
// after the last change, at once on request and again at exit.
#include <expected>
#include <memory>
#include <optional>
#include <shell/app.h>
#include <shell/json.h>
#include <string>
#include <string_view>

namespace shell {

namespace detail {
struct StoreFile;
}
using Store = std::shared_ptr<detail::StoreFile>;

std::expected<Store, std::string> store_open(App& app, std::string_view file_name);
std::optional<Json> store_get(const Store& store, std::string_view key);
void store_set(const Store& store, std::string_view key, Json value);
std::expected<void, std::string> store_save(const Store& store);

} // namespace shell
