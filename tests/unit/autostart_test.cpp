// Start at login: the registry algorithm against an in-memory registry that can refuse writes
// under HKEY_LOCAL_MACHINE, and the XDG autostart file behind the two page commands.
#include "autostart/registry.h"
#include "autostart/xdg_autostart.h"
#include "support/page_probe.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <shell/autostart.h>

namespace {

using namespace shell::detail;
using Bytes = std::vector<std::uint8_t>;

// Keys by root and path, values by name. Writes (and creation) under a denied root fail with
// access denied, as for a user without administrator rights under HKEY_LOCAL_MACHINE.
struct MemoryRegistry {
    using Values = std::map<std::string, RegValue, std::less<>>;
    // A key exists as soon as it has an entry here, even with no values in it. The marker tests
    // depend on that difference between an empty key and a missing one.
    std::map<std::pair<RegRoot, std::string>, Values> keys;
    std::set<RegRoot> denied;
    Registry reg;

    // What a RegKey's handle points to. It holds no values, only where to look and with which
    // access, so each operation looks the key up in the map again.
    struct Open {
        RegRoot root;
        std::string path;
        RegAccess access;
    };

    // Fills in the callbacks the algorithm works through. They capture this, so a copied registry
    // would still act on the maps of the one it was copied from; the tests keep each one in place
    // as a local.
    MemoryRegistry() {
        auto open = [this](RegRoot root, std::string_view path, RegAccess access,
                           bool create) -> std::expected<RegKey, RegError> {
            // Checked before the key is looked up, so asking for write access to a missing key
            // under a denied root gives access_denied and not not_found. Reads pass even there.
            if (access != RegAccess::read && denied.contains(root))
                return std::unexpected(
                    RegError{RegError::Kind::access_denied, "Access is denied."});
            auto id = std::make_pair(root, std::string(path));
            if (!keys.contains(id)) {
                if (!create)
                    return std::unexpected(RegError{RegError::Kind::not_found, "not found"});
                // Indexing inserts an empty value map, which is what makes the key exist.
                keys[id];
            }
            return RegKey{std::make_shared<Open>(Open{root, std::string(path), access})};
        };
        reg.create_key = [open](RegRoot r, std::string_view p, RegAccess a) {
            return open(r, p, a, true);
        };
        reg.open_key = [open](RegRoot r, std::string_view p, RegAccess a) {
            return open(r, p, a, false);
        };
        reg.set_value = [this](const RegKey& k, std::string_view name,
                               const RegValue& v) -> std::expected<void, RegError> {
            auto& o = *std::static_pointer_cast<Open>(k.handle);
            // The access asked for at opening is enforced here too, so code that opens a key for
            // reading and then writes through it fails even under a root that is not denied.
            if (o.access == RegAccess::read)
                return std::unexpected(RegError{RegError::Kind::access_denied, "read only"});
            keys[{o.root, o.path}][std::string(name)] = v;
            return {};
        };
        reg.get_value = [this](const RegKey& k,
                               std::string_view name) -> std::expected<RegValue, RegError> {
            auto& o = *std::static_pointer_cast<Open>(k.handle);
            auto& values = keys[{o.root, o.path}];
            auto it = values.find(name);
            if (it == values.end())
                return std::unexpected(RegError{RegError::Kind::not_found, "not found"});
            return it->second;
        };
        reg.delete_value = [this](const RegKey& k,
                                  std::string_view name) -> std::expected<void, RegError> {
            auto& o = *std::static_pointer_cast<Open>(k.handle);
            if (o.access == RegAccess::read)
                return std::unexpected(RegError{RegError::Kind::access_denied, "read only"});
            // Erase returns the number of values removed; zero becomes not_found, which the
            // algorithm has to treat as success when there is nothing left to switch off.
            if (!keys[{o.root, o.path}].erase(std::string(name)))
                return std::unexpected(RegError{RegError::Kind::not_found, "not found"});
            return {};
        };
    }

    // Looks straight into the maps with find, so checking a value never creates its key. A missing
    // key and a missing value both give null. The pointer stays good until that value is removed.
    const RegValue* value(RegRoot root, std::string_view path) {
        auto k = keys.find({root, std::string(path)});
        if (k == keys.end()) return nullptr;
        auto v = k->second.find("Korvel Chat");
        return v == k->second.end() ? nullptr : &v->second;
    }
    // Goes round the callbacks and so round the denied roots too: a test can plant an entry under
    // HKEY_LOCAL_MACHINE that the simulated user could not have written.
    void set(RegRoot root, std::string_view path, RegValue v) {
        keys[{root, std::string(path)}]["Korvel Chat"] = std::move(v);
    }
    // Creates the key without a value. Enabling writes a marker only where this key already
    // exists, so tests that expect one call this, or set a marker, before enable().
    void make_approved_key(RegRoot root) { keys[{root, std::string(kStartupApprovedKey)}]; }

