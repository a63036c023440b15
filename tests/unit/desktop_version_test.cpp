#include "updater/desktop_version.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using korvel::DesktopVersion;
using korvel::is_newer_version;
using korvel::parse_desktop_version;

struct Reading {
    std::string text;
    std::optional<DesktopVersion> expected;
};

TEST(DesktopVersion, ReadsTheWorkedTexts) {
    const Reading rows[] = {
        {"1.6.0-korvel.5", DesktopVersion{1, 6, 0, 5}},
        {" 1.6.1\t", DesktopVersion{1, 6, 1, 0}},
        {"1.6.1-korvel.", DesktopVersion{1, 6, 1, 0}},
        {"1.6.1-korvel.x", DesktopVersion{1, 6, 1, 0}},
        {"1.6.1-korvel.+7", DesktopVersion{1, 6, 1, 7}},
        {"1.6.1-korvel.18446744073709551615", DesktopVersion{1, 6, 1, 18446744073709551615u}},
        {"1.6.1-korvel.18446744073709551616", DesktopVersion{1, 6, 1, 0}},
        {"1.6.1-korvel.2-korvel.3", DesktopVersion{1, 6, 1, 0}},
        {"1.6.1.9", DesktopVersion{1, 6, 1, 0}},
        {"1.6.1.x", DesktopVersion{1, 6, 1, 0}},
        {"01.006.0", DesktopVersion{1, 6, 0, 0}},
        {"+1.6.0", DesktopVersion{1, 6, 0, 0}},
        {"1.6", std::nullopt},
        {"1.6.", std::nullopt},
        {"1..0", std::nullopt},
        {"v1.6.0", std::nullopt},
        {"1.6.1-rc.1", std::nullopt},
        {"1.6.0 -korvel.5", std::nullopt},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
        // The number rule: one plus at most, ASCII digits only, 64 bits.
        {"++1.6.0", std::nullopt},
        {"-1.6.0", std::nullopt},
        {"+.6.0", std::nullopt},
        {"1.6.1 0", std::nullopt},
        {"\xd9\xa1.6.0", std::nullopt}, // ARABIC-INDIC DIGIT ONE
        {"18446744073709551616.0.0", std::nullopt},
        // Unicode White_Space at the ends: NEL, NBSP, U+1680, U+2000, U+200A, U+2028, U+2029,
        // U+202F, U+205F, U+3000; U+200B (zero width space) is not White_Space.
        {"\xc2\x85\xc2\xa0"
         "1.6.0-korvel.5\xe1\x9a\x80\xe2\x80\x80",
         DesktopVersion{1, 6, 0, 5}},
        {"\xe2\x80\x8a\xe2\x80\xa8\xe2\x80\xa9"
         "1.6.0\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80",
         DesktopVersion{1, 6, 0, 0}},
        {"\xe2\x80\x8b"
         "1.6.0",
         std::nullopt},
        {"1.6.0\xe2\x80\x8b", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_desktop_version(row.text), row.expected);
    }
}

struct Order {
    std::string candidate;
    std::string reference;
    bool newer;
};

TEST(DesktopVersion, OrdersTheWorkedPairs) {
    const Order rows[] = {
        {"1.6.1-korvel.1", "1.6.0-korvel.5", true},
        {"1.6.0-korvel.6", "1.6.0-korvel.5", true},
        {"1.6.0-korvel.10", "1.6.0-korvel.9", true},
        {"1.6.0-korvel.5", "1.6.0-korvel.5", false},
        {"1.6.0", "1.6.0-korvel.5", false},
        {"1.6.1.7", "1.6.1", false},
        {"1.6.1-rc.1", "1.6.0-korvel.5", true},
        {"1.6.0-korvel.5", "not a version", true},
        {"not a version", "  not a version\t", false},
        // The rows of the comparison with the updater's precedence that it is asked about.
        {"1.6.1", "1.6.1-korvel.3", false},
        // Numbers, not text; white space never matters at the ends.
        {"1.10.0", "1.9.0", true},
        {"1.9.0", "1.10.0", false},
        {" 1.6.0-korvel.6 ", "1.6.0-korvel.5\t", true},
        {"1.6.1", "1.6.1.9", false},
        {"1.6.1.9", "1.6.1", false},
        // Two different unparseable texts are each newer than the other.
        {"abc", "abd", true},
        {"abd", "abc", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.candidate + " vs " + row.reference);
        EXPECT_EQ(is_newer_version(row.candidate, row.reference), row.newer);
    }
}

} // namespace
