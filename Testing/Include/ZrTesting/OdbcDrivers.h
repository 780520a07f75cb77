#pragma once

#include <ZrTesting/TempFolder.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace ZrTesting {

// The ODBC drivers of the tests, registered in an odbcinst.ini of the test program's
// own (ODBCSYSINI), so that the system's files are neither needed nor read:
// "PostgreSQL Unicode" (psqlODBC) and "SQLite3" (SQLite's ODBC driver). Call Install
// before the first ODBC call of the program; isql started afterwards sees them too.
class OdbcDrivers {
public:
    static void Install() { static OdbcDrivers drivers; }

private:
    OdbcDrivers() {
        std::ofstream(m_folder / "odbcinst.ini") << "[PostgreSQL Unicode]\nDriver=" << Find("psqlodbcw.so")
                                                 << "\n\n[SQLite3]\nDriver=" << Find("libsqlite3odbc.so") << "\n";
        std::ofstream(m_folder / "odbc.ini") << "";
        ::setenv("ODBCSYSINI", m_folder.Path().c_str(), 1);
        ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
        ::setenv("ODBCINI", (m_folder / "odbc.ini").c_str(), 1);
    }

    static std::string Find(const std::string& name) {
        for (const char* folder : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc",
                                   "/usr/lib64/odbc"}) {
            const std::filesystem::path path = std::filesystem::path(folder) / name;
            if (std::filesystem::exists(path))
                return path.string();
        }
        throw std::runtime_error("ODBC driver not installed: " + name);
    }

    TempFolder m_folder;
};

} // namespace ZrTesting
