/*
 * Checks how an update package is recognised, written out as an installer and turned into a launch
 * command. The first tests run tables of input and expected output through functions that touch no
 * files: package kinds, names, NSIS and MSI escaping, and launch error texts. The InstallerFiles
 * tests work on disk, each in a new temporary folder, where write_installer gets the package bytes
 * and the test inspects the returned path, the contents and the permissions. Zip packages come
 * from make_zip, whose entries let a test override single header fields and so spoil an archive in
 * a chosen way.
 */
#include "posix/installer_files.h"
#include "updater_plugin/installer.h"
#include "updater_plugin/installer_zip.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace shell::updater;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A plain literal converts only up to its first zero byte; data with zeros inside has to come as a
// std::string with an explicit length.
Bytes bytes_of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Installer, PackageKindFromFirstBytes) {
    struct Case {
        std::string bytes;
        int kind; // -1: invalid
    };
    // Two bytes are enough for an executable, but an MSI needs its whole eight-byte signature: the
    // row with seven is refused. A zip may begin with a local header (3, 4), the end record of an
    // empty archive (5, 6) or the spanning signature (7, 8), or with PK00 if a complete local
    // header signature follows. A central directory header (1, 2) does not count as a start.
    const Case cases[] = {
        {"", -1},
        {"M", -1},
        {"MZ", static_cast<int>(PackageKind::nsis)},
        {"MZ\x90\x00", static_cast<int>(PackageKind::nsis)},
        {std::string("PK\x03\x04", 4), static_cast<int>(PackageKind::zip)},
        {std::string("PK\x05\x06", 4), static_cast<int>(PackageKind::zip)},
        {std::string("PK\x07\x08rest", 8), static_cast<int>(PackageKind::zip)},
        {std::string("PK00PK\x03\x04", 8), static_cast<int>(PackageKind::zip)},
        {std::string("PK00PK\x03", 7), -1},
        {std::string("PK\x01\x02", 4), -1},
        {"PK", -1},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", static_cast<int>(PackageKind::msi)},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A", -1},
        {"\x7F"
         "ELF",
         -1},
    };
    for (const auto& c : cases) {
        auto kind = package_kind(bytes_of(c.bytes));
        if (c.kind < 0) {
            ASSERT_FALSE(kind) << testing::PrintToString(c.bytes);
            EXPECT_EQ(kind.error(), "invalid updater binary format");
        } else {
            ASSERT_TRUE(kind) << testing::PrintToString(c.bytes);
            EXPECT_EQ(static_cast<int>(*kind), c.kind) << testing::PrintToString(c.bytes);
        }
    }
}

TEST(Installer, FolderAndFileNames) {
    // The prefix ends in a dash because create_updater_folder adds a unique ending of six
    // characters to it.
    EXPECT_EQ(updater_folder_prefix("Korvel Chat", "1.6.1-korvel.1"),
              "Korvel Chat-1.6.1-korvel.1-updater-");
    EXPECT_EQ(installer_file_name("Korvel Chat", "1.6.1", InstallerKind::nsis),
              "Korvel Chat-1.6.1-installer.exe");
    EXPECT_EQ(installer_file_name("Korvel Chat", "1.6.1", InstallerKind::msi),
              "Korvel Chat-1.6.1-installer.msi");
}

TEST(Installer, NsisArgumentEscaping) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"plain", "plain"},
        {"--minimized", "--minimized"},
        {"a b", R"("a b")"},
        {"a\tb", "\"a\tb\""},
        {"--url=https://x/y", R"("--url=https://x/y")"},
        {R"(say"hi")", R"(say\"hi\")"},
        {R"(a\"b)", R"(a\\\"b)"},
        {R"(a\\"b)", R"(a\\\\\"b)"},
        {R"(C:\dir\)", R"(C:\dir\)"},
        {R"(C:\my dir\)", R"("C:\my dir\\")"},
        {R"(C:\my dir\\)", R"("C:\my dir\\\\")"},
        {R"(a\b c)", R"("a\b c")"},
        {R"(x "q" \)", R"("x \"q\" \\")"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(escape_nsis_argument(in), out) << in;
}

