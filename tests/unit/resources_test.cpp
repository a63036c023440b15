// What pages hold natively: owned by the calling web view, gone after close, after a new
// document and with the window; never reachable from another web view.
#include "resources.h"
#include "support/page_calls.h"
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <shell/tray.h>

namespace {

using shell::headless::invoke;
using testing_support::open_main_window;
using testing_support::value;

// Checks who may reach native objects that pages hold, first on a ResourceTable directly and then
// through page commands sent to a headless app. In the page tests, a create command answers with a
// rid, and later commands show whether that rid still resolves for a given web view label. The
// tray tests also look at the recorder's trays, because a command's answer alone does not show
// which icons still exist.
TEST(ResourceTable, OwnerAndKindBothGuardAnId) {
    shell::detail::ResourceTable table;
    // The test keeps its own shared_ptr so that the use count at the end can show whether the
    // table still holds a reference.
    auto object = std::make_shared<int>(7);
    auto a = table.add("main", object, "image");
    auto b = table.add("main", std::make_shared<int>(8), "menu");
    auto other = table.add("other", std::make_shared<int>(9), "image");
    EXPECT_NE(a, b);
    // Beyond 2^53 neighbouring integers share one double: 2^53 + 1 reads back as 2^53, so a page
    // could send back another object's id.
    EXPECT_LT(a, std::uint64_t{1} << 53); // exact as a JavaScript number
    EXPECT_EQ(table.get("main", a, "image"), object);
    EXPECT_EQ(table.get("main", a, "menu"), nullptr);
    EXPECT_EQ(table.get("other", a, "image"), nullptr);
    // A refused close must also leave the entry in place, which the next lookup by the real owner
    // confirms.
    EXPECT_FALSE(table.close("other", a));
    EXPECT_EQ(table.get("main", a, "image"), object);

    table.forget_webview("main");
    EXPECT_EQ(table.get("main", a, "image"), nullptr);
    EXPECT_EQ(table.get("main", b, "menu"), nullptr);
    EXPECT_NE(table.get("other", other, "image"), nullptr);
    EXPECT_EQ(object.use_count(), 1); // the table let it go
}

// One pixel needs 1 * 1 * 4 = 4 bytes of RGBA, hence the four zeros. The answer is the rid as
// JSON, ready to be passed on as an argument.
shell::Json make_image(shell::App& app, const std::string& window = "main") {
    auto a = invoke(app, "plugin:image|new", {{"rgba", {0, 0, 0, 0}}, {"width", 1}, {"height", 1}},
                    "https://desktop.korvel.example/", window);
    EXPECT_TRUE(a.ok) << a.json;
    return value(a);
}

TEST(PageResources, AnotherWebViewCannotReachOrCloseThem) {
    testing_support::run_client([](shell::App& app) {
        open_main_window(app);
        auto rid = make_image(app);
        // Uses the same rid and page URL as the owner and changes only the web view label, so a
        // refusal comes down to ownership.
        auto from_other = [&](const char* cmd) {
            return invoke(app, cmd, {{"rid", rid}}, "https://desktop.korvel.example/", "other");
        };
        auto peek = from_other("plugin:image|size");
        EXPECT_FALSE(peek.ok);
        EXPECT_EQ(value(peek), "resource id " + rid.dump() + " is invalid");
        EXPECT_FALSE(from_other("plugin:resources|close").ok);
        EXPECT_TRUE(invoke(app, "plugin:image|size", {{"rid", rid}}).ok);

        auto closed = invoke(app, "plugin:resources|close", {{"rid", rid}});
        EXPECT_TRUE(closed.ok);
        EXPECT_EQ(closed.json, "null");
        EXPECT_FALSE(invoke(app, "plugin:image|size", {{"rid", rid}}).ok);
        // Closing twice is an error, not a no-op, and its text is the one another web view gets
        // for a live id.
        auto again = invoke(app, "plugin:resources|close", {{"rid", rid}});
        EXPECT_FALSE(again.ok);
        EXPECT_EQ(value(again), "resource id " + rid.dump() + " is invalid");
    });
}

TEST(PageResources, ANewDocumentOrAClosedWindowReleasesThem) {
    testing_support::run_client([](shell::App& app) {
        auto window = open_main_window(app);
        auto& rec = shell::headless::recorder(app);
        auto rid = make_image(app);
        auto tray =
            invoke(app, "plugin:tray|new", {{"options", {{"tooltip", "page"}}}, {"handler", 3}});
        ASSERT_TRUE(tray.ok) << tray.json;
        EXPECT_EQ(rec.trays.size(), 1u);
        // Made before both events below, so that it has to survive the navigation and the close of
        // "main".
        auto other_rid = make_image(app, "other");

        ASSERT_TRUE(shell::main_window_navigate(
            window, *shell::parse_url("https://desktop.korvel.example/next")));
        EXPECT_FALSE(invoke(app, "plugin:image|size", {{"rid", rid}}).ok);
        EXPECT_TRUE(rec.trays.empty()); // the page's tray icon went with its document
        // An unknown tray id answers null, whereas an unknown rid is an error.
        auto by_id = invoke(app, "plugin:tray|get_by_id", {{"id", value(tray)["id"]}});
        EXPECT_EQ(by_id.json, "null");

        // The close needs an image of its own: the first one went with the navigation and would
        // fail here whatever the close did.
        auto later = make_image(app);
        shell::headless::fire_window_event(
            app, "main", {shell::WindowEventKind::close_requested, false, nullptr});
        EXPECT_FALSE(invoke(app, "plugin:image|size", {{"rid", later}}).ok);
        // Another web view's objects stay.
        EXPECT_TRUE(invoke(app, "plugin:image|size", {{"rid", other_rid}},
                           "https://desktop.korvel.example/", "other")
                        .ok);
    });
}

TEST(PageTrays, ThePageReachesOnlyItsOwnTrays) {
    testing_support::run_client([](shell::App& app) {
        open_main_window(app);
        // Built by the application and not by a page command, so the recorder lists this icon but
        // the page must not find it.
        auto builder = shell::new_tray_builder("main");
        ASSERT_TRUE(shell::build_tray_icon(app, builder));
        auto& rec = shell::headless::recorder(app);

        EXPECT_EQ(invoke(app, "plugin:tray|get_by_id", {{"id", "main"}}).json, "null");
        // Removing an id the page does not own still answers ok, so only the recorder can show
        // that the icon stayed.
        EXPECT_TRUE(invoke(app, "plugin:tray|remove_by_id", {{"id", "main"}}).ok);
        EXPECT_TRUE(rec.trays.contains("main"));
        // A page naming its own tray "main" gets a separate icon.
        auto own = invoke(app, "plugin:tray|new", {{"options", {{"id", "main"}}}, {"handler", 1}});
        ASSERT_TRUE(own.ok) << own.json;
        EXPECT_EQ(rec.trays.size(), 2u);
        auto rid = value(own)["rid"];
        EXPECT_EQ(value(invoke(app, "plugin:tray|get_by_id", {{"id", "main"}})), rid);
        // Ids are unique among the page's own trays, although the same id was free to use beside
        // the application's icon.
        auto twice =
            invoke(app, "plugin:tray|new", {{"options", {{"id", "main"}}}, {"handler", 1}});
        EXPECT_FALSE(twice.ok);
        EXPECT_EQ(value(twice), "a tray icon with id main already exists");
        EXPECT_EQ(invoke(app, "plugin:tray|get_by_id", {{"id", "main"}},
                         "https://desktop.korvel.example/", "other")
                      .json,
                  "null");

        // The id now resolves to the page's own tray, so the count drops from 2 to 1 and the
        // "main" that remains is the application's.
        EXPECT_TRUE(invoke(app, "plugin:tray|remove_by_id", {{"id", "main"}}).ok);
        EXPECT_EQ(rec.trays.size(), 1u);
        EXPECT_TRUE(rec.trays.contains("main"));
        // Removal by id also ends the rid that the tray was created with.
        EXPECT_FALSE(invoke(app, "plugin:tray|set_tooltip", {{"rid", rid}, {"tooltip", "x"}}).ok);
    });
}

} // namespace
