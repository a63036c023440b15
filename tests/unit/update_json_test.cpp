#include "updater/install_update.h"
#include "updater/update_json.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using korvel::DesktopUpdateProgress;
using korvel::UpdateInfo;

TEST(UpdateJson, ProgressRecords) {
    struct Row {
        std::optional<DesktopUpdateProgress> progress;
        std::string json;
    };
    const Row rows[] = {
        {std::nullopt, "null"},
        {DesktopUpdateProgress{"installing", 100, "1.6.1-korvel.1"},
         R"({"status":"installing","percent":100.0,"version":"1.6.1-korvel.1"})"},
        {DesktopUpdateProgress{"download", 50, std::nullopt},
         R"({"status":"download","percent":50.0})"},
        {DesktopUpdateProgress{"download", 99, "1"},
         R"({"status":"download","percent":99.0,"version":"1"})"},
        {DesktopUpdateProgress{"download", 0, "1"},
         R"({"status":"download","percent":0.0,"version":"1"})"},
        {DesktopUpdateProgress{"download", 100.0 / 3, "1"},
         R"({"status":"download","percent":33.333333333333336,"version":"1"})"},
        {DesktopUpdateProgress{"download", 40, "\"q\\\x01\x1f\b\t\n\f\r\x7f\xc3\xa9"},
         "{\"status\":\"download\",\"percent\":40.0,\"version\":"
         "\"\\\"q\\\\\\u0001\\u001f\\b\\t\\n\\f\\r\x7f\xc3\xa9\"}"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(korvel::write_progress_json(row.progress), row.json);
}

TEST(UpdateJson, UpdateInfoRecords) {
    EXPECT_EQ(korvel::write_update_info_json(std::nullopt), "null");
    EXPECT_EQ(korvel::write_update_info_json(UpdateInfo{"1.6.1-korvel.1"}),
              R"({"version":"1.6.1-korvel.1"})");
}

TEST(UpdateJson, PercentTextIsShortestRoundTrip) {
    const std::pair<double, const char*> rows[] = {
        {0.0003, "0.0003"},
        {1e-7, "1e-7"},
        {1e-5, "0.00001"},
        {1.5e-6, "1.5e-6"},
        {0.1, "0.1"},
        {12.5, "12.5"},
        {33.33333333333333, "33.33333333333333"},
        {66.66666666666666, "66.66666666666666"},
        {99.99999999999999, "99.99999999999999"},
        {99.0, "99.0"},
        {50.0, "50.0"},
        {100.0, "100.0"},
        {0.0, "0.0"},
        {1e16, "1e16"},
        {1234e13, "1.234e16"},
        {1e15, "1000000000000000.0"},
    };
    for (const auto& [value, text] : rows) {
        EXPECT_EQ(korvel::format_percent(value), text);
        EXPECT_EQ(std::stod(text), value) << text;
    }
}

TEST(UpdateJson, DownloadPercentRule) {
    struct Row {
        std::vector<std::uint64_t> chunks;
        std::optional<std::uint64_t> total;
        std::vector<std::string> percents;
    };
    // One byte of three gives 33.33333333333333 because the share is divided first and then
    // multiplied by 100; 100.0 / 3 would end in 36. The final chunk reaches 100 and is capped at
    // 99. Without a total, or with a total of 0, the result is 50, which also avoids a division by
    // zero.
    const Row rows[] = {
        {{400, 400, 200}, 1000, {"40.0", "80.0", "99.0"}},
        {{1, 1, 1}, 3, {"33.33333333333333", "66.66666666666666", "99.0"}},
        {{400, 400}, std::nullopt, {"50.0", "50.0"}},
        {{400, 400}, 0, {"50.0", "50.0"}},
        {{600, 600}, 1000, {"60.0", "99.0"}},
    };
    for (const auto& row : rows) {
        // The function takes the running total, not the size of the chunk, so the sum is carried
        // along here.
        std::uint64_t downloaded = 0;
        std::vector<std::string> seen;
        for (auto c : row.chunks)
            seen.push_back(
                korvel::format_percent(korvel::download_percent(downloaded += c, row.total)));
        EXPECT_EQ(seen, row.percents);
    }
}

} // namespace
