// The converter's three profile readers and writers: what a saved profile brings back, and how
// hand-written profiles are read.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/convertor.h"
#include "tk/exceptions.h"
#include "tk/text_utils.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary folder, made by mkdtemp and removed afterwards, so profiles
// written by one test never reach another.
class profile_test : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qvxprof_XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Writes the text byte for byte as hand.qvx, overwriting the previous case's file. It returns
    // the path in UTF-16, the form load_profile takes.
    std::u16string write(const std::string& text) {
        fs::path file = folder_ / "hand.qvx";
        std::ofstream(file, std::ios::binary) << text;
        return tk_from_utf8(file.string());
    }
    std::u16string path(const char* name) const { return tk_from_utf8((folder_ / name).string()); }
    // Reads in binary so the CR LF line ends written by store_profile reach the checks unchanged.
    std::string read(const char* name) const {
        std::ifstream in(folder_ / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder_;
};

TEST_F(profile_test, a_saved_profile_brings_back_every_setting) {
    // The query mixes CR LF and LF breaks and holds a literal backslash followed by n, so the
    // round trip must keep real line breaks and backslashes apart.
    const std::u16string query = u"SELECT id,\r\n       name\nFROM t -- \\n stays";
    const std::string log = (folder_ / "run.log").string();
    {
        quorvex_convertor saved;
        saved.set_source_name(u"shop");
        saved.set_destination_name(u"SAMPLE");
        saved.set_logfile(log);
        saved.set_skip_indexes(true);
        saved.set_skip_rules(true);
        saved.set_stored_mode(2);
        saved.tables_and_queries() = {{u"orders", u""}, {u"big orders", query}};
        saved.available_queries() = {{u"spare", u"SELECT 1"}};
        // The user holds a two-byte UTF-8 character and the password an "=", both of which must
        // survive the key=value form.
        saved.store_mysql_settings(" db.example ", "b\xC3\xB6" "b", "pw=1", "3307");
        saved.dump_options().line_break = true;
        saved.dump_options().create_table = false;
        saved.store_db2_settings(u"SAMPLE", u"db2inst1", u"secret");
        saved.set_schema(u"app");
        saved.store_profile(path("saved.qvx"));
    }
    // The saved profile holds passwords, and its permissions allow reading and writing by its
    // owner only.
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(folder_ / "saved.qvx").permissions() & fs::perms::all);

    quorvex_convertor loaded;
    ASSERT_TRUE(loaded.load_profile(path("saved.qvx")));
    EXPECT_EQ(u"shop", loaded.source_name());
    EXPECT_EQ(u"SAMPLE", loaded.get_destination_name());
    EXPECT_EQ(log, loaded.log_file_name());
    EXPECT_TRUE(loaded.skip_indexes());
    EXPECT_TRUE(loaded.skip_rules());
    EXPECT_FALSE(loaded.definitions_only());
    EXPECT_EQ(2, loaded.stored_mode());
    EXPECT_EQ(2, loaded.run_mode()) << "the saved mode is the mode of a run from the profile";
    EXPECT_EQ((udb_converter::query_map{{u"orders", u""}, {u"big orders", query}}),
              loaded.tables_and_queries());
    // selected_tables lists only entries without a query, so the named query appears only in
    // tables_and_queries.
    EXPECT_EQ((std::vector<std::u16string>{u"orders"}), loaded.selected_tables());
    EXPECT_EQ((udb_converter::query_map{{u"spare", u"SELECT 1"}}), loaded.available_queries());
    EXPECT_EQ("db.example", loaded.mysql_host());
    EXPECT_EQ("b\xC3\xB6" "b", loaded.mysql_user());
    EXPECT_EQ("pw=1", loaded.mysql_password());
    EXPECT_EQ("3307", loaded.mysql_port());
    EXPECT_TRUE(loaded.dump_options().line_break);
    EXPECT_FALSE(loaded.dump_options().create_table);
    // new_version was left at its default, and that true value is written and read back.
    EXPECT_TRUE(loaded.dump_options().new_version);
    EXPECT_EQ(u"db2inst1", loaded.db2_user());
    EXPECT_EQ(u"secret", loaded.db2_password());
    EXPECT_EQ(u"APP", loaded.schema());
}

