#pragma once
// The JSON text of the update records as pages receive them: compact, members in their order.
#include "updater/updater_state.h"

#include <optional>
#include <string>

namespace korvel {

// Shortest text that reads back as the same double, as a JSON number: whole numbers with ".0"
// (50.0, 100.0), plain decimals down to 0.00001, an unpadded exponent below (1e-7).
std::string format_percent(double percent);

// {"status":..,"percent":..,"version":..}; "version" left out when absent; none is "null".
std::string write_progress_json(const std::optional<DesktopUpdateProgress>& progress);
// {"version":..}; none is "null".
std::string write_update_info_json(const std::optional<UpdateInfo>& info);

} // namespace korvel
