/*
 * Tests udb_validator, which turns source names into names that are short enough, legal and not
 * already taken, and the name maps it builds. sample_validator fills the protected
 * illegal-character and reserved-word lists, and crowded_validator overrides is_duplicated so that
 * every name counts as taken and the counter runs out. letters builds names of a given length from
 * a to z, repeating, so lengths are easy to read in the cases. The last test covers how
 * t_names_map keeps its first value per key and answers lookups, and how udb_names_map stores
 * table and field maps.
 */
#include <gtest/gtest.h>

#include <string>

#include "tk/exceptions.h"
#include "udb/name_validator.h"
#include "udb_test_locale.h"

namespace {

// A validator with one illegal character and one reserved word, as the DB2 side fills them.
class sample_validator : public udb_validator {
public:
    explicit sample_validator(int32_t max_length) : udb_validator(max_length) {
        illegal_chars_.push_back(u'-');
        restricted_names_.push_back(u"SELECT");
    }
};

// Every name is taken.
class crowded_validator : public udb_validator {
public:
    crowded_validator() : udb_validator(30) {}
    bool is_duplicated(std::u16string_view) const override { return true; }
};

// Position 26 wraps back to 'a', so letters(40) is the alphabet followed by its first 14 letters.
std::u16string letters(size_t count) {
    std::u16string name;
    for (size_t pos = 0; pos < count; ++pos) name += static_cast<char16_t>(u'a' + pos % 26);
    return name;
}

}  // namespace

TEST(udb_validator, get_safe_name_sequences) {
    sample_validator validator(30);
    validator.add_existing_name(u"City");
    // "City" makes "CITY" a duplicate when case is ignored, and "city00000" also takes the first
    // counter value, so the expected result moves on to 00001.
    validator.add_existing_name(u"city00000");
    // A 28-character name plus a 5-digit counter would be 33 characters, past the limit of 30, so
    // the stem is cut to 24 and the result is 29 characters.
    validator.add_existing_name(letters(28));
    struct safe_case {
        const char* name;
        std::u16string source;
        std::u16string safe;
    } cases[] = {
        {"30 characters stay", letters(30), letters(30)},
        {"31 characters are cut to 29", letters(31), letters(29)},
        {"40 characters are cut to 29", letters(40), letters(29)},
        {"taken name and its first counter give the second", u"CITY", u"CITY00001"},
        {"taken 28 characters are cut to 24 before the counter", letters(28), letters(24) + u"00000"},
        {"illegal character becomes an underscore", u"order-date", u"order_date"},
        {"reserved word in any case", u"select", u"select00000"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.safe, validator.get_safe_name(c.source)) << c.name;

    // A limit of 0 means no length limit: 200 characters pass through unchanged, yet a taken name
    // still gets the counter.
    udb_validator unlimited(0);
    EXPECT_EQ(letters(200), unlimited.get_safe_name(letters(200)));
    unlimited.add_existing_name(u"t");
    EXPECT_EQ(u"t00000", unlimited.get_safe_name(u"t"));
}

TEST(udb_validator, is_acceptable_checks_length_reserved_words_and_characters) {
    sample_validator validator(5);
    // At a limit of 5, five characters pass and six do not; the illegal '-' is rejected at any
    // length.
    EXPECT_TRUE(validator.is_acceptable(u"abcde"));
    EXPECT_FALSE(validator.is_acceptable(u"abcdef"));
    EXPECT_FALSE(validator.is_acceptable(u"a-b"));
    // The reserved word is rejected whatever its letter case, even with no length limit.
    EXPECT_FALSE(sample_validator(0).is_acceptable(u"Select"));
    EXPECT_FALSE(validator.is_duplicated(u"x"));
    validator.add_existing_name(u"X");
    // is_duplicated ignores case once the name has been added as existing.
    EXPECT_TRUE(validator.is_duplicated(u"x"));
}

TEST(udb_validator, exhausted_counter_is_an_assertion) {
    crowded_validator validator;
    try {
        // Every counter value is reported as taken, so get_safe_name ends in a tk_mail_assertion
        // tagged "udb_vali" instead of looping.
        validator.get_safe_name(u"name");
        ADD_FAILURE() << "no assertion";
    } catch (const tk_mail_assertion& e) {
        EXPECT_EQ("Internal error: \ncode=" + tk_mail_assertion::encode_location("udb_vali", 54), e.what());
    }
}

TEST(t_names_map, first_value_stays_and_the_first_key_in_order_answers) {
    udb_validator validator(0);
    validator.add_mapped_pair(u"abc", u"lower");
    validator.add_mapped_pair(u"ABC", u"upper");
    // A repeated exact key keeps its first value, so "again" is dropped; "ABC" and "abc" differ
    // exactly and are both kept, giving size 2.
    validator.add_mapped_pair(u"abc", u"again");
    const t_names_map& map = validator.get_mapped_pairs();
    EXPECT_EQ(2u, map.size());
    // "ABC" sorts before "abc" in code-unit order.
    EXPECT_EQ(u"upper", map.get_mapped_name(u"Abc", false));
    EXPECT_EQ(u"lower", map.get_mapped_name(u"abc", true));
    EXPECT_EQ(u"Abc", map.get_mapped_name(u"Abc", true));
    EXPECT_EQ(u"other", map.get_mapped_name(u"other", false));

    udb_names_map names;
    names.add_tn_mapping(u"src", u"SRC00000");
    names.add_fn_map(u"SRC00000", map);
    // A second field map for the same table name does not replace the first, so its two entries
    // remain.
    names.add_fn_map(u"SRC00000", t_names_map());
    EXPECT_EQ(u"SRC00000", names.get_tn_map().get_mapped_name(u"src", true));
    EXPECT_EQ(2u, names.get_fn_maps().at(u"SRC00000").size());
}
