// What the whole-migration tests share: the private MariaDB server's connection with the
// databases a suite loads into it, the stand-in's programs run as children, and the CSV that
// db2sim prints. The private MariaDB server must run (scripts/test starts it); without it every
// test fails.
#pragma once

#include <mysql.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <thread>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"

namespace qvx_test {

using cell = std::optional<std::string>;  // nullopt: NULL
using row = std::vector<cell>;
using rows = std::vector<row>;

// Runs a program in `folder` with the stand-in's environment; returns its output and status.
inline outcome run_program(const std::string& program, const std::vector<std::string>& args,
                           const fs::path& folder,
                           const std::function<void(pid_t)>& while_running = {}) {
    return run_child(program, args, folder,
                     {{"DB2SIM_HOME", (folder / "db2").string()},
                      {"QVX_DB2_CLI", QVX_TEST_DB2SIM_LIB}},
                     0, while_running);
}

// RFC 4180 as db2sim --csv writes it: an empty unquoted field is NULL, "" the empty text.
inline rows parse_csv(const std::string& text) {
    rows lines;
    row current;
    size_t pos = 0;
    while (pos < text.size()) {
        cell field;
        if (text[pos] == '"') {
            std::string value;
            ++pos;
            while (pos < text.size()) {
                if (text[pos] == '"' && pos + 1 < text.size() && text[pos + 1] == '"') {
                    value += '"';
                    pos += 2;
                } else if (text[pos] == '"') {
                    ++pos;
                    break;
                } else {
                    value += text[pos++];
                }
            }
            field = value;
        } else {
            size_t end = text.find_first_of(",\r\n", pos);
            if (end == std::string::npos) end = text.size();
            if (end > pos) field = text.substr(pos, end - pos);
            pos = end;
        }
        current.push_back(field);
        if (pos < text.size() && text[pos] == ',') {
            ++pos;
            continue;
        }
        if (pos < text.size() && text[pos] == '\r') ++pos;
        ++pos;  // the line feed
        lines.push_back(std::move(current));
        current.clear();
    }
    return lines;
}

inline std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// A connection to the test server (sessions in UTC, so TIMESTAMP values read as instants) and
// the databases loaded through it, dropped again at the end.
class mariadb_fixture {
public:
    ~mariadb_fixture() {
        if (handle_ == nullptr) return;
        for (const auto& name : databases_) execute("DROP DATABASE IF EXISTS `" + name + "`");
        mysql_close(handle_);
    }