TEST(Installer, NsisArgumentsPerMode) {
    // The first element is the program's own path and is left out of the result; the others follow
    // /ARGS, escaped one by one.
    const std::vector<std::string> client = {"/opt/korvel/korvel-chat", "--minimized", "a b"};
    using V = std::vector<std::string>;
    EXPECT_EQ(nsis_arguments(InstallMode::passive, client),
              (V{"/P", "/UPDATE", "/R", "/ARGS", "--minimized", "\"a b\""}));
    EXPECT_EQ(nsis_arguments(InstallMode::quiet, client),
              (V{"/S", "/UPDATE", "/R", "/ARGS", "--minimized", "\"a b\""}));
    // This mode has no interface switch of its own and also goes without /R, which the other two
    // modes pass.
    EXPECT_EQ(nsis_arguments(InstallMode::basic_ui, client),
              (V{"/UPDATE", "/ARGS", "--minimized", "\"a b\""}));
    // /ARGS stays at the end even if no client arguments follow it.
    EXPECT_EQ(nsis_arguments(InstallMode::passive, std::vector<std::string>{"exe"}),
              (V{"/P", "/UPDATE", "/R", "/ARGS"}));
    EXPECT_EQ(join_arguments(V{"/P", "/UPDATE", "/R"}), "/P /UPDATE /R");
}

