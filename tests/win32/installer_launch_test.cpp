// The installer start: a recorder program stands in for the NSIS installer.
#include "installer_launch.h"
#include "support.h"
#include "wide.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace u = shell::updater;
namespace w = shell::win32;
using namespace win32_test;

namespace {

// A file that cannot be opened gives an empty vector, not an error, so callers check the size or
// compare the content. Binary mode keeps line-end bytes as they are.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(InstallerLaunch, NsisInstallerStartsWithItsArgumentsThenTheProcessExits) {
    TempFolder out(L"kv-recorder");
    auto record = out.path / L"command-line.txt";
    // The recorder finds its output path in the environment it inherits, so the variable has to be
    // set before the launch.
    SetEnvironmentVariableW(L"KORVEL_RECORDER_OUT", record.c_str());
    auto recorder =
        read_bytes(std::filesystem::path(own_path()).parent_path() / KORVEL_RECORDER_EXE);
    // Catches a recorder that was not found next to the tests, which read_bytes would pass on as
    // an empty installer.
    ASSERT_GT(recorder.size(), 2u);

    // The first element is the program itself and is not handed on: the expected line has only
    // --x, the quoted argument with its blank, and "" for the empty one, which would vanish
    // without quotes.
    std::vector<std::string> args = {"C:\\Program Files\\Korvel Chat\\korvel-chat.exe", "--x",
                                     "with blank", ""};
    std::vector<std::string> steps;
    // Both callbacks only record their names. Because "exit" does not end this process, the launch
    // returns and its result and the order of the steps can be checked.
    u::InstallerLaunch launch{recorder,
                              "Korvel Chat",
                              "1.6.1",
                              u::InstallMode::passive,
                              args,
                              [&] { steps.push_back("clean-up"); },
                              [&] { steps.push_back("exit"); }};
    auto started = u::launch_windows_installer(launch);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(steps, (std::vector<std::string>{"clean-up", "exit"}));

    // The recorder creates the file before it writes to it, so existence alone could give an empty
    // read. The existence test comes first because file_size throws for a missing file.
    ASSERT_TRUE(pump_until(
        [&] { return std::filesystem::exists(record) && std::filesystem::file_size(record) > 0; }));
    Sleep(100); // the recorder may still be closing the file
    auto bytes = read_bytes(record);
    // The recorder writes UTF-16 without a terminator, so the length has to be given: two bytes
    // for each wchar_t.
    std::wstring line(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    std::string text = w::narrow(line);
    EXPECT_TRUE(text.ends_with(" /P /UPDATE /R /ARGS --x \"with blank\" \"\"")) << text;
    EXPECT_NE(text.find("\\Korvel Chat-1.6.1-updater-"), std::string::npos) << text;
    EXPECT_NE(text.find("\\Korvel Chat-1.6.1-installer.exe"), std::string::npos) << text;
}

TEST(InstallerLaunch, PackagesAreWrittenByKindAndBadOnesRefused) {
    TempFolder temp(L"kv-prepare");
    // No file name or extension is passed in, so the kind and the .msi ending below can only come
    // from these bytes.
    std::vector<std::uint8_t> msi = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 7};
    auto prepared = u::prepare_windows_installer(temp.path, msi, "Korvel Chat", "1.6.1");
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_EQ(prepared->kind, u::InstallerKind::msi);
    EXPECT_EQ(prepared->file.filename().wstring(), L"Korvel Chat-1.6.1-installer.msi");
    EXPECT_EQ(prepared->folder.parent_path(), temp.path);
    // rfind with position 0 looks at the start only, so this is a prefix test; what follows the
    // prefix differs from call to call.
    EXPECT_EQ(prepared->folder.filename().wstring().rfind(L"Korvel Chat-1.6.1-updater-", 0), 0u);
    EXPECT_EQ(read_bytes(prepared->file), msi);

    auto again = u::prepare_windows_installer(temp.path, msi, "Korvel Chat", "1.6.1");
    ASSERT_TRUE(again);
    EXPECT_NE(again->folder, prepared->folder) << "every start gets a folder of its own";

    std::vector<std::uint8_t> junk = {'<', 'h', 't', 'm', 'l'};
    auto refused = u::prepare_windows_installer(temp.path, junk, "Korvel Chat", "1.6.1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid updater binary format");
}

TEST(InstallerLaunch, ArchiveIsUnpackedAndGivesItsInflatedInstallerUnderItsOwnName) {
    TempFolder temp(L"kv-archive");
    auto zip =
        read_bytes(std::filesystem::path(own_path()).parent_path() / L"icons" / L"update.zip");
    ASSERT_FALSE(zip.empty());
    auto prepared = u::prepare_windows_installer(temp.path, zip, "Korvel Chat", "1.6.1");
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_EQ(prepared->kind, u::InstallerKind::nsis);
    EXPECT_EQ(prepared->file.filename().wstring(), L"Korvel Chat_1.6.1_x64-setup.exe");
    std::vector<std::uint8_t> expected = {'M', 'Z'};
    for (int i = 0; i < 4000; ++i)
        expected.push_back(static_cast<std::uint8_t>(i % 251));
    EXPECT_EQ(read_bytes(prepared->file), expected);
    // The file beside the installer is unpacked too.
    auto notes = read_bytes(prepared->folder / L"notes.txt");
    EXPECT_EQ(std::string(notes.begin(), notes.end()), "release notes");
}

TEST(InstallerLaunch, FailedStartReportsTheShellExecuteText) {
    std::vector<std::uint8_t> broken = {'M', 'Z', 0, 0}; // an executable's mark, nothing more
    std::vector<std::string> args = {"korvel-chat.exe"};
    bool exited = false;
    u::InstallerLaunch launch{broken, "Korvel Chat",         "1.6.1", u::InstallMode::passive, args,
                              {},     [&] { exited = true; }};
    auto started = u::launch_windows_installer(launch);
    ASSERT_FALSE(started);
    // A failed start must not reach the exit callback, or the program would be gone without an
    // installer running.
    EXPECT_FALSE(exited);
    // Windows answers 11 (ERROR_BAD_FORMAT); the exact number Wine gives may differ.
    EXPECT_FALSE(started.error().empty());
}
