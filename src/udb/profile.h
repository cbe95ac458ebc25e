// The in-memory form of a conversion profile: an ordered map of sections, each an ordered map of
// keys to values, all wide text ordered code unit by code unit. A profile lives for one load or
// one store; the converter and its two sides read and write their own sections.
//
// File format: UTF-8 text, "[section]" lines, then "key=value" lines (a bare key is a key with
// an empty value), CR LF line ends, lines of any length. A key or value that would not read back
// as it is (a line break or NUL inside, a blank at its end, the marker at its start, a key that
// is empty, starts with a blank or "[" or holds "=") is written as the marker "{qvx-escaped}"
// followed by the text with "\\", "\n", "\r", "\0", "\=" (keys) and "\s" (a last blank)
// escaped; everything else is written as it is, so profiles without such names and values read
// as they always did. A UTF-8 byte order mark at the start of the file is skipped.
#pragma once

#include <map>
#include <string>

class udb_profile {
public:
    using section = std::map<std::u16string, std::u16string>;

    udb_profile();

    // Reads the file into this profile; returns true. Throws tk_exception (level 1) when the file
    // cannot be opened ("Profile does not exist. ..."), is a directory or no regular file (a FIFO,
    // a device), or cannot be read to its end, and, naming the file and the line, when a line
    // holds a NUL byte or is not UTF-8 text or a key line comes before the first section.
    bool load(const std::u16string& path);
    // Writes the profile, readable and writable by its owner only (it holds passwords). A file
    // that cannot be opened is not written; no error is reported.
    void store(const std::u16string& path) const;

    // The value, or the empty text when the section or the key is missing.
    std::u16string get(const std::u16string& section_name, const std::u16string& key) const;
    // Creates the section when needed; an existing key keeps its old value.
    void set(const std::u16string& section_name, const std::u16string& key,
             const std::u16string& value);

    const std::map<std::u16string, section>& sections() const { return sections_; }
    // The section, or an empty one when missing.
    const section& get_section(const std::u16string& section_name) const;

private:
    std::map<std::u16string, section> sections_;
};
