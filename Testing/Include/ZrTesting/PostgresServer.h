#pragma once

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace ZrTesting {

// The address and sign-in of the shared PostgreSQL server that the CTest fixture
// "Postgres" starts (Testing/Servers/postgres_server.py). Suites listed under
// POSTGRES_SUITES of zr_add_tests get its state file in ZR_POSTGRES_STATE.
struct PostgresServer {
    std::string Host;
    std::string Port;
    std::string User;
    std::string Password;

    // The server of the fixture; none when the program runs outside CTest (no
    // ZR_POSTGRES_STATE). A state file named but unreadable throws: the fixture failed.
    static std::optional<PostgresServer> Find() {
        const char* path = std::getenv("ZR_POSTGRES_STATE");
        if (path == nullptr || *path == '\0')
            return std::nullopt;
        std::ifstream input(path);
        if (!input)
            throw std::runtime_error(std::string("The PostgreSQL fixture did not start: no ") + path);
        std::map<std::string, std::string> state;
        std::string line;
        while (std::getline(input, line)) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos)
                state[line.substr(0, equals)] = line.substr(equals + 1);
        }
        PostgresServer server{state["PGHOST"], state["PGPORT"], state["PGUSER"], state["PGPASSWORD"]};
        if (server.Host.empty() || server.Port.empty() || server.User.empty())
            throw std::runtime_error(std::string("The PostgreSQL state file is incomplete: ") + path);
        return server;
    }

    // A libpq connection string for one database of the server.
    std::string ConnectionString(std::string_view database) const {
        return "host=" + Host + " port=" + Port + " user=" + User + " password=" + Password +
               " dbname=" + std::string(database);
    }
};

// A database of its own on the shared server, with PostGIS, dropped again at the end:
// each test program makes one (for instance in SetUpTestSuite), so that programs that
// run at the same time never see each other's tables.
class PostgresDatabase {
public:
    PostgresDatabase(PostgresServer server, std::string_view prefix)
        : m_server(std::move(server)), m_name(std::string(prefix) + "_" + std::to_string(::getpid())) {
        // psql and libpq read the sign-in from the environment of this test program.
        ::setenv("PGHOST", m_server.Host.c_str(), 1);
        ::setenv("PGPORT", m_server.Port.c_str(), 1);
        ::setenv("PGUSER", m_server.User.c_str(), 1);
        ::setenv("PGPASSWORD", m_server.Password.c_str(), 1);
        Check(RunSql("postgres", "DROP DATABASE IF EXISTS " + m_name + "; CREATE DATABASE " + m_name + ";"));
        Check(Run("SET client_min_messages = warning; CREATE EXTENSION postgis;"));
    }
    ~PostgresDatabase() { RunSql("postgres", "DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE);"); }
    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    // The database of the fixture's server named after the prefix and this process;
    // null (the caller skips) when the program runs outside CTest.
    static std::unique_ptr<PostgresDatabase> Create(std::string_view prefix) {
        std::optional<PostgresServer> server = PostgresServer::Find();
        if (!server)
            return nullptr;
        return std::make_unique<PostgresDatabase>(std::move(*server), prefix);
    }

    const std::string& Name() const noexcept { return m_name; }
    const PostgresServer& Server() const noexcept { return m_server; }
    std::string ConnectionString() const { return m_server.ConnectionString(m_name); }

    // Runs SQL text through psql in this database, stopping at the first error; the
    // output is unaligned, one row a line, fields separated by "|", errors included.
    CommandResult Run(std::string_view sql) const { return RunSql(m_name, sql); }

    // The output of SQL that must succeed; throws with psql's message otherwise.
    std::string Query(std::string_view sql) const { return Check(Run(sql)); }

    // Every statement of this database's sessions opened from now on goes to the server's
    // log (log_statement = all), which ServerLog reads.
    void LogStatements() const { Query("ALTER DATABASE " + m_name + " SET log_statement = 'all';"); }

    // The shared server's log so far ("server.log" in the fixture's folder), from the byte
    // offset on: a test that reads the log takes ServerLogSize at its start, so that what an
    // earlier run against the same server wrote does not count. Empty outside CTest.
    static std::string ServerLog(std::uint64_t from = 0) {
        std::ifstream log(ServerLogPath(), std::ios::binary);
        if (!log || !log.seekg(static_cast<std::streamoff>(from)))
            return {};
        return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    }

    // The log's size now, the offset from which ServerLog reads only what follows.
    static std::uint64_t ServerLogSize() {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(ServerLogPath(), error);
        return error ? 0 : static_cast<std::uint64_t>(size);
    }

    // The logged statements whose text holds marker, each with the parameter line that the
    // server writes after it ("parameters: $1 = '...'"; empty for a statement without), in
    // the log from the byte offset on (see ServerLog).
    static std::vector<std::pair<std::string, std::string>> LoggedStatements(std::string_view marker,
                                                                             std::uint64_t from = 0) {
        std::vector<std::pair<std::string, std::string>> found;
        std::istringstream log(ServerLog(from));
        std::string line;
        bool open = false;
        while (std::getline(log, line)) {
            if (open && line.find("DETAIL:  parameters: ") != std::string::npos) {
                found.back().second = line.substr(line.find("parameters: ") + 12);
                open = false;
                continue;
            }
            open = false;
            if (line.find("LOG:  ") != std::string::npos && line.find(marker) != std::string::npos) {
                found.emplace_back(line, std::string());
                open = true;
            }
        }
        return found;
    }

private:
    // "server.log" in the folder the fixture's state names; empty outside CTest.
    static std::string ServerLogPath() {
        const char* state = std::getenv("ZR_POSTGRES_STATE");
        if (state == nullptr)
            return {};
        std::ifstream input(state);
        std::string folder;
        for (std::string line; std::getline(input, line);)
            if (line.rfind("FOLDER=", 0) == 0)
                folder = line.substr(7);
        return folder + "/server.log";
    }

    CommandResult RunSql(const std::string& database, std::string_view sql) const {
        // Through a file: statements may be far longer than one argument may be.
        TempFolder folder;
        const std::string script = folder / "script.sql";
        std::ofstream(script, std::ios::binary) << sql;
        return RunCommand({"psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", database, "-f", script},
                          true);
    }

    static std::string Check(const CommandResult& result) {
        if (result.status != 0)
            throw std::runtime_error("psql failed: " + result.output);
        return result.output;
    }

    PostgresServer m_server;
    std::string m_name;
};

} // namespace ZrTesting
