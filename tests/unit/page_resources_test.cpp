// What pages hold natively: owned by the calling web view, gone after close, after a new
// document and with the window; never reachable from another web view.
#include "support/page_calls.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <shell/tray.h>

namespace {

using shell::headless::invoke;
using testing_support::invoke_from_webview;
using testing_support::open_main_window;
using testing_support::value;

// Makes a 1x1 image, whose four numbers are its single RGBA pixel, and returns its resource id as
// JSON. The web view label decides who owns it. A failure is recorded but does not stop the test,
// and the error text is then returned in place of an id.
shell::Json make_image(shell::App& app, const std::string& webview = "main") {
    auto a = invoke_from_webview(app, webview, "plugin:image|new",
                                 {{"rgba", {0, 0, 0, 0}}, {"width", 1}, {"height", 1}});
    EXPECT_TRUE(a.ok) << a.json;
    return value(a);
}

using PageResources = testing_support::ClientTest;
using PageTrays = testing_support::ClientTest;

TEST_F(PageResources, AnotherWebViewCannotReachOrCloseThem) {
    testing_support::run_client([](shell::App& app) {
        open_main_window(app);
        auto rid = make_image(app);
        // Presents the main web view's id unchanged from web view "other", so ownership is the
        // only difference from a valid call.
        auto from_other = [&](const char* cmd) {
            return invoke_from_webview(app, "other", cmd, {{"rid", rid}});
        };
        auto peek = from_other("plugin:image|size");
        EXPECT_FALSE(peek.ok);
        EXPECT_EQ(value(peek), "resource id " + rid.dump() + " is invalid");
        // Closing and reading give the same text, so another web view cannot tell a foreign id
        // from one that does not exist.
        EXPECT_EQ(value(from_other("plugin:resources|close")), value(peek));
        // Shows that the refused close above had no effect on the image.
        EXPECT_TRUE(invoke(app, "plugin:image|size", {{"rid", rid}}).ok);
        // An id of one kind is never read as another.
        EXPECT_FALSE(invoke(app, "plugin:tray|set_title", {{"rid", rid}, {"title", "x"}}).ok);
        EXPECT_FALSE(invoke(app, "plugin:menu|items", {{"rid", rid}, {"kind", "Menu"}}).ok);

        auto closed = invoke(app, "plugin:resources|close", {{"rid", rid}});
        EXPECT_TRUE(closed.ok);
        EXPECT_EQ(closed.json, "null");
        EXPECT_FALSE(invoke(app, "plugin:image|size", {{"rid", rid}}).ok);
        // A closed id stays invalid, and closing it twice is an error rather than a silent
        // success.
        auto again = invoke(app, "plugin:resources|close", {{"rid", rid}});
        EXPECT_FALSE(again.ok);
        EXPECT_EQ(value(again), "resource id " + rid.dump() + " is invalid");
    });
}

TEST_F(PageResources, ANewDocumentOrAClosedWindowReleasesThem) {
    testing_support::run_client([](shell::App& app) {
        auto window = open_main_window(app);
        auto& rec = shell::headless::recorder(app);
        auto rid = make_image(app);
        auto tray =
            invoke(app, "plugin:tray|new", {{"options", {{"tooltip", "page"}}}, {"handler", 3}});
        ASSERT_TRUE(tray.ok) << tray.json;
        // Taken once the page's icon exists, so it counts the client's own icons as well. After
        // the navigation exactly one must be missing.
        const auto trays_with_page = rec.trays.size();
        // Created before the navigation and checked at the very end, so it has to outlive both the
        // new document and the closed window.
        auto other_rid = make_image(app, "other");

        // The new address is on the same host: a new document is enough to release what the old
        // one held, even without a change of origin.
        ASSERT_TRUE(shell::main_window_navigate(
            window, *shell::parse_url("https://desktop.korvel.example/next")));
        EXPECT_FALSE(invoke(app, "plugin:image|size", {{"rid", rid}}).ok);
        EXPECT_EQ(rec.trays.size(), trays_with_page - 1); // the page's icon went with its document
        // The page gave no id in its options, so the lookup uses the one reported in the answer to
        // new.
        auto by_id = invoke(app, "plugin:tray|get_by_id", {{"id", value(tray)["id"]}});
        EXPECT_EQ(by_id.json, "null");

        auto later = make_image(app);
        ASSERT_TRUE(shell::main_window_op(window, shell::WindowOp::close));
        // The image is asked for only after the window reports itself destroyed, since the release
        // is tied to the window's end and not to the close request.
        shell::headless::pump_until(app, [&] { return shell::headless::window(app).destroyed; });
        EXPECT_FALSE(invoke(app, "plugin:image|size", {{"rid", later}}).ok);
        // Another web view's objects stay.
        EXPECT_TRUE(
            invoke_from_webview(app, "other", "plugin:image|size", {{"rid", other_rid}}).ok);
    });
}

TEST_F(PageTrays, ThePageReachesOnlyItsOwnTrays) {
    testing_support::run_client([](shell::App& app) {
        open_main_window(app);
        ASSERT_TRUE(shell::tray_exists(app, "main")); // the client's own
        auto& rec = shell::headless::recorder(app);
        const auto client_trays = rec.trays.size();

        EXPECT_EQ(invoke(app, "plugin:tray|get_by_id", {{"id", "main"}}).json, "null");
        // Removing an id the page does not own answers ok and does nothing, so the recorder has to
        // be checked to see that the client's icon is still there.
        EXPECT_TRUE(invoke(app, "plugin:tray|remove_by_id", {{"id", "main"}}).ok);
        EXPECT_TRUE(rec.trays.contains("main"));
        // A page naming its own tray "main" gets a separate icon.
        auto own = invoke(app, "plugin:tray|new", {{"options", {{"id", "main"}}}, {"handler", 1}});
        ASSERT_TRUE(own.ok) << own.json;
        EXPECT_EQ(rec.trays.size(), client_trays + 1);
        // new answers an object with the id and the rid, while get_by_id answers the bare rid,
        // which is why the next line compares it directly.
        auto rid = value(own)["rid"];
        EXPECT_EQ(value(invoke(app, "plugin:tray|get_by_id", {{"id", "main"}})), rid);
        auto twice =
            invoke(app, "plugin:tray|new", {{"options", {{"id", "main"}}}, {"handler", 1}});
        EXPECT_FALSE(twice.ok);
        EXPECT_EQ(value(twice), "a tray icon with id main already exists");
        EXPECT_EQ(invoke_from_webview(app, "other", "plugin:tray|get_by_id", {{"id", "main"}}).json,
                  "null");

        // The same call that did nothing earlier now removes an icon, because the page owns a
        // "main" of its own. The count falls back to the client's icons alone.
        EXPECT_TRUE(invoke(app, "plugin:tray|remove_by_id", {{"id", "main"}}).ok);
        EXPECT_EQ(rec.trays.size(), client_trays);
        EXPECT_TRUE(rec.trays.contains("main"));
        // The rid ends with its icon, even though the icon was removed by id and not through its
        // rid.
        EXPECT_FALSE(invoke(app, "plugin:tray|set_tooltip", {{"rid", rid}, {"tooltip", "x"}}).ok);
    });
}

} // namespace