TEST(Installer, MsiLaunchArgumentEscaping) {
    // The result ends up inside LAUNCHAPPARGS="...", so a surrounding quote is written as two and
    // a quote within the text as four. For an argument that starts with a dash and has an equals
    // sign, only the part after the first equals sign is quoted: -k=a=b c becomes -k=""a=b c"".
    // Without the dash, or without the sign, the whole argument is quoted. A quoted value gets
    // both, 2 + 4 = 6 quotes on each side of v.
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("""")"},
        {"plain", "plain"},
        {"-key=value", "-key=value"},
        {"a b", R"(""a b"")"},
        {R"(say"hi)", R"(""say""""hi"")"},
        {"-key=va lue", R"(-key=""va lue"")"},
        {R"(-k="v")", R"(-k=""""""v"""""")"},
        {"-k=a=b c", R"(-k=""a=b c"")"},
        {"key=va lue", R"(""key=va lue"")"},
        {"-flag value", R"(""-flag value"")"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(escape_msi_launch_argument(in), out) << in;
}

TEST(Installer, MsiCommandLine) {
    // The last argument is empty on purpose: it must survive as four quotes, and with the closing
    // quote of LAUNCHAPPARGS the line ends in five.
    const std::vector<std::string> client = {"C:\\korvel.exe", "--minimized", ""};
    auto cmd = msi_command(InstallMode::passive, "C:\\Temp\\x\\Korvel Chat-1.6.1-installer.msi",
                           client, std::string("C:\\Windows"));
    // With a Windows folder given, msiexec is named by its full path; without one, as in the quiet
    // case, only the bare program name is left.
    EXPECT_EQ(cmd.program, "C:\\Windows\\System32\\msiexec.exe");
    EXPECT_EQ(join_arguments(cmd.arguments),
              R"(/i "C:\Temp\x\Korvel Chat-1.6.1-installer.msi" /passive /promptrestart )"
              R"(AUTOLAUNCHAPP=True LAUNCHAPPARGS="--minimized """"")");

    auto quiet = msi_command(InstallMode::quiet, "p.msi", std::vector<std::string>{"x"}, {});
    EXPECT_EQ(quiet.program, "msiexec.exe");
    // A client without arguments still gets the property, with an empty value.
    EXPECT_EQ(quiet.arguments,
              (std::vector<std::string>{"/i", "\"p.msi\"", "/quiet", "/promptrestart",
                                        "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}));
    // Index 2 is the interface switch, after /i and the quoted package path.
    EXPECT_EQ(msi_command(InstallMode::basic_ui, "p.msi", client, {}).arguments[2], "/qb+");
}

TEST(Installer, ShellExecuteResultTexts) {
    // The lookup of system messages is passed in as a function, so the expected texts do not
    // depend on the platform or its language.
    auto os = [](int code) { return "message " + std::to_string(code); };
    // ShellExecuteW reports success with values above 32, so the table stays at or below that.
    // Codes 2, 3, 5, 8 and 11 take the system's own message, several others have a fixed text, and
    // the rest, such as 1, 4 and 25, fall back to the bare number.
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "the system is out of memory or resources"},
        {2, "message 2 (os error 2)"},
        {3, "message 3 (os error 3)"},
        {5, "message 5 (os error 5)"},
        {8, "message 8 (os error 8)"},
        {11, "message 11 (os error 11)"},
        {26, "a sharing violation occurred"},
        {27, "no application is associated with the installer"},
        {31, "no application is associated with the installer"},
        {28, "the DDE transaction failed"},
        {30, "the DDE transaction failed"},
        {32, "the specified DLL was not found"},
        {1, "ShellExecuteW failed with code 1"},
        {4, "ShellExecuteW failed with code 4"},
        {25, "ShellExecuteW failed with code 25"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(shell_execute_error_text(code, os), text);
}

// ------------------------------------------------------------------ zip archives

struct FakeEntry {
    // The tests fill these fields by position in brace lists, so a new field belongs at the end.
    // The defaults describe a valid, uncompressed entry.
    std::string name;
    Bytes stored; // the bytes as they sit in the archive
    std::uint16_t method = 0;
    std::uint32_t size = 0; // uncompressed; 0: the stored size
    std::uint32_t crc = 0;  // 0: the CRC of the stored bytes
    std::uint16_t flags = 0;
    std::uint16_t made_by = 20;   // the system in the high byte: 3 is Unix
    std::uint32_t attributes = 0; // external; Unix keeps the file mode in the high half
};

// Zip numbers are little-endian: the low byte goes first, and the cast drops the higher bits, so
// 0x1234 is written as 34 12.
void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A single-disk archive with local headers, a central directory and its end record.
Bytes make_zip(const std::vector<FakeEntry>& entries) {
    Bytes out, dir;
    for (const auto& e : entries) {
        // Taken before the local header is appended, because the central directory has to point at
        // the start of that header.
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto size = e.size ? e.size : static_cast<std::uint32_t>(e.stored.size());
        const auto crc = e.crc ? e.crc : zip_crc32(e.stored);
        // Both headers hold these fields in the same order, from the flags to the length of the
        // extra field. Writing them in one place means an override reaches both, so the two
        // headers agree and a test meets the fault it set rather than a mismatch.
        auto common = [&](Bytes& b) {
            put16(b, e.flags);
            put16(b, e.method);
            put32(b, 0); // time and date
            put32(b, crc);
            // The stored size is the real one in every case; only the uncompressed size after it
            // can be overridden.
            put32(b, static_cast<std::uint32_t>(e.stored.size()));
            put32(b, size);
            put16(b, static_cast<unsigned>(e.name.size()));
            put16(b, 0);
        };
        // Little-endian order turns 0x04034b50 into the bytes 50 4b 03 04, the "PK\x03\x04" that
        // package_kind looks for.
        put32(out, 0x04034b50);
        put16(out, 20);
        common(out);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.stored.begin(), e.stored.end());

        put32(dir, 0x02014b50);
        put16(dir, e.made_by);
        put16(dir, 20);
        common(dir);
        put16(dir, 0); // comment
        put16(dir, 0); // disk
        // Internal attributes, 16 bits wide, unlike the 32-bit external ones that follow.
        put16(dir, 0);
        put32(dir, e.attributes);
        put32(dir, offset);
        dir.insert(dir.end(), e.name.begin(), e.name.end());
    }
    const auto dir_offset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), dir.begin(), dir.end());
    put32(out, 0x06054b50);
    // Two 16-bit fields in one go, this disk's number and the disk where the directory starts;
    // both are 0 in a single-disk archive.
    put32(out, 0);
    // The count is written twice, for this disk and for the whole archive.
    put16(out, static_cast<unsigned>(entries.size()));
    put16(out, static_cast<unsigned>(entries.size()));
    put32(out, static_cast<std::uint32_t>(dir.size()));
    put32(out, dir_offset);
    // Length of the archive comment; these are the last two bytes of the archive.
    put16(out, 0);
    return out;
}

