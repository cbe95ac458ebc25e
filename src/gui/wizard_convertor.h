// The wizard's converter: the shared converter plus the saved settings. It loads the settings
// of the last start when it is created and saves them when it is destroyed, through the key
// "Software\Ferrovane\Tarnbridge" of the current user (tk_reg_key).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/convertor.h"
#include "tk/settings_key.h"

class wizard_convertor : public quorvex_convertor {
public:
    wizard_convertor();
    ~wizard_convertor() override;

    // Loads (false) or saves (true) the saved settings; true when every value was transferred.
    // A value that cannot be read leaves its setting unchanged.
    bool serialize(bool store);
    // The first line of the last table's check; safe to read while the run goes on.
    std::string last_verification() const;
    void clear_last_verification() { report_verification(std::u16string(), {}, false); }

protected:
    // The wizard converts only what the user selected and prints nothing.
    bool is_console() const override { return false; }
    // Shown in an error box on the window thread.
    void report_unexpected_failure(const char* text) override;
    // Kept for the progress page and listed on the finish page: the lines of a table that differs
    // join the run's errors, those of an equal copy its result lines.
    void report_verification(const std::u16string& table, const std::vector<std::string>& lines,
                             bool differs) override;

private:
    bool transfer_utf8(bool store, std::string& value, const char* name);
    tk_reg_key reg_key_;
    mutable std::mutex verification_lock_;
    std::string last_verification_;
};
