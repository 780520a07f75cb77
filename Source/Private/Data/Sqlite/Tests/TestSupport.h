#pragma once

#include <ZR/Data/SQLite/SQLite.h>

#include <Data/Exports.h>
#include <Data/Variant.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>
#include <ZrTesting/RunCommand.h>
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

inline bool HasSqliteCli() { return std::system("sqlite3 -version >/dev/null 2>&1") == 0; }

using ZrTesting::RunSqliteCli;

inline bool HasPython() { return std::system("/usr/bin/python3 -c pass >/dev/null 2>&1") == 0; }

using ZrTesting::RunPython;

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
