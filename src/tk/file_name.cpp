/*
 * Builds the split forms of a file path for tk_fname and tk_file_wname. Each constructor first
 * makes the path absolute and lexically normal, then split cuts it at the last '/' and the last
 * '.'. The wide class narrows its input to the locale charset, splits that, and widens each part
 * back. An empty path is replaced by the running program's own path, and only its folder is kept.
 */
#include "tk/file_name.h"

#include <filesystem>
#include <system_error>

#include "tk/exceptions.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {

// Holds the three parts in the same form the classes store them: the extension keeps its dot and
// the folder keeps its trailing '/'.
struct split_path {
    std::string ext, fname, dir;
};

// Splits an absolute path; the extension starts at the last '.' of the last component.
split_path split(const std::string& absolute, bool keep_name) {
    split_path parts;
    size_t slash = absolute.rfind('/');
    // For "/home/a/b.tar.gz", dir is "/home/a/", name is "b.tar.gz", fname is "b.tar" and ext is
    // ".gz".
    parts.dir = absolute.substr(0, slash + 1);
    if (!keep_name) return parts;
    std::string name = absolute.substr(slash + 1);
    size_t dot = name.rfind('.');
    // A dot at position 0 is not an extension, so ".profile" stays whole as fname with an empty
    // ext.
    if (dot != std::string::npos && dot != 0) {
        parts.ext = name.substr(dot);
        name.resize(dot);
    }
    parts.fname = name;
    return parts;
}

bool make_absolute(const std::string& path, std::string& absolute) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error) return false;
    // lexically_normal folds "." and ".." without touching the file system, so "/x/./y/../z"
    // becomes "/x/z" even when none of it exists.
    absolute = full.lexically_normal().string();
    return true;
}

}  // namespace

tk_fname::tk_fname(const char* path) {
    if (path == nullptr) throw tk_mail_assertion("tk_fname", 28);
    std::string absolute;
    // For the program path, split is called with keep_name false, so only dir is filled.
    bool program = *path == '\0';
    if (program)
        absolute = tk_get_module_path();
    else if (!make_absolute(path, absolute))
        throw tk_mail_assertion("tk_fname", 36);
    split_path parts = split(absolute, !program);
    ext = parts.ext;
    fname = parts.fname;
    dir = parts.dir;
}

tk_file_wname::tk_file_wname(const char16_t* path) {
    if (path == nullptr) throw tk_mail_assertion("tk_fname", 75);
    TK_TRACE(1, "tk_file_wname::initialize(%s)", TK_W(std::u16string_view(path)));
    std::string narrow;
    bool program = *path == u'\0';
    if (program) {
        narrow = tk_get_module_path();
    } else {
        std::string given;
        // Both a failed narrowing and a failed absolute conversion throw the same assertion.
        if (!tk_wide_to_ansi(path, given) || !make_absolute(given, narrow))
            throw tk_mail_assertion("tk_fname", 83);
    }
    split_path parts = split(narrow, !program);
    ext = tk_from_ansi(parts.ext);
    fname = tk_from_ansi(parts.fname);
    dir = tk_from_ansi(parts.dir);
}
