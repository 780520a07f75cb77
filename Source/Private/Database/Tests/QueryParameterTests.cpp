#include <ZR/Database/Helpers.h>

#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/RunCommand.h>

#include <Data/Properties.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace Helpers = ZR::Database::Helpers;

std::string Describe(const std::vector<Helpers::QueryParameter>& found) {
    std::string text;
    for (const Helpers::QueryParameter& parameter : found)
        text += (text.empty() ? "" : "|") + parameter.Variable + "@" + std::to_string(parameter.Position);
    return text;
}

TEST(QueryParameters, ScannerCases) {
    const auto cases = ZrTesting::ReadCaseFiles("QueryParameters", ".txt");
    ASSERT_FALSE(cases.empty());
    for (const ZrTesting::CaseLine& line : cases) {
        ASSERT_EQ(line.Fields.size(), 2u) << line.Where();
        const std::string& sql = line.Fields[0];
        const std::string& expected = line.Fields[1];
        std::string got;
        try {
            got = Describe(Helpers::ParseQueryParameters(sql));
        } catch (const std::exception& e) {
            got = std::string("error: ") + e.what();
        }
        EXPECT_EQ(got, expected) << line.Where() << ": " << sql;
    }
}

TEST(QueryParameters, NamesAreTheVariablesWithoutDollarAndBraces) {
    const auto found = Helpers::ParseQueryParameters("${{id}} $x} ${}");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].Name, "id");
    EXPECT_EQ(found[0].Variable, "${{id}");
    EXPECT_EQ(found[1].Name, "x");
    EXPECT_EQ(found[2].Name, "");
    EXPECT_EQ(found[0].Value.GetType(), Data::Structures::ValueType::Invalid);
}

Data::Properties Parameters() {
    Data::Properties parameters;
    parameters.Register("id", Data::Variant(std::int32_t(5)), "");
    parameters.Register("name", Data::Variant::FromString("O'Brien"), "");
    parameters.Register("a", Data::Variant::FromString("${b}"), "");
    parameters.Register("b", Data::Variant::FromString("bee"), "");
    parameters.Register("line", Data::Variant::FromString("two\nlines; DROP TABLE t; --"), "");
    parameters.Register("ratio", Data::Variant(2.5), "");
    parameters.Register("flag", Data::Variant(true), "");
    return parameters;
}

TEST(QueryParameters, SubstitutionReplacesOnlyTheOccurrencesFound) {
    Data::Properties parameters = Parameters();
    EXPECT_EQ(ZR::Database::impl::ApplyQueryParameters("id = ${id} AND n = ${name} AND c = '${id}'",
                                                       parameters.GetInterface().GetRaw()),
              "id = 5 AND n = 'O''Brien' AND c = '${id}'");
    // The inserted literal of a is not scanned again; only the b of the text is replaced.
    EXPECT_EQ(ZR::Database::impl::ApplyQueryParameters("${a} ${b}", parameters.GetInterface().GetRaw()),
              "'${b}' 'bee'");
    EXPECT_EQ(ZrTesting::ErrorOf(
                  [&] { ZR::Database::impl::ApplyQueryParameters("${nope}", parameters.GetInterface().GetRaw()); }),
              "Property 'nope' does not exists within parameters object. Variable name is ${nope}");

    std::vector<Helpers::QueryParameter> found = Helpers::ParseQueryParameters("x = ${x}");
    auto [text, error] = Helpers::ApplyParameterValues("x = ${x}", found);
    EXPECT_EQ(text, "");
    ASSERT_FALSE(error.IsEmpty());
    EXPECT_STREQ(error->GetMessage(), "Parameter '${x}' value is not set!");
    EXPECT_EQ(error->GetCode(), 0);

    Data::ObjectList list;
    found[0].Value = Data::Variant(list.GetInterface());
    std::tie(text, error) = Helpers::ApplyParameterValues("x = ${x}", found);
    ASSERT_FALSE(error.IsEmpty());
    EXPECT_STREQ(error->GetMessage(), "Parameter '${x}' value type is not supported! Must be null, numeric, string, "
                                      "datetime, boolean or uuid! Specified type was ObjectList");
}

TEST(QueryParameters, BindingKindsGetMarkersInTextOrder) {
    const std::string sql = "SELECT ${a}, '${a}', ${b}";
    const auto found = Helpers::ParseQueryParameters(sql);
    EXPECT_EQ(Helpers::ReplaceParameters(sql, found, [](std::size_t n) { return "$" + std::to_string(n); }),
              "SELECT $1, '${a}', $2");
}

// The substituted text, run by the sqlite3 command line, gives back every value.
TEST(QueryParameters, SubstitutedTextsReadBackInSqlite) {
    Data::Properties parameters = Parameters();
    const std::string sql =
        ZR::Database::impl::ApplyQueryParameters("SELECT ${id}, ${name}, ${a}, ${b}, ${line}, ${ratio}, ${flag}, "
                                                 "'${id}' || ${name};",
                                                 parameters.GetInterface().GetRaw());
    const ZrTesting::CommandResult result =
        ZrTesting::RunCommand({"sqlite3", "-batch", "-separator", "\x1f", "-newline", "\x1e", ":memory:", sql});
    ASSERT_EQ(result.status, 0) << sql;
    std::vector<std::string> fields;
    std::string field;
    for (char c : result.output) {
        if (c == '\x1f' || c == '\x1e') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"5", "O'Brien", "${b}", "bee", "two\nlines; DROP TABLE t; --", "2.5",
                                                "1", "${id}O'Brien"}));
}

} // namespace
