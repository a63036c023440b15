// Settings files and stored records: the file reader and writer, and the record decoder, over
// arbitrary bytes. Anything read must write back to text that reads as the same values, and
// any record that decodes must survive both of its JSON forms unchanged.
#include "../../shell/core/store/store_file.h"
#include "config/desktop_config.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using shell::Json;

void check(bool ok) {
    if (!ok) std::abort();
}

void check_record(const Json& value) {
    auto config = korvel::desktop_config_from_value(value);
    if (!config) return;
    std::string compact;
    korvel::write_desktop_config_json(*config, compact);
    check(korvel::desktop_config_from_value(Json::parse(compact)) == config);
    check(korvel::desktop_config_from_value(korvel::desktop_config_to_value(*config)) == config);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto entries = shell::detail::parse_store_text(text);
    const std::string written = shell::detail::store_file_text(entries);
    const auto again = shell::detail::parse_store_text(written);
    check(again == entries);
    check(shell::detail::store_file_text(again) == written);

    const Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return 0;
    check_record(value);
    if (auto it = entries.find("config"); it != entries.end()) check_record(it->second);
    return 0;
}
