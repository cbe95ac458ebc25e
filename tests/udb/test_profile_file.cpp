/*
 * Tests udb_profile, which keeps section, key and value settings and reads and writes them as a
 * text file. The tests cover how store lays the file out and sets its permissions, how load
 * accepts hand-written forms, the round trip of values with line breaks, and the errors load
 * throws for files it cannot read. The fixture makes one folder per test, named by process id and
 * test name, and removes it afterwards; path returns file paths as UTF-16, the form udb_profile
 * takes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tk/exceptions.h"
#include "udb/profile.h"

namespace {

class profile_file : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("qvx-prof-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::u16string path(const char* name) const {
        std::string p = (dir_ / name).string();
        // Each byte of the narrow path becomes one char16_t unit.
        return std::u16string(p.begin(), p.end());
    }
    void write(const char* name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string read(const char* name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path dir_;
};

TEST_F(profile_file, writes_sections_in_order_with_bare_table_keys) {
    udb_profile profile;
    profile.set(u"Selected Tables", u"orders", u"");
    profile.set(u"Selected Tables", u"big", u"SELECT * FROM orders");
    profile.set(u"Generic settings", u"src", u"shop");
    profile.set(u"DB2 settings", u"user", u"db2inst1");
    // Sections are written in sorted name order, and "Available Queries" appears even though
    // nothing was set in it. Keys are sorted within a section, a key with an empty value is
    // written bare, and a blank line follows each section.
    profile.store(path("a.qvx"));
    EXPECT_EQ(read("a.qvx"),
              "[Available Queries]\r\n\r\n"
              "[DB2 settings]\r\nuser=db2inst1\r\n\r\n"
              "[Generic settings]\r\nsrc=shop\r\n\r\n"
              "[Selected Tables]\r\nbig=SELECT * FROM orders\r\norders\r\n\r\n");
    struct stat info {};
    // A profile can hold passwords, so store must leave the file readable and writable by its
    // owner alone.
    ASSERT_EQ(0, ::stat((dir_ / "a.qvx").c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777u) << "a profile holds passwords";
}

TEST_F(profile_file, reads_hand_written_forms) {
    // This file mixes LF and CRLF endings, pads keys and values with spaces, repeats a section and
    // a key, and holds a value with a second '=' and a line with no '=' at all.
    write("h.qvx",
          "[Generic settings]\n"
          "src=shop   \r\n"
          "mode=1\n"
          "[MySQL settings]\n"
          "  host = db.local  \n"
          "\n"
          "[Generic settings]\n"
          "src=other\n"
          "dest=SAMPLE\n"
          "[Selected Tables]\n"
          "a=b=c\n"
          "plain\n");
    udb_profile profile;
    ASSERT_TRUE(profile.load(path("h.qvx")));
    EXPECT_EQ(u"shop", profile.get(u"Generic settings", u"src")) << "first value wins";
    EXPECT_EQ(u"SAMPLE", profile.get(u"Generic settings", u"dest")) << "sections merge";
    // Padding around the key and at the end of the line is trimmed, but the space after '=' stays
    // part of the value.
    EXPECT_EQ(u" db.local", profile.get(u"MySQL settings", u"host"));
    // The line is split at its first '=', so the rest of it, '=' included, is the value.
    EXPECT_EQ(u"b=c", profile.get(u"Selected Tables", u"a"));
    EXPECT_EQ(u"", profile.get(u"Selected Tables", u"plain"));
    // Asking for a missing section or key gives an empty string rather than an error.
    EXPECT_EQ(u"", profile.get(u"Missing", u"key"));
}

TEST_F(profile_file, multi_line_values_round_trip_and_old_values_read_unchanged) {
    // The value holds both CRLF and LF breaks as well as a literal backslash-n, which must come
    // back as those two characters rather than as a break.
    const std::u16string select = u"SELECT a,\r\n  b\nFROM t -- \\n is not a break";
    // This value already starts with the "{qvx-escaped}" marker and holds a backslash-n, and it
    // must still read back exactly as set.
    const std::u16string looks_escaped = u"{qvx-escaped}x\\n";
    udb_profile profile;
    profile.set(u"Selected Tables", u"q", select);
    profile.set(u"Selected Tables", u"odd", looks_escaped);
    // A value without line breaks, backslashes included, must read back exactly as set.
    profile.set(u"Generic settings", u"logfile", u"C:\\new\\trace.log");
    profile.store(path("m.qvx"));

    udb_profile back;
    ASSERT_TRUE(back.load(path("m.qvx")));
    EXPECT_EQ(select, back.get(u"Selected Tables", u"q"));
    EXPECT_EQ(looks_escaped, back.get(u"Selected Tables", u"odd"));
    EXPECT_EQ(u"C:\\new\\trace.log", back.get(u"Generic settings", u"logfile"));
}

// Every profile that cannot be read is an error that names the file, and the line when one is at
// fault; a line of any length is read.
TEST_F(profile_file, failures_name_the_file_and_the_line) {
    // A folder named like a profile must be reported as a directory rather than opened as a file.
    std::filesystem::create_directory(dir_ / "folder.qvx");
    // A 70000-character line must be read whole.
    write("long.qvx", "[Selected Tables]\nq=SELECT " + std::string(70000, 'x') + "\n");
    write("k.qvx", "\r\nsrc=shop\n[Generic settings]\ndest=X\n");
    // A lone 0xE9 byte is not valid UTF-8, so load rejects the line that holds it.
    write("utf.qvx", "[Generic settings]\nsrc=caf\xE9\n");
    write("nul.qvx", "[Generic settings]\nsrc=a" + std::string(1, '\0') + "b\n");
    const std::string dir = dir_.string();
    struct failure_case {
        const char* file;
        std::string message;  // empty: the file is read
    };
    const failure_case cases[] = {
        {"missing.qvx", "Profile does not exist. Please verify the correct path/name was given."},
        {"folder.qvx",
         "Profile \"" + dir + "/folder.qvx\" is a directory, not a file: the profile cannot be "
         "read."},
        {"long.qvx", ""},
        {"k.qvx",
         "Line 2 of profile \"" + dir + "/k.qvx\" comes before the first section: the profile "
         "cannot be read."},
        {"utf.qvx",
         "Line 2 of profile \"" + dir + "/utf.qvx\" is not UTF-8 text: the profile cannot be "
         "read."},
        {"nul.qvx",
         "Line 2 of profile \"" + dir + "/nul.qvx\" holds a NUL byte: the profile cannot be "
         "read."},
    };
    for (const auto& c : cases) {
        udb_profile profile;
        try {
            // Each file either loads with true, which is right only where the expected message is
            // empty, or throws a tk_exception at level 1. After an error the profile holds
            // nothing, so "dest" from k.qvx is not kept.
            EXPECT_TRUE(profile.load(path(c.file))) << c.file;
            EXPECT_EQ("", c.message) << c.file << " was read";
        } catch (const tk_exception& e) {
            EXPECT_EQ(c.message, e.what()) << c.file;
            EXPECT_EQ(1, e.level()) << c.file;
            EXPECT_EQ(u"", profile.get(u"Generic settings", u"dest")) << c.file;
        }
    }
    udb_profile profile;
    profile.load(path("long.qvx"));
    // "SELECT " is 7 characters and is followed by 70000 x's, giving 70007.
    EXPECT_EQ(70007u, profile.get(u"Selected Tables", u"q").size());
}

}  // namespace
