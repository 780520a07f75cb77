#pragma once

#include <ZR/Data/SQLite/SQLite.h>

#include <Data/Exports.h>
#include <Data/Variant.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>
#include <ZrTesting/TempFolder.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace SqliteTests {

using ZrTesting::ErrorOf;
using ZrTesting::TempFolder;

// Runs a program with a script fed on standard input (no shell quoting of the
// script); returns its standard output and error.
inline std::string RunWithScript(const std::string& program, const std::string& script) {
    TempFolder folder;
    const std::string path = folder / "script";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(script.data(), 1, script.size(), file);
        std::fclose(file);
    }
    const std::string command = program + " < '" + path + "' 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t read;
        while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, read);
        ::pclose(pipe);
    }
    return output;
}

inline bool HasSqliteCli() { return std::system("sqlite3 -version >/dev/null 2>&1") == 0; }

// The sqlite3 command line on a database, running the SQL.
inline std::string RunSqliteCli(const std::string& database, const std::string& sql) {
    return RunWithScript("sqlite3 -batch -bail '" + database + "'", sql);
}

inline bool HasPython() { return std::system("/usr/bin/python3 -c pass >/dev/null 2>&1") == 0; }

// Debian's Python running the script.
inline std::string RunPython(const std::string& script) { return RunWithScript("/usr/bin/python3 -", script); }

inline ::Data::Variant MakeJson(const std::string& text) {
    Core::Ptr<::Data::Interfaces::IJsonDocument> document;
    Data_CreateJsonDocument(document.GetAddressOf());
    document->SetText(text.data(), text.size());
    return ::Data::Variant(document);
}

inline ::Data::Variant MakeXml(const std::string& text) {
    Core::Ptr<::Data::Interfaces::IXmlDocument> document;
    Data_CreateXmlDocument(document.GetAddressOf());
    document->SetText(text.data(), text.size());
    return ::Data::Variant(document);
}

inline ::Data::Variant MakeArray(const std::vector<unsigned char>& bytes) {
    Core::Ptr<::Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    array->Assign(bytes.data(), 1, bytes.size());
    return ::Data::Variant(array);
}

inline ZR::Data::SQLite::SQLite Open(const std::string& path, bool readOnly = false) {
    return ZR::Data::SQLite::SQLite(Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(path, readOnly));
}

inline void Exec(const ZR::Data::SQLite::SQLite& db, const std::string& sql) {
    db.Prepare(sql)->Execute(nullptr, nullptr);
}

} // namespace SqliteTests