    std::expected<void, std::string> enable() {
        return registry_autostart_enable(reg, "Korvel Chat", run_value_text(kExe, {}));
    }
    std::expected<void, std::string> disable() {
        return registry_autostart_disable(reg, "Korvel Chat");
    }
    std::expected<bool, std::string> enabled() {
        return registry_autostart_is_enabled(reg, "Korvel Chat");
    }

    static constexpr std::string_view kExe = "C:\\Program Files\\Korvel Chat\\Korvel Chat.exe";
};

const auto HKLM = RegRoot::local_machine;
const auto HKCU = RegRoot::current_user;

// A call's parentheses keep the commas of the byte list inside one macro argument; a bare braced
// list would be split by EXPECT_EQ.
Bytes marker(std::initializer_list<std::uint8_t> bytes) {
    return Bytes(bytes);
}

// The program is followed by a space and then the joined arguments, so an empty list leaves a
// trailing space. The bytes are UTF-16, low byte first: U+1F600 less 0x10000 is 0xF600, whose
// upper ten bits 0x3D give D83D and lower ten 0x200 give DE00, stored as 3D D8 00 DE.
TEST(RegistryAutostart, TextsAndBytes) {
    EXPECT_EQ(run_value_text("C:\\a b\\k.exe", {}), "C:\\a b\\k.exe ");
    EXPECT_EQ(run_value_text("k.exe", {"--hidden", "-x"}), "k.exe --hidden -x");
    // "Zoë 😀": a two-byte sequence and a surrogate pair, then the NUL.
    EXPECT_EQ(reg_sz_bytes("Zo\xc3\xab \xf0\x9f\x98\x80"),
              (Bytes{'Z', 0, 'o', 0, 0xEB, 0, ' ', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
    EXPECT_TRUE(valid_reg_sz(reg_sz_bytes("Zo\xc3\xab \xf0\x9f\x98\x80")));
    EXPECT_FALSE(valid_reg_sz(Bytes{'a', 0, 'b'}));        // odd length
    EXPECT_FALSE(valid_reg_sz(Bytes{0x3D, 0xD8, 'a', 0})); // lone high surrogate
    EXPECT_FALSE(valid_reg_sz(Bytes{0x00, 0xDE}));         // lone low surrogate
}

// Access denied under HKEY_LOCAL_MACHINE is the error that sends enable() on to HKEY_CURRENT_USER,
// and the whole enable still counts as a success.
TEST(RegistryAutostart, UserWithoutRightsWritesUnderCurrentUser) {
    MemoryRegistry r;
    r.denied = {HKLM};
    ASSERT_TRUE(r.enable());
    EXPECT_EQ(r.value(HKLM, kRunKey), nullptr);
    ASSERT_NE(r.value(HKCU, kRunKey), nullptr);
    EXPECT_EQ(r.value(HKCU, kRunKey)->type, RegType::sz);
    EXPECT_EQ(r.value(HKCU, kRunKey)->data, reg_sz_bytes(std::string(MemoryRegistry::kExe) + " "));
    EXPECT_EQ(r.value(HKCU, kStartupApprovedKey), nullptr); // the marker key is never created
    // An expected compared with a plain bool is equal only when it holds that value, so an error
    // fails this check as well.
    EXPECT_EQ(r.enabled(), true);
}

TEST(RegistryAutostart, ElevatedWritesUnderLocalMachineWithMarker) {
    MemoryRegistry r;
    // Has to come before enable(): without the key no marker would be written, as the previous
    // test shows for the user's root.
    r.make_approved_key(HKLM);
    ASSERT_TRUE(r.enable());
    EXPECT_NE(r.value(HKLM, kRunKey), nullptr);
    EXPECT_EQ(r.value(HKCU, kRunKey), nullptr);
    ASSERT_NE(r.value(HKLM, kStartupApprovedKey), nullptr);
    EXPECT_EQ(r.value(HKLM, kStartupApprovedKey)->type, RegType::binary);
    EXPECT_EQ(r.value(HKLM, kStartupApprovedKey)->data,
              marker({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// An entry is switched off when its marker has at least eight bytes and one of the last eight is
// not zero; the leading byte does not decide. In a twelve-byte marker, bytes 4 to 11 count: a
// final 1 switches it off, while FF in bytes 1 to 3 does not. Seven bytes or none leave it on.
TEST(RegistryAutostart, MarkerRules) {
    struct Case {
        Bytes marker;
        bool enabled;
    };
    const Case cases[] = {
        {marker({3, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x02, 0x03, 0x04}), false},
        {marker({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), false},
        {marker({3, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}), true}, // only the last 8 count
        {marker({3, 1, 1, 1, 1, 1, 1}), true},                         // shorter than 8
        {marker({1, 1, 1, 1, 1, 1, 1, 1}), false},                     // exactly 8
        {marker({}), true},
    };
    for (const auto& c : cases) {
        MemoryRegistry r;
        // Denying the machine root still lets reads through, so the state must be readable without
        // administrator rights.
        r.denied = {HKLM};
        // An expandable string is accepted just as a plain one is.
        r.set(HKCU, kRunKey, {RegType::expand_sz, reg_sz_bytes("x ")});
        r.set(HKCU, kStartupApprovedKey, {RegType::binary, c.marker});
        EXPECT_EQ(r.enabled(), c.enabled) << c.marker.size();
    }
    // A switched-off marker under HKEY_LOCAL_MACHINE counts for an entry under the user too.
    MemoryRegistry r;
    // Nothing is denied here, and the two halves lie under different roots: the entry under the
    // user, the marker under the machine. Byte 4 of the marker is 1, which falls in the last
    // eight.
    r.set(HKCU, kRunKey, {RegType::sz, reg_sz_bytes("x ")});
    r.set(HKLM, kStartupApprovedKey,
          {RegType::binary, marker({3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})});
    EXPECT_EQ(r.enabled(), false);
}

// The old marker has nines in bytes 4 to 7 and so reads as off. Replacing the run value alone
// would leave the program switched off; enable() must also write a marker whose last eight bytes
// are zero.
TEST(RegistryAutostart, EnableRewritesASwitchedOffMarker) {
    MemoryRegistry r;
    r.denied = {HKLM};
    r.set(HKCU, kRunKey, {RegType::sz, reg_sz_bytes("old ")});
    r.set(HKCU, kStartupApprovedKey,
          {RegType::binary, marker({3, 0, 0, 0, 9, 9, 9, 9, 0, 0, 0, 0})});
    EXPECT_EQ(r.enabled(), false);
    ASSERT_TRUE(r.enable());
    EXPECT_EQ(r.value(HKCU, kStartupApprovedKey)->data,
              marker({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.enabled(), true);
}

TEST(RegistryAutostart, DisableKeepsMarkerAndCannotTouchLocalMachineWithoutRights) {
    MemoryRegistry r;
    r.denied = {HKLM};
    // Gives enable() a place for its marker, so that the check after disable() can tell a kept
    // marker from one that was never written.
    r.make_approved_key(HKCU);
    ASSERT_TRUE(r.enable());
    ASSERT_TRUE(r.disable());
    EXPECT_EQ(r.value(HKCU, kRunKey), nullptr);
    EXPECT_NE(r.value(HKCU, kStartupApprovedKey), nullptr);
    // The marker that remains says on, but without a run value there is nothing to start.
    EXPECT_EQ(r.enabled(), false);
    EXPECT_TRUE(r.disable()); // nothing left: still success

    // An elevated run's entry stays when a user without rights switches off.
    r.set(HKLM, kRunKey, {RegType::sz, reg_sz_bytes("x ")});
    r.set(HKCU, kRunKey, {RegType::sz, reg_sz_bytes("x ")});
    ASSERT_TRUE(r.disable());
    EXPECT_EQ(r.value(HKCU, kRunKey), nullptr);
    EXPECT_NE(r.value(HKLM, kRunKey), nullptr);
    // The disable reported success although the machine's entry was out of its reach, so a caller
    // has to ask for the state again to learn that the program still starts.
    EXPECT_EQ(r.enabled(), true);

    // With rights both go.
    r.denied.clear();
    r.set(HKCU, kRunKey, {RegType::sz, reg_sz_bytes("x ")});
    ASSERT_TRUE(r.disable());
    EXPECT_EQ(r.value(HKLM, kRunKey), nullptr);
    EXPECT_EQ(r.value(HKCU, kRunKey), nullptr);
}

// An empty registry is a plain false, but a value that is present and cannot be read as a string
// is an error. The first case has good text under the wrong type; the last has the right type but
// bytes forming DC00, a low surrogate with no high one before it.
TEST(RegistryAutostart, BadValuesAndOtherFailuresAreErrors) {
    MemoryRegistry r;
    EXPECT_EQ(r.enabled(), false);
    r.set(HKLM, kRunKey, {RegType::binary, reg_sz_bytes("x ")});
    EXPECT_FALSE(r.enabled().has_value());
    r.set(HKLM, kRunKey, {RegType::other, {}});
    EXPECT_FALSE(r.enabled().has_value());
    r.set(HKLM, kRunKey, {RegType::sz, Bytes{0x00, 0xDC, 0, 0}});
    EXPECT_FALSE(r.enabled().has_value());

    // A failure other than access denied ends the enable; nothing falls back to the user.
    MemoryRegistry broken;
    // Replaces the callback for both roots, so a fallback to the user would also fail; the empty
    // map afterwards shows that nothing was written by another way.
    broken.reg.create_key = [](RegRoot, std::string_view,
                               RegAccess) -> std::expected<RegKey, RegError> {
        return std::unexpected(RegError{RegError::Kind::other, "The device is not ready."});
    };
    EXPECT_EQ(broken.enable().error(), "The device is not ready.");
    EXPECT_TRUE(broken.keys.empty());
}

TEST(XdgAutostart, ExecQuoting) {
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/korvel/korvel-chat", "/opt/korvel/korvel-chat"},
        {"/home/a b/Korvel Chat", "\"/home/a b/Korvel Chat\""},
        // Inside quotes " ` $ \ get a backslash; then every backslash is doubled as a string
        // value, and % is doubled as it would start a field code.
        {"/srv/$x/100%/a\\b", "\"/srv/\\\\$x/100%%/a\\\\\\\\b\""},
        {"/srv/it's", "\"/srv/it's\""},
    };
    for (const auto& [path, exec] : cases)
        EXPECT_EQ(desktop_exec_value(path, {}), exec) << path;
    // Each argument is quoted by itself, so the space that joins two arguments stays outside the
    // quotes.
    EXPECT_EQ(desktop_exec_value("/k", {"--hidden", "a b"}), "/k --hidden \"a b\"");
}

// An entry is on unless its [Desktop Entry] group says Hidden=true or
// X-GNOME-Autostart-enabled=false. Spaces around the equals sign and CRLF line ends are accepted,
// and commented lines and keys of other groups do not count.
TEST(XdgAutostart, EnabledRule) {
    const std::pair<std::string, bool> cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=/k\n", true},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\r\nX-GNOME-Autostart-enabled=false\r\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Entry]\n# Hidden=true\n", true},
        {"[Desktop Entry]\nExec=/k\n[Desktop Action x]\nHidden=true\n", true},
    };
    for (const auto& [text, on] : cases)
        EXPECT_EQ(desktop_entry_enabled(text), on) << text;
}

TEST(XdgAutostart, PageCommandsActOnTheFile) {
    testing_support::TestHome home;
    const auto file = home.config() / "autostart" / "Korvel Chat.desktop";
    // Runs as if from that AppImage: the running program lies inside APPDIR.
    home.env.set("APPIMAGE", "/home/u/Apps/Korvel Chat.AppImage");
    home.env.set("APPDIR", std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
    testing_support::run_client([&](shell::App& app) {
        using testing_support::call_command;
        // No file exists yet, which reads as off. The json field is the raw answer text, hence the
        // quoted false.
        EXPECT_EQ(call_command(app, "get_autostart").json, "false");
        EXPECT_EQ(call_command(app, "set_autostart", shell::Json{{"value", true}}).json, "true");
        EXPECT_EQ(testing_support::read_file(file),
                  "[Desktop Entry]\nType=Application\nName=Korvel Chat\n"
                  "Exec=\"/home/u/Apps/Korvel Chat.AppImage\"\n"
                  "X-GNOME-Autostart-enabled=true\n");
        EXPECT_EQ(call_command(app, "get_autostart").json, "true");

        // An entry hidden by hand must be rewritten by the next switch-on, not merely found
        // present.
        testing_support::write_file(file, "[Desktop Entry]\nExec=/k\nHidden=true\n");
        EXPECT_EQ(call_command(app, "get_autostart").json, "false");
        EXPECT_EQ(call_command(app, "set_autostart", shell::Json{{"value", true}}).json, "true");

        // Switching off keeps the file and marks it hidden. Removing it would let an entry in a
        // system folder count again, which the next test relies on.
        EXPECT_EQ(call_command(app, "set_autostart", shell::Json{{"value", false}}).json, "false");
        EXPECT_EQ(testing_support::read_file(file),
                  "[Desktop Entry]\nType=Application\nName=Korvel Chat\n"
                  "Exec=\"/home/u/Apps/Korvel Chat.AppImage\"\nHidden=true\n");
        EXPECT_EQ(call_command(app, "set_autostart", shell::Json{{"value", false}}).json, "false");
    });
}

// The system entry plays the machine-wide registration; the user's entry overrides it.
TEST(XdgAutostart, SystemEntryCountsUntilTheUserSwitchesItOff) {
    testing_support::TestHome home;
    const auto first = home.dir.path / "xdg-a", second = home.dir.path / "xdg-b";
    // Folders come in order of importance. The relative one must be skipped without ending the
    // search, so it stands before the folder that holds the entry.
    home.env.set("XDG_CONFIG_DIRS", first.string() + ":relative/ignored:" + second.string());
    const auto system = second / "autostart" / "Korvel Chat.desktop";
    const std::string system_text = "[Desktop Entry]\nType=Application\nExec=/usr/bin/korvel\n";
    testing_support::write_file(system, system_text);
    const auto user = home.config() / "autostart" / "Korvel Chat.desktop";
    testing_support::run_client([&](shell::App& app) {
        using testing_support::call_command;
        EXPECT_EQ(call_command(app, "get_autostart").json, "true");
        EXPECT_EQ(shell::headless::invoke(app, "plugin:autostart|is_enabled").json, "true");

        EXPECT_EQ(call_command(app, "set_autostart", shell::Json{{"value", false}}).json, "false");
        EXPECT_TRUE(testing_support::read_file(user).ends_with("\nHidden=true\n"));
        EXPECT_EQ(testing_support::read_file(system), system_text); // never touched
        EXPECT_EQ(call_command(app, "get_autostart").json, "false");

        EXPECT_EQ(call_command(app, "set_autostart", shell::Json{{"value", true}}).json, "true");
        EXPECT_TRUE(desktop_entry_enabled(testing_support::read_file(user)));

        // A more important system folder's entry hides the later one.
        std::filesystem::remove(user);
        testing_support::write_file(first / "autostart" / "Korvel Chat.desktop",
                                    "[Desktop Entry]\nHidden=true\n");
        EXPECT_EQ(call_command(app, "get_autostart").json, "false");
    });
}

TEST(XdgAutostart, AFolderWhereTheEntryShouldBeIsAnError) {
    testing_support::TestHome home;
    const auto user = home.config() / "autostart" / "Korvel Chat.desktop";
    // No XDG_CONFIG_DIRS is set here: the test relies on TestHome already naming this system
    // folder.
    const auto system = home.dir.path / "system" / "autostart" / "Korvel Chat.desktop";
    for (const auto& folder : {user, system}) {
        std::filesystem::create_directories(folder);
        testing_support::run_client([&](shell::App& app) {
            using testing_support::call_command;
            auto got = call_command(app, "get_autostart");
            EXPECT_FALSE(got.ok) << folder << " " << got.json;
            EXPECT_EQ(testing_support::answer_text(got),
                      folder.string() + " is not a regular file");
            // Setting the state writes the user's entry, so the folder blocks both directions only
            // when it stands in that place.
            if (folder == user) {
                EXPECT_FALSE(call_command(app, "set_autostart", shell::Json{{"value", true}}).ok);
                EXPECT_FALSE(call_command(app, "set_autostart", shell::Json{{"value", false}}).ok);
            }
        });
        // Cleared before the next pass, so the system folder is tested with no user entry in front
        // of it.
        std::filesystem::remove_all(folder);
    }
}

// An APPIMAGE inherited from a parent names another program: the entry starts this one.
TEST(XdgAutostart, RunningProgramWithoutAppImage) {
    testing_support::TestHome home;
    home.env.set("APPIMAGE", "/home/u/Apps/Other.AppImage");
    home.env.set("APPDIR", std::nullopt);
    testing_support::run_client([&](shell::App& app) {
        ASSERT_TRUE(shell::autostart_enable(app));
        auto text = testing_support::read_file(home.config() / "autostart" / "Korvel Chat.desktop");
        auto self = std::filesystem::read_symlink("/proc/self/exe").string();
        // The newlines on both sides make the whole line match, and the path goes through the same
        // quoting, since the build folder may contain spaces.
        EXPECT_NE(text.find("\nExec=" + desktop_exec_value(self, {}) + "\n"), std::string::npos)
            << text;
    });
}

} // namespace
