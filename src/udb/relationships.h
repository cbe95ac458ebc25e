// Foreign keys of a database: the MySQL side reads them for each table it opens; the conversion
// hands those of the converted tables, under their DB2 names, to the destination once every table
// has been copied. Plain values.
#pragma once

#include <string>
#include <utility>
#include <vector>

// One foreign key: `fields` of `table` refer to `ref_fields` of `ref_table`, position by position.
struct udb_relationship {
    std::u16string name;
    std::u16string table;
    std::vector<std::u16string> fields;
    std::u16string ref_table;
    std::vector<std::u16string> ref_fields;
    // The referential actions as the source states them: "CASCADE", "SET NULL", "SET DEFAULT",
    // "RESTRICT" or "NO ACTION".
    std::u16string on_delete = u"NO ACTION";
    std::u16string on_update = u"NO ACTION";
    // The database holding ref_table when it is not the database of `table`; empty otherwise.
    std::u16string ref_database;
};

// What became of one foreign key a destination was asked to create.
struct udb_relationship_outcome {
    // What the destination changed or left out (a rule it does not have), one line each.
    std::vector<std::u16string> warnings;
    // Why the destination refused the key, as it said it; empty when the key was created.
    std::string failure;
};

class udb_relationships {
public:
    void append(udb_relationship relationship) { list_.push_back(std::move(relationship)); }
    size_t size() const noexcept { return list_.size(); }
    bool empty() const noexcept { return list_.empty(); }
    void clear() noexcept { list_.clear(); }
    const udb_relationship& operator[](size_t rel_idx) const { return list_[rel_idx]; }
    std::vector<udb_relationship>::const_iterator begin() const { return list_.begin(); }
    std::vector<udb_relationship>::const_iterator end() const { return list_.end(); }

private:
    std::vector<udb_relationship> list_;
};
