// The notification-area icon: menu, ids, disabled items, tooltip, icon and the click rules.
#include "support.h"
#include "tray_win32.h"
#include "win32_backend.h"

#include <gtest/gtest.h>

namespace w = shell::win32;
using namespace win32_test;

namespace {

// Every test starts with a freshly created icon whose handlers append to chosen and clicks. The
// handlers capture this, so tray is declared last: members are destroyed in reverse order, and the
// icon goes before the vectors it writes to.
struct TrayFixture : ::testing::Test {
    std::vector<std::string> chosen;
    std::vector<shell::TrayIconEvent> clicks;
    std::unique_ptr<w::TrayIcon> tray;

    void SetUp() override {
        shell::detail::TraySpec spec;
        spec.tray.id = "main-tray";
        spec.tray.tooltip = "Korvel Chat";
        spec.tray.menu = {{"show", "Show", true},
                          {"version", "Version 1.6.0-korvel.5", false},
                          {"quit", "Quit", true}};
        spec.tray.icon = shell::WindowIcon{std::vector<std::uint8_t>(16 * 16 * 4, 200), 16, 16};
        spec.on_menu = [this](const std::string& id) { chosen.push_back(id); };
        spec.on_icon = [this](const shell::TrayIconEvent& e) { clicks.push_back(e); };
        auto made = w::TrayIcon::create(std::move(spec));
        // A failed assertion here makes gtest skip the test body, which is why the tests use tray
        // without checking it.
        ASSERT_TRUE(made) << made.error();
        tray = std::move(*made);
    }
};

// Position counts from zero. The zeroed buffer makes a failed lookup read as an empty string, and
// text beyond 63 characters is cut.
std::wstring item_text(HMENU menu, UINT position) {
    wchar_t buffer[64] = {};
    GetMenuStringW(menu, position, buffer, 64, MF_BYPOSITION);
    return buffer;
}

} // namespace

TEST_F(TrayFixture, MenuItemsMapToIdsAndDisabledItemsAreGrey) {
    HMENU menu = tray->menu();
    ASSERT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_EQ(item_text(menu, 1), L"Version 1.6.0-korvel.5");
    // GetMenuState gives -1, with all bits set, for a missing item, which would pass as grey; the
    // count asserted above rules that out.
    EXPECT_TRUE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(menu, 2, MF_BYPOSITION) & MF_GRAYED);
    // Command ids run one above the position: "quit" sits at position 2 and has id 3, the number
    // sent below.
    EXPECT_EQ(GetMenuItemID(menu, 2), 3u);

    // SendMessageW returns after the window procedure has run, so chosen can be read without
    // pumping messages.
    SendMessageW(tray->hwnd(), WM_COMMAND, 3, 0);
    SendMessageW(tray->hwnd(), WM_COMMAND, 9, 0); // no such item
    EXPECT_EQ(chosen, std::vector<std::string>{"quit"});
    EXPECT_TRUE(tray->set_tooltip(std::string(300, 'x'))) << "long tooltips are cut, not refused";
}

TEST_F(TrayFixture, ButtonReleasesReportClicksAndOpenTheMenu) {
    // The menu is modal; a timer inside its loop closes it again.
    SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
        // With no window the system picks the timer's id, so the callback stops the timer by the
        // id it is handed.
        KillTimer(nullptr, id);
        EndMenu();
    });
    SendMessageW(tray->hwnd(), WM_APP + 1, 1, WM_LBUTTONUP);
    // The first timer ends itself on its first tick, so the second release needs its own, set
    // beforehand because sending blocks while a menu is open.
    SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        EndMenu();
    });
    SendMessageW(tray->hwnd(), WM_APP + 1, 1, WM_RBUTTONUP);
    // A mere move must add no click: three messages, two entries.
    SendMessageW(tray->hwnd(), WM_APP + 1, 1, WM_MOUSEMOVE);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].button, shell::TrayIconEvent::Button::left);
    EXPECT_EQ(clicks[0].state, shell::TrayIconEvent::State::up);
    EXPECT_EQ(clicks[0].id, "main-tray");
    EXPECT_EQ(clicks[1].button, shell::TrayIconEvent::Button::right);
    EXPECT_TRUE(chosen.empty()) << "a closed menu chooses nothing";
}

TEST(TrayIconPixels, RgbaBecomesAnIconOfThatSize) {
    shell::WindowIcon icon{std::vector<std::uint8_t>(24 * 24 * 4, 0), 24, 24};
    for (std::size_t i = 0; i < icon.pixels.size(); i += 4) {
        icon.pixels[i] = 255; // red
        icon.pixels[i + 3] = 255;
    }
    w::IconHandle h(w::icon_from_rgba(icon));
    ASSERT_TRUE(h);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(h.get(), &info));
    // GetIconInfo makes copies of both bitmaps that the caller must delete; these handles do so at
    // the end of the test.
    w::BitmapHandle color(info.hbmColor), mask(info.hbmMask);
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 24);
    EXPECT_EQ(bm.bmHeight, 24);
    // A 24 by 24 icon needs 24 * 24 * 4 = 2304 bytes, so three bytes give an empty handle.
    EXPECT_FALSE(w::icon_from_rgba(shell::WindowIcon{{1, 2, 3}, 24, 24}));
}

// What a notification's text becomes in the balloon: the same characters, never cut inside one.
TEST(BalloonText, ShowsTheTextAsItStands) {
    const std::wstring markup = L"hi <a href=\"https://evil.example/\">x</a> &amp; <b>";
    EXPECT_EQ(w::balloon_text(markup, 256), markup);
    // The explicit length 3 keeps the embedded null, at which the string would otherwise end.
    EXPECT_EQ(w::balloon_text(std::wstring(L"a\0b", 3), 256), L"a\uFFFDb");
    EXPECT_EQ(w::balloon_text(std::wstring(255, L'x'), 256), std::wstring(255, L'x'));
    // The limit counts the terminator: 255 characters still fit 256, while 256 become 254 plus the
    // ellipsis, again 255.
    EXPECT_EQ(w::balloon_text(std::wstring(256, L'x'), 256), std::wstring(254, L'x') + L"\u2026");
    // U+1F600 as a surrogate pair across the cut: left out whole.
    auto emoji = std::wstring(253, L'x') + L"\U0001F600" + L"tail";
    // Keeping 254 units would end on the first half of the pair, so the cut moves back to 253.
    EXPECT_EQ(w::balloon_text(emoji, 256), std::wstring(253, L'x') + L"\u2026");
    EXPECT_EQ(w::balloon_text(L"title", 64), L"title");
}