// Every name and value a converter holds comes back from the file it saved: names that look like
// section headers, hold "=" or line breaks, or start or end with blanks, values (passwords) that
// start or end with blanks, lines of any length. Each case also shows the line written for its
// selected entry: plain entries stay as every profile had them, the others are escaped.
TEST_F(profile_test, names_and_values_survive_a_save_and_load) {
    struct round_trip_case {
        const char* name;
        std::u16string key;
        std::u16string value;
        std::string line;  // the entry's line in "Selected Tables"
    };
    // A 5,000-character query checks that a long line is neither cut nor split when read back.
    const std::string long_select = "SELECT " + std::string(5000, 'x') + " FROM t";
    // Escaping starts with the marker only where a text needs it. For example, "  a b " keeps its
    // leading blanks and writes its final blank as \s. In the same way "=" in a name becomes \=,
    // breaks become \n and \r, NUL becomes \0 and a backslash is doubled. A text already starting
    // with the marker gets a second one.
    const round_trip_case cases[] = {
        {"plain table", u"orders", u"", "orders"},
        {"plain query", u"big", u"SELECT * FROM t", "big=SELECT * FROM t"},
        {"blank after =", u"q", u" SELECT 1", "q= SELECT 1"},
        {"non-ASCII", u"caf\u00e9 \U0001F33B", u"", "caf\xC3\xA9 \xF0\x9F\x8C\xBB"},
        {"line of 5,000 bytes", u"long", tk_u16(long_select), "long=" + long_select},
        {"name like a section header", u"[x]", u"", "{qvx-escaped}[x]"},
        {"query named like a header", u"[x]", u"SELECT 1", "{qvx-escaped}[x]=SELECT 1"},
        {"name with blanks around", u"  a b ", u"", "{qvx-escaped}  a b\\s"},
        {"name with =", u"a=b", u"c=d", "{qvx-escaped}a\\=b=c=d"},
        {"name with a line break", u"a\\b\nc", u"", "{qvx-escaped}a\\\\b\\nc"},
        {"empty name", u"", u"", "{qvx-escaped}"},
        {"name starting with the marker", u"{qvx-escaped}t", u"",
         "{qvx-escaped}{qvx-escaped}t"},
        {"value ending in blanks", u"p", u" pw  ", "p={qvx-escaped} pw \\s"},
        {"value of blanks only", u"p", u"   ", "p={qvx-escaped}  \\s"},
        {"multi-line value", u"q", u"SELECT a,\r\n b", "q={qvx-escaped}SELECT a,\\r\\n b"},
        {"value with a NUL", u"n", std::u16string(u"a\0b", 3), "n={qvx-escaped}a\\0b"},
        {"value starting with the marker", u"m", u"{qvx-escaped}x",
         "m={qvx-escaped}{qvx-escaped}x"},
    };
    for (const auto& c : cases) {
        {
            quorvex_convertor saved;
            // The same key and value go into the selection, the available queries and the DB2
            // password, so each section's writer and reader sees the same text.
            saved.tables_and_queries() = {{c.key, c.value}};
            saved.available_queries() = {{c.key, c.value}};
            saved.store_db2_settings(u"SAMPLE", u"db2inst1", c.value);
            saved.set_schema(u"app");
            saved.store_profile(path("r.qvx"));
        }
        const std::string text = read("r.qvx");
        // The selection is written last: each line ends in CR LF, and an empty line closes the
        // section.
        EXPECT_TRUE(text.ends_with("[Selected Tables]\r\n" + c.line + "\r\n\r\n"))
            << c.name << "\n" << text.substr(text.rfind("[Selected Tables]"));
        quorvex_convertor loaded;
        // A throwing load is reported as this case's failure and its remaining checks are skipped,
        // so the later cases still run.
        try {
            EXPECT_TRUE(loaded.load_profile(path("r.qvx"))) << c.name;
        } catch (const tk_exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
            continue;
        }
        EXPECT_EQ((udb_converter::query_map{{c.key, c.value}}), loaded.tables_and_queries())
            << c.name;
        EXPECT_EQ((udb_converter::query_map{{c.key, c.value}}), loaded.available_queries())
            << c.name;
        EXPECT_EQ(c.value, loaded.db2_password()) << c.name;
    }
}

// With no DB2 settings stored, that section is left out, and the file opens with an empty
// Available Queries section followed directly by Generic settings.
TEST_F(profile_test, empty_db2_settings_are_not_written) {
    quorvex_convertor converter;
    converter.store_profile(path("plain.qvx"));
    std::string text = read("plain.qvx");
    EXPECT_EQ(std::string::npos, text.find("[DB2 settings]"));
    EXPECT_EQ(0u, text.find("[Available Queries]\r\n\r\n[Generic settings]\r\n"));
}

