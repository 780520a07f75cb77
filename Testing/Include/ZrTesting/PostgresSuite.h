#pragma once

#include <ZrTesting/PostgresServer.h>

#include <gtest/gtest.h>

#include <string_view>

namespace ZrTesting {

// A gtest fixture whose suite has a database of its own on the CTest fixture's server: the
// suite's SetUpTestSuite opens it with OpenDatabase, it is dropped after the suite's last
// test, and every test skips where there is none (outside CTest). `Base` is the gtest base
// (::testing::Test, ::testing::TestWithParam<...>). A suite's own set-up for each test goes
// in SetUpWithDatabase, which runs only where the database is; a suite whose tests skip for
// reasons of its own as well checks those in its SetUp and then calls this one.
template <typename Base = ::testing::Test>
class PostgresSuite : public Base {
protected:
    // The database named after the prefix and this process; false outside CTest.
    static bool OpenDatabase(std::string_view prefix) {
        Server = PostgresDatabase::Create(prefix).release();
        return Server != nullptr;
    }
    static void TearDownTestSuite() {
        delete Server;
        Server = nullptr;
    }

    void SetUp() override {
        if (Server == nullptr)
            GTEST_SKIP() << "needs the CTest fixture Postgres";
        SetUpWithDatabase();
    }
    virtual void SetUpWithDatabase() {}

    static inline PostgresDatabase* Server = nullptr;
};

} // namespace ZrTesting