// "MZ" followed by "deflated installer " 20 times, raw-deflated; CRC from an independent tool.
const Bytes kDeflated = {0xf3, 0x8d, 0x4a, 0x49, 0x4d, 0xcb, 0x49, 0x2c, 0x49,
                         0x4d, 0x51, 0xc8, 0xcc, 0x2b, 0x2e, 0x49, 0xcc, 0xc9,
                         0x49, 0x2d, 0x52, 0x18, 0x15, 0xa2, 0x93, 0x10, 0x00};
// 2 + 20 * 19 = 382 bytes, the uncompressed size that ZipDeflatedEntry announces.
std::string deflated_text() {
    std::string s = "MZ";
    for (int i = 0; i < 20; ++i)
        s += "deflated installer ";
    return s;
}

class InstallerFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array and not a string constant, because mkdtemp replaces the X characters in
        // place.
        char tmpl[] = "/tmp/installer-test-XXXXXX";
        root_ = mkdtemp(tmpl);
        folder_ = root_ / "work";
        fs::create_directory(folder_);
    }
    // Runs after a failed ASSERT too, so the temporary folder goes away in that case as well.
    void TearDown() override { fs::remove_all(root_); }

    // Every file below the temporary root, relative to it.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        // Folders are not listed, so a leftover empty folder has to be looked for separately.
        for (const auto& e : fs::recursive_directory_iterator(root_))
            if (!e.is_directory()) out.push_back(fs::relative(e.path(), root_).string());
        // The iterator gives no fixed order, and the tests compare whole lists.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Calls within one test share folder_, so a later write meets the files of the earlier ones.
    std::expected<PreparedInstaller, std::string> write(const Bytes& package) {
        return write_installer(folder_, package, "Korvel Chat", "1.6.1");
    }

    fs::path root_, folder_;
};

TEST_F(InstallerFiles, UpdaterFolderIsFreshAndPrivate) {
    auto a = create_updater_folder(root_, "Korvel Chat", "1.6.1");
    auto b = create_updater_folder(root_, "Korvel Chat", "1.6.1");
    ASSERT_TRUE(a && b) << (a ? b.error() : a.error());
    EXPECT_NE(*a, *b);
    const auto name = a->filename().string();
    EXPECT_TRUE(name.starts_with("Korvel Chat-1.6.1-updater-")) << name;
    EXPECT_EQ(name.size(), std::string("Korvel Chat-1.6.1-updater-").size() + 6);
    struct stat st {};
    ASSERT_EQ(::stat(a->c_str(), &st), 0);
    // Mode 0700: nobody but the owner can enter the folder or put files into it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The slashes in this version would lead out of the given parent folder, so the name is
    // refused.
    EXPECT_FALSE(create_updater_folder(root_, "Korvel Chat", "1.0/../../x"));
    // The parent is not created along the way; its absence comes back as the system's own error
    // text.
    EXPECT_EQ(create_updater_folder(root_ / "missing", "Korvel Chat", "1").error(),
              "No such file or directory (os error 2)");
}

