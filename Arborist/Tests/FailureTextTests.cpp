// What the boxes tell of a failure: a database that is not there in the interface's words, with
// the texts psql (libpq) and the connection give for it; any other failure as it is.
#include <Arb/FailureText.h>

#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* Unreachable = "Podatkovna baza ni dosegljiva: povezave z njo ni mogoče vzpostaviti ali se je "
                                    "prekinila. Preverite omrežno povezavo in poskusite znova.";

TEST(DatabaseFailureText, ADatabaseThatIsNotThereIsToldInSlovenianAndOtherFailuresStayAsTheyAre) {
    // libpq's own words for a server that does not listen (port 1 on this machine).
    const ZrTesting::CommandResult refused = ZrTesting::RunCommand(
        {"/usr/bin/psql", "-X", "-w", "-h", "127.0.0.1", "-p", "1", "-U", "nobody", "-c", "SELECT 1", "postgres"},
        {.input = std::nullopt, .errorsToOutput = true});
    ASSERT_NE(refused.status, 0);
    ASSERT_NE(refused.output.find("127.0.0.1"), std::string::npos) << refused.output;
    for (const std::string& technical :
         {refused.output, std::string("Failed to execute the queued work of the connection!"),
          std::string("Failed to connect to the database!"),
          std::string("server closed the connection unexpectedly\n\tThis probably means the server terminated "
                      "abnormally"),
          std::string("[08S01] Communication link failure"),
          std::string("The connection to the database server 127.0.0.1:5432 (database \"op\") was lost: server "
                      "closed the connection unexpectedly."),
          std::string("Not connected to the database!")}) {
        const std::string shown = Arb::DatabaseFailureForUser(technical);
        EXPECT_EQ(shown.rfind(Unreachable, 0), 0u) << technical;
        EXPECT_EQ(shown.find("Failed"), std::string::npos) << shown;
        // A box of any failure (a mode that reads its table) says the same.
        EXPECT_EQ(Arb::FailureForUser(technical), shown) << technical;
    }
    // The system's own words of a refused connection are a database's only where a database
    // failed: elsewhere they stay as they are.
    EXPECT_EQ(Arb::DatabaseFailureForUser("connect: Connection refused").rfind(Unreachable, 0), 0u);
    EXPECT_EQ(Arb::FailureForUser("connect: Connection refused"), "connect: Connection refused");
    // A refusal of the database itself (a trigger's exception) says what it says.
    EXPECT_EQ(Arb::DatabaseFailureForUser("ERROR:  no writes today"), "ERROR:  no writes today");
    EXPECT_EQ(Arb::DatabaseFailureForUser("Couldn't connect to server"),
              Arb::FailureForUser("Couldn't connect to server"));
}

} // namespace
