// One row read from the MySQL server: sql_record owns one sql_field per column, in column order,
// each a typed value converted from the server's text form by the column's MySQL type (see
// mysql_types.h), named after its column, with the byte length of this row's value as its size.
// A record belongs to the record-set that read it. Records of a table reader are refilled in
// place when the reader loads its next page, so the page costs no allocation beyond the values.
#pragma once

#include <string>

#include "udb/schema.h"

struct st_mysql_field;

class sql_field : public udb_field {
public:
    using udb_field::udb_field;
};

class sql_record : public udb_record {
public:
    // What a text value that is no UTF-8 becomes (a lone surrogate of a ucs2 column arrives so):
    // the server's answers about a schema fail with the UTF-8 conversion error, since what they
    // describe would be lost; rows of a table or query give a VT_ERROR value showing the bytes
    // (\xNN), which the writer refuses with its record.
    enum class bad_text { fail, refuse_value };

    // Builds the fields of one fetched row: `fields` the result's column descriptions (null
    // raises tk_mail_assertion sql_rec 17), `lengths` the row's value lengths, `row` its values
    // (a null value is SQL NULL).
    sql_record(unsigned n_fields, const st_mysql_field* fields, const unsigned long* lengths,
               char** row, bad_text policy = bad_text::fail);
    // Replaces the values by those of another row of the same result; the fields keep their
    // names. On a conversion error the record is left partly refilled.
    void assign(const st_mysql_field* fields, const unsigned long* lengths, char** row);

private:
    static void fill(udb_field& field, const st_mysql_field& description, const char* value,
                     unsigned long length, bad_text policy);

    bad_text policy_;
};