TEST_F(InstallerFiles, WritesExecutableAndMsiUnderTheirNames) {
    const Bytes exe = bytes_of("MZ exe bytes");
    auto r = write(exe);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->kind, InstallerKind::nsis);
    EXPECT_EQ(r->path, folder_ / "Korvel Chat-1.6.1-installer.exe");
    EXPECT_EQ(read_file(r->path), "MZ exe bytes");
    // Mode 0600, with no execute bit even for the .exe.
    EXPECT_EQ(fs::status(r->path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    auto msi = write(bytes_of("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 msi"));
    ASSERT_TRUE(msi) << msi.error();
    EXPECT_EQ(msi->kind, InstallerKind::msi);
    EXPECT_EQ(msi->path.filename(), "Korvel Chat-1.6.1-installer.msi");

    // An existing file is never replaced, and an unknown package writes nothing.
    EXPECT_EQ(write(bytes_of("MZ other")).error(), "File exists (os error 17)");
    EXPECT_EQ(read_file(r->path), "MZ exe bytes");
    EXPECT_EQ(write(bytes_of("#!/bin/sh")).error(), "invalid updater binary format");
    // The executable and the MSI from above; the two refused packages added nothing.
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(InstallerFiles, ZipArchiveIsUnpackedAndItsFirstInstallerNamed) {
    // The high byte 3 marks the entry as made on Unix, which gives the mode in the upper half of
    // the attributes its meaning. 0100644 is a regular file, the one Unix type expected to be
    // unpacked here.
    const unsigned unix_file = 0x0300 | 20, regular = 0100644u << 16;
    const auto zip = make_zip({{"notes.txt", bytes_of("notes")},
                               {"bin/", {}},
                               {"bin/Korvel Setup.exe", bytes_of("MZ stored installer")},
                               {"bin/data/side.dll", bytes_of("side file"), 0, 0, 0, 0,
                                static_cast<std::uint16_t>(unix_file), regular},
                               {"./other.msi", bytes_of("msi")}});
    auto entries = list_zip_entries(zip);
    ASSERT_TRUE(entries) << entries.error();
    // The folder entry "bin/" is listed as well, which makes five entries for the four files found
    // on disk later.
    ASSERT_EQ(entries->size(), 5u);
    EXPECT_EQ((*entries)[2].name, "bin/Korvel Setup.exe");

    auto r = write(zip);
    ASSERT_TRUE(r) << r.error();
    // The archive also holds other.msi, but the .exe comes earlier in the entry order and decides
    // the kind.
    EXPECT_EQ(r->kind, InstallerKind::nsis);
    EXPECT_EQ(r->path, folder_ / "bin" / "Korvel Setup.exe");
    EXPECT_EQ(read_file(r->path), "MZ stored installer");
    EXPECT_EQ(read_file(folder_ / "bin" / "data" / "side.dll"), "side file");
    EXPECT_EQ(files(),
              (std::vector<std::string>{"work/bin/Korvel Setup.exe", "work/bin/data/side.dll",
                                        "work/notes.txt", "work/other.msi"}));
    // Folders made while unpacking are as private as the updater folder itself.
    EXPECT_EQ(fs::status(folder_ / "bin").permissions() & fs::perms::all, fs::perms::owner_all);

    // Data before the archive, as with the spanning marker, shifts every offset alike.
    Bytes spanned = bytes_of("PK00");
    // The entry named "setup" has no extension and is passed over, so the second entry is picked
    // although it lies in a subfolder.
    const auto msi_zip = make_zip({{"setup", bytes_of("x")}, {"a/Setup.msi", bytes_of("msi!")}});
    spanned.insert(spanned.end(), msi_zip.begin(), msi_zip.end());
    auto m = write(spanned);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->kind, InstallerKind::msi);
    EXPECT_EQ(read_file(m->path), "msi!");
}

TEST_F(InstallerFiles, ZipDeflatedEntry) {
    if (!zip_deflate_supported()) GTEST_SKIP() << "built without zlib";
    // Method 8 is deflate. The size and the CRC describe the unpacked text and not the 27 stored
    // bytes, so both have to be given here.
    const auto zip = make_zip({{"setup.exe", kDeflated, 8, 382, 0x882f01f7}});
    auto r = write(zip);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(r->path), deflated_text());
}