    // Connects; the text of what failed, empty on success.
    std::string connect() {
        host_ = env_or_empty("QVX_MYSQL_HOST");
        port_ = env_or_empty("QVX_MYSQL_PORT");
        user_ = env_or_empty("QVX_MYSQL_USER");
        password_ = env_or_empty("QVX_MYSQL_PASSWORD");
        if (host_.empty() || port_.empty() || user_.empty())
            return "QVX_MYSQL_HOST, QVX_MYSQL_PORT and QVX_MYSQL_USER must name the test server "
                   "(scripts/mariadb start)";
        handle_ = mysql_init(nullptr);
        mysql_options(handle_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        mysql_options(handle_, MYSQL_INIT_COMMAND, "SET time_zone = '+00:00'");
        if (mysql_real_connect(handle_, host_.c_str(), user_.c_str(), password_.c_str(), nullptr,
                               static_cast<unsigned>(std::atoi(port_.c_str())), nullptr,
                               CLIENT_MULTI_STATEMENTS) == nullptr)
            return std::string("cannot connect to MariaDB: ") + mysql_error(handle_);
        return std::string();
    }

    // Creates the database `prefix`_<process id> (utf8mb4) and runs the script in it; the text of
    // what failed, empty on success. `name` receives the database's name.
    std::string load(const std::string& prefix, const std::string& script, std::string& name) {
        name = prefix + "_" + std::to_string(getpid());
        databases_.push_back(name);
        std::string text = "DROP DATABASE IF EXISTS `" + name + "`; CREATE DATABASE `" + name +
                           "` CHARACTER SET utf8mb4; USE `" + name + "`;" + script;
        if (mysql_query(handle_, text.c_str()) != 0)
            return "loading " + name + ": " + mysql_error(handle_);
        do {
            if (MYSQL_RES* answer = mysql_store_result(handle_)) mysql_free_result(answer);
            if (mysql_errno(handle_) != 0) return "loading " + name + ": " + mysql_error(handle_);
        } while (mysql_next_result(handle_) == 0);
        if (mysql_errno(handle_) != 0) return "loading " + name + ": " + mysql_error(handle_);
        return std::string();
    }

    // The rows of a table or SELECT as text, binary values in upper-case hexadecimal and bits
    // as numbers, so that they read as the stand-in prints them.
    rows select(const std::string& database, const std::string& table) {
        mysql_select_db(handle_, database.c_str());
        rows types =
            query("SELECT DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                  database + "' AND TABLE_NAME = '" + table + "' ORDER BY ORDINAL_POSITION");
        rows names =
            query("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                  database + "' AND TABLE_NAME = '" + table + "' ORDER BY ORDINAL_POSITION");
        std::string list;
        for (size_t column_idx = 0; column_idx < types.size(); ++column_idx) {
            const std::string& type = *types[column_idx][0];
            std::string column = "`" + *names[column_idx][0] + "`";
            if (type.find("blob") != std::string::npos || type.find("binary") != std::string::npos)
                column = "HEX(" + column + ")";
            if (type == "bit") column += " + 0";
            list += (list.empty() ? "" : ", ") + column;
        }
        return query("SELECT " + list + " FROM `" + table + "`");
    }

    rows query(const std::string& statement) {
        rows result;
        if (mysql_query(handle_, statement.c_str()) != 0) {
            ADD_FAILURE() << statement << ": " << mysql_error(handle_);
            return result;
        }
        MYSQL_RES* answer = mysql_store_result(handle_);
        if (answer == nullptr) return result;
        unsigned columns = mysql_num_fields(answer);
        while (MYSQL_ROW values = mysql_fetch_row(answer)) {
            unsigned long* lengths = mysql_fetch_lengths(answer);
            row line;
            for (unsigned column_idx = 0; column_idx < columns; ++column_idx) {
                if (values[column_idx] == nullptr)
                    line.push_back(std::nullopt);
                else
                    line.push_back(std::string(values[column_idx], lengths[column_idx]));
            }
            result.push_back(std::move(line));
        }
        mysql_free_result(answer);
        return result;
    }

    // Runs a statement that returns no rows; its error text, empty on success.
    std::string execute(const std::string& statement) {
        if (mysql_query(handle_, statement.c_str()) == 0) return std::string();
        return mysql_error(handle_);
    }

    // The agent's MySQL options.
    std::vector<std::string> options() const {
        return {"--mysqlh=" + host_, "--port=" + port_, "--mysqlu=" + user_,
                "--mysqlp=" + password_};
    }

    MYSQL* handle() const { return handle_; }
    const std::string& host() const { return host_; }
    const std::string& port() const { return port_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }

private:
    MYSQL* handle_ = nullptr;
    std::string host_, port_, user_, password_;
    std::vector<std::string> databases_;
};

// A test of whole migrations: the suite's MariaDB connection, and for every test a folder of its
// own holding a fresh stand-in database E2E, into which the agent migrates schema APP.
class migration_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mariadb_ = new mariadb_fixture;
        setup_failure_ = new std::string(mariadb_->connect());
    }
    static void TearDownTestSuite() {
        delete mariadb_;
        delete setup_failure_;
        mariadb_ = nullptr;
        setup_failure_ = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ("", *setup_failure_);
        std::string pattern = (fs::temp_directory_path() / "qvx_e2e_XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        folder_ = pattern;
        fs::create_directory(folder_ / "db2");
        outcome created = db2sim({"create", "E2E"});
        ASSERT_EQ(0, created.status) << created.err;
    }
    void TearDown() override {
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    // qvxagent with exactly these arguments.
    outcome agent(const std::vector<std::string>& args) const {
        return run_program(QVXAGENT_PATH, args, folder_);
    }
    // qvxagent, sent `signal_number` once its standard output holds `marker` (or after 60 s).
    outcome agent_signalled(const std::vector<std::string>& args, const std::string& marker,
                            int signal_number) const {
        const fs::path out_file = folder_ / ".stdout";
        return run_program(QVXAGENT_PATH, args, folder_, [&](pid_t child) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (read_text(out_file).find(marker) == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            kill(child, signal_number);
        });
    }
    // qvxagent migrating the MariaDB database into schema APP, with further options.
    outcome migrate(const std::string& database, const std::vector<std::string>& more = {}) const {
        std::vector<std::string> args = mariadb_->options();
        args.push_back("--dest=E2E");
        args.push_back("--src=" + database);
        args.push_back("--db2schema=app");
        args.insert(args.end(), more.begin(), more.end());
        return agent(args);
    }
    outcome db2sim(const std::vector<std::string>& args) const {
        return run_program(DB2SIM_PATH, args, folder_);
    }
    // Runs a statement in the stand-in; the rows of a SELECT (the header line removed).
    rows db2_sql(const std::string& statement) const {
        outcome result = db2sim({"sql", "E2E", "--csv", statement});
        EXPECT_EQ(0, result.status) << statement << "\n" << result.err;
        rows lines = parse_csv(result.out);
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }

    static inline mariadb_fixture* mariadb_ = nullptr;
    static inline std::string* setup_failure_ = nullptr;
    fs::path folder_;
};

}  // namespace qvx_test
