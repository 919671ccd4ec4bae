// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a file with the desktop's default application, against a private desktop set-up:
// a test handler registered for JPEG pictures, a broken one for GIF pictures, none for text.
#include "media/Launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

fs::path g_dir;

void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The desktop's folders must be in place before the first association lookup.
class PrivateDesktop : public ::testing::Environment {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/ormelin-launch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        g_dir = pattern;
        const fs::path data = g_dir / "data", config = g_dir / "config", system = g_dir / "system";
        fs::create_directories(system);
        fs::create_directories(g_dir / "sysconfig");
        // Only the system's MIME database, none of its applications.
        fs::create_directory_symlink("/usr/share/mime", system / "mime");
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_DATA_DIRS", system.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (g_dir / "sysconfig").c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");

        // The handler waits until the test says "go", then records its arguments: a launcher
        // that waited for it would never return.
        const fs::path handler = g_dir / "handler";
        WriteFile(handler,
            "#!/bin/sh\n"
            "i=0\n"
            "while [ ! -e '"
                + (g_dir / "go").string()
                + "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                  "printf '%s\\n' \"$#\" \"$@\" > '"
                + (g_dir / "args.tmp").string()
                + "'\n"
                  "mv '"
                + (g_dir / "args.tmp").string() + "' '" + (g_dir / "args").string() + "'\n");
        fs::permissions(handler, fs::perms::owner_all);
        WriteFile(data / "applications/ormelin-test-viewer.desktop",
            "[Desktop Entry]\nType=Application\nName=Test viewer\nNoDisplay=true\n"
            "Exec="
                + handler.string() + " %f\nMimeType=image/jpeg;\n");
        WriteFile(data / "applications/ormelin-broken-viewer.desktop",
            "[Desktop Entry]\nType=Application\nName=Broken viewer\nNoDisplay=true\n"
            "Exec="
                + (g_dir / "no-such-viewer").string() + " %f\nMimeType=image/gif;\n");
        WriteFile(data / "applications/ormelin-test-map.desktop",
            "[Desktop Entry]\nType=Application\nName=Test map\nNoDisplay=true\n"
            "Exec="
                + handler.string() + " %u\nMimeType=x-scheme-handler/geo;\n");
        WriteFile(config / "mimeapps.list",
            "[Default Applications]\n"
            "x-scheme-handler/geo=ormelin-test-map.desktop\n"
            "image/jpeg=ormelin-test-viewer.desktop\n"
            "image/gif=ormelin-broken-viewer.desktop\n");
    }

    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(g_dir, ec);
    }
};

const auto* const g_desktop = ::testing::AddGlobalTestEnvironment(new PrivateDesktop);

const std::string kJpeg = "\xFF\xD8\xFF\xE0"; // a JPEG start and an APP0 marker

// The handler gets the file's absolute path as its one argument, untouched by any shell,
// and the launcher has returned before the handler goes on.
TEST(LaunchFile, StartsTheDefaultApplicationWithoutWaiting)
{
    const std::string names[] = { "plain.jpg", "a photo; $(touch pwned) `touch pwned` 'x\" & more.jpg" };
    fs::current_path(g_dir);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        fs::remove(g_dir / "go");
        fs::remove(g_dir / "args");
        WriteFile(g_dir / "photos" / name, kJpeg);

        ASSERT_TRUE(LaunchFile("photos/" + name));
        EXPECT_FALSE(fs::exists(g_dir / "args"));
        WriteFile(g_dir / "go", "");
        for (int i = 0; i < 200 && !fs::exists(g_dir / "args"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(ReadFile(g_dir / "args"), "1\n" + (g_dir / "photos" / name).string() + "\n");
    }
    EXPECT_FALSE(fs::exists(g_dir / "pwned"));
    EXPECT_FALSE(fs::exists(g_dir / "photos" / "pwned"));
}

// No association, an association whose program is missing, or no file: failure.
TEST(LaunchFile, ReportsFailure)
{
    WriteFile(g_dir / "note.txt", "a note\n");
    WriteFile(g_dir / "anim.gif", "GIF89a");
    for (const std::string& path : { (g_dir / "note.txt").string(), (g_dir / "anim.gif").string(),
             (g_dir / "missing.jpg").string(), std::string() }) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(LaunchFile(path));
    }
}

// A geo: URI goes to the scheme's handler as its one argument, byte for byte; a scheme without
// a handler, or a text without a scheme, fails.
TEST(LaunchUri, StartsTheSchemeHandlerOrFails)
{
    fs::remove(g_dir / "go");
    fs::remove(g_dir / "args");
    const std::string uri = "geo:52.520008,13.404954;u=1200";
    ASSERT_TRUE(LaunchUri(uri));
    WriteFile(g_dir / "go", "");
    for (int i = 0; i < 200 && !fs::exists(g_dir / "args"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadFile(g_dir / "args"), "1\n" + uri + "\n");

    for (const std::string& bad : { std::string("ormelin-nothing:1"), std::string("geo"),
             std::string(":52,13"), std::string("1geo:52,13"), std::string() }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(LaunchUri(bad));
    }
}

} // namespace