TEST_F(InstallerFiles, ZipFailures) {
    const Bytes mz = bytes_of("MZ");
    struct Case {
        Bytes zip;
        std::string error;
    };
    const std::string not_found = "binary for the current target not found in the archive";
    Bytes truncated = make_zip({{"setup.exe", mz}});
    // Cuts into the comment length at the very end, so the end record is one byte short and is not
    // recognised.
    truncated.resize(truncated.size() - 1);
    // In the first row the entry contents are "MZ", yet the names decide: a bare "exe", a lone
    // ".msi" and a folder called "setup.exe/" are no installers. A backslash counts as a
    // separator, which makes a/setup.exe and a\setup.exe the same entry. In the link and fifo rows
    // 0x0314 means Unix, and the modes 0120777 and 0010644 stand for a symbolic link and a named
    // pipe. The row with "setup.exe/x" needs a folder where a file already lies, hence the system
    // error.
    const Case cases[] = {
        {make_zip({{"readme.txt", mz}, {"exe", mz}, {".msi", mz}, {"setup.exe/", {}}}), not_found},
        {make_zip({}), not_found},
        {make_zip({{"../evil.exe", mz}}), "unsafe entry name in the archive: ../evil.exe"},
        {make_zip({{"a/../../evil.exe", mz}}),
         "unsafe entry name in the archive: a/../../evil.exe"},
        {make_zip({{"..\\evil.exe", mz}}), "unsafe entry name in the archive: ..\\evil.exe"},
        {make_zip({{"/tmp/evil.exe", mz}}), "unsafe entry name in the archive: /tmp/evil.exe"},
        {make_zip({{"C:evil.exe", mz}}), "unsafe entry name in the archive: C:evil.exe"},
        {make_zip({{"setup.exe", mz, 0, 0, 1234}}), "invalid zip archive: CRC-32 mismatch"},
        {make_zip({{"setup.exe", mz, 0, 0, 0, 1}}),
         "invalid zip archive: encrypted entries are not supported"},
        {make_zip({{"setup.exe", mz, 14}}),
         "invalid zip archive: compression method 14 is not supported"},
        {make_zip({{"setup.exe", mz, 0, 5}}), "invalid zip archive: bad stored size"},
        {truncated, "invalid zip archive: no end of central directory"},
        {make_zip({{"setup.exe", mz}, {"a:stream", mz}}),
         "unsafe entry name in the archive: a:stream"},
        {make_zip(
             {{"setup.exe", mz}, {"link", bytes_of("/etc"), 0, 0, 0, 0, 0x0314, 0120777u << 16}}),
         "links and special files are not allowed in the archive: link"},
        {make_zip({{"setup.exe", mz}, {"fifo", {}, 0, 0, 0, 0, 0x0314, 0010644u << 16}}),
         "links and special files are not allowed in the archive: fifo"},
        {make_zip({{"a/setup.exe", mz}, {"a\\setup.exe", mz}}),
         "an entry name is given twice in the archive: a\\setup.exe"},
        {make_zip({{"./", {}}, {"setup.exe", mz}}), "unsafe entry name in the archive: ./"},
        // A bad entry after good ones: what was written is taken back.
        {make_zip({{"setup.exe", mz}, {"sub/side.dll", mz}, {"sub/bad.dll", mz, 0, 0, 1234}}),
         "invalid zip archive: CRC-32 mismatch"},
        {make_zip({{"setup.exe", mz}, {"setup.exe/x", mz}}), "File exists (os error 17)"},
        {bytes_of("PK\x03\x04"), "invalid zip archive: too short"},
    };
    // All cases write into the same folder, so each has to clean up after itself: a setup.exe left
    // by one would turn the next into a "File exists" error.
    for (const auto& c : cases) {
        auto r = write(c.zip);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_TRUE(files().empty());
    // Also catches empty folders such as "sub", which files() does not report.
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST(InstallerZip, Crc32CheckValue) {
    // The published check value of CRC-32 for these nine digits. make_zip takes its checksums from
    // the same function, so an archive whose CRC was not overridden would still match if the
    // function were wrong.
    EXPECT_EQ(zip_crc32(bytes_of("123456789")), 0xCBF43926u);
}

} // namespace