// Hand-written profiles: each case loads one file into a fresh converter.
TEST_F(profile_test, hand_written_profiles_read_as_documented) {
    struct read_case {
        const char* name;
        std::string text;
        bool loaded;
        std::string host;
        bool definitions_only;
        int32_t stored_mode;
        std::u16string schema;
    };
    // Tracing "host = db  ": the blank before "=" is dropped from the key, and the value keeps its
    // leading blank but loses the trailing ones, giving " db". Only a single digit naming a mode
    // is taken. In a repeated section, the first mode=2 stays over the later mode=1, while only
    // definitions, given only in the second part, still applies.
    const read_case cases[] = {
        {"blanks around = belong to the value before, not after",
         "[MySQL settings]\nhost = db  \n", true, " db", false, 0, u""},
        {"any value but 0 switches a flag on", "[Generic settings]\nonly definitions=no\n", true,
         "", true, 0, u""},
        {"an empty value leaves a flag", "[Generic settings]\nonly definitions=\n", true, "", false,
         0, u""},
        {"a mode of two characters is ignored", "[Generic settings]\nmode=12\n", true, "", false, 0,
         u""},
        {"a mode that is no mode is ignored", "[Generic settings]\nmode=7\n", true, "", false, 0,
         u""},
        {"a mode of one digit", "[Generic settings]\nmode=1\n", true, "", false, 1, u""},
        {"a section seen twice is one section",
         "[Generic settings]\nmode=2\n[DB2 settings]\nschema=mine\n[Generic settings]\n"
         "only definitions=1\nmode=1\n",
         true, "", true, 2, u"mine"},
        {"a byte order mark is skipped",
         "\xEF\xBB\xBF[Generic settings]\r\nmode=1\r\n", true, "", false, 1, u""},
        {"a key before any section loads nothing",
         "mode=2\n[Generic settings]\nonly definitions=1\n", false, "", false, 0, u""},
    };
    for (const auto& c : cases) {
        quorvex_convertor converter;
        // Cases that must not load have to throw. Every case then checks the fields, so a failed
        // load must leave the defaults untouched.
        if (c.loaded)
            EXPECT_TRUE(converter.load_profile(write(c.text))) << c.name;
        else
            EXPECT_THROW(converter.load_profile(write(c.text)), tk_exception) << c.name;
        EXPECT_EQ(c.host, converter.mysql_host()) << c.name;
        EXPECT_EQ(c.definitions_only, converter.definitions_only()) << c.name;
        EXPECT_EQ(c.stored_mode, converter.stored_mode()) << c.name;
        EXPECT_EQ(c.schema, converter.schema()) << c.name;
    }
}

// Loading adds to the selection, a table already selected once; a name with "=" comes back as a
// query named by its first part.
TEST_F(profile_test, loading_adds_to_the_selection) {
    // Tracing the two loads: customers is set directly, orders and a=b are added, then products is
    // added and the repeated orders dropped. "a=b" becomes query a with text b, which is not
    // listed in selected_tables. customers is selected but absent from tables_and_queries.
    quorvex_convertor converter;
    converter.set_selected_tables({u"customers"});
    ASSERT_TRUE(converter.load_profile(write("[Selected Tables]\norders\na=b\n")));
    ASSERT_TRUE(converter.load_profile(write("[Selected Tables]\nproducts\norders\n")));
    EXPECT_EQ((std::vector<std::u16string>{u"customers", u"orders", u"products"}),
              converter.selected_tables());
    EXPECT_EQ((udb_converter::query_map{{u"a", u"b"}, {u"orders", u""}, {u"products", u""}}),
              converter.tables_and_queries());
}

// A missing profile raises a level-1 tk_exception instead of load_profile returning false.
TEST_F(profile_test, a_missing_profile_is_a_level_1_error) {
    quorvex_convertor converter;
    try {
        converter.load_profile(path("absent.qvx"));
        ADD_FAILURE() << "nothing raised";
    } catch (const tk_exception& e) {
        EXPECT_EQ(1, e.level());
        EXPECT_STREQ("Profile does not exist. Please verify the correct path/name was given.",
                     e.what());
    }
}

}  // namespace
