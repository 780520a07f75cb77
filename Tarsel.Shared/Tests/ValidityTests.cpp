// Restriction validity: the duration and display texts from a case file, the JSON document
// of the "Validity" attribute, and a round trip of random validities checked by Python's
// json and datetime, also in a time zone far from UTC.

#include <Tarsel/Modules/Restriction/Validity.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace {

using namespace Arb::Components::Restriction;

// The text is parsed with its length, so it needs no terminator. The document lives on the heap
// under shared ownership because the returned object is built from it after the local pointer has
// gone. Text that isn't JSON stops here with its own message, so a typing slip in a test can't
// pass for a reading error of the code under test.
Data::JsonObject Parse(const std::string& text) {
    auto document = std::make_shared<rapidjson::Document>();
    document->Parse(text.data(), text.size());
    if (document->HasParseError())
        throw std::runtime_error("test JSON does not parse: " + text);
    return Data::JsonObject(document);
}

// Tests compare this text character by character, so the order of members and the absence of
// spaces count, not only the values.
std::string Compact(const Data::JsonObject& object) { return object.ToJsonDocument().GetCompactText(); }

// The result of one case line's operation as text, or "!" and the message it fails with.
std::string RunCase(const std::vector<std::string>& f) {
    // The catch turns a failure into an ordinary result, so one case line can expect either a
    // value or an error text, and a failing line doesn't stop the lines after it.
    try {
        const std::string& op = f[0];
        // The two numbers go to the call in reverse: f[2] is the first argument and f[1] the
        // second.
        if (op == "format")
            return FormatIsoDuration(std::stoi(f[2]), std::stoi(f[1]));
        if (op == "parse") {
            // Two readers of the same text are held to one answer. A mismatch is recorded by
            // EXPECT_EQ and the case still returns its result. A text the first reader rejects
            // never gets to the second, so error cases cover ParseIsoDuration alone.
            const auto [months, days] = ParseIsoDuration(f[1]);
            const DatePeriod period = DatePeriod::FromIsoDuration(f[1]);
            EXPECT_EQ(period, DatePeriod(months, days));
            return std::to_string(months) + "\t" + std::to_string(days);
        }
        if (op == "display")
            return GetDatePeriodDisplayText(f[1], false);
        if (op == "short")
            return GetDatePeriodDisplayText(f[1], true);
        if (op == "integer")
            return std::to_string(ParseInteger(f[1]));
        if (op == "split") {
            // The four numbers are joined by tabs because the expected fields of the case line are
            // joined the same way before the comparison.
            const auto [start, end] = SplitDatePeriodRange(f[1]);
            return std::to_string(start.month) + "\t" + std::to_string(start.day) + "\t" + std::to_string(end.month) +
                   "\t" + std::to_string(end.day);
        }
        if (op == "month")
            return std::to_string(GetMonthFromName(f[1]));
        // Returned without "!", so a misspelt operation in the case file shows up as a mismatch on
        // its line instead of being skipped.
        return "unknown operation";
    } catch (const std::exception& e) {
        return std::string("!") + e.what();
    }
}

TEST(ValidityTextTest, CasesOfTheCaseFile) {
    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("TarselProducts") / "validity_texts.cases");
    // Without this, a case file that yields no lines would pass with nothing checked.
    ASSERT_FALSE(cases.empty());
    for (const auto& line : cases) {
        std::string expected;
        // The fields after the inputs are the expected result: "format" has two inputs, so its
        // result starts at index 3, the others have one and start at 2. For example, the fields
        // parse, P3M15D, 3, 15 give "3", a tab and "15", just what RunCase builds from the months
        // and days.
        for (std::size_t i = line.Fields[0] == "format" ? 3 : 2; i < line.Fields.size(); ++i)
            expected += (expected.empty() ? "" : "\t") + line.Fields[i];
        if (line.Fields.size() == 2) // an expected empty text
            expected.clear();
        EXPECT_EQ(RunCase(line.Fields), expected) << line.Where();
    }
}

TEST(ValidityTextTest, MonthNamesFullAndShort) {
    EXPECT_EQ(GetMonthName(10, true), "Oct");
    EXPECT_EQ(GetMonthName(10, false), "Oktober");
    EXPECT_EQ(GetMonthName(5, true), "Maj");
    // Month numbers outside 1 to 12 give an empty name, not an exception; 0 and 13 are the nearest
    // values on each side.
    EXPECT_EQ(GetMonthName(0, false), "");
    EXPECT_EQ(GetMonthName(13, true), "");
    // Only the full names are read back here; the short form is checked for writing alone.
    for (std::int32_t month = 1; month <= 12; ++month)
        EXPECT_EQ(GetMonthFromName(GetMonthName(month, false)), month);
    EXPECT_EQ(DatePeriod(3, 15).ToIsoDuration(), "P3M15D");
}

// Every pair of 32-bit parts reads back from its own text, the extremes and negatives included.
TEST(ValidityTextTest, RandomPeriodsReadBackFromTheirText) {
    // The fixed seed repeats the same engine output in each run, so a failing period can be found
    // again with the same build.
    std::mt19937 random(20241229);
    std::uniform_int_distribution<std::int32_t> any(std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max());
    // The narrow range makes zeros, small negatives and everyday values common, which draws from
    // the full 32-bit range would almost never give.
    std::uniform_int_distribution<std::int32_t> small(-40, 400);
    std::vector<DatePeriod> periods = {
        {0, 0}, {std::numeric_limits<std::int32_t>::min(), 1}, {1, std::numeric_limits<std::int32_t>::max()}, {-1, -1}};
    // The remainders by 2 and 3 mix the two ranges in all four ways: i = 0 takes both parts from
    // the small range, 1 both from the full one, 2 a small month with any day, 3 the reverse.
    for (int i = 0; i < 2000; ++i)
        periods.emplace_back(i % 2 ? any(random) : small(random), i % 3 ? any(random) : small(random));
    for (const DatePeriod& period : periods)
        EXPECT_EQ(DatePeriod::FromIsoDuration(period.ToIsoDuration()), period) << period.ToIsoDuration();
}

// The delay key is written even when there is no delay, as null. Reading depends on this, since an
// absent key is an error there.
TEST(ValidityJsonTest, NoneWithoutDelayIsExactlyTypeAndNullDelay) {
    EXPECT_EQ(Compact(ValidityToJson(Validity{})), R"({"type":"None","delay":null})");
    Validity withParts; // parts of other kinds are not written
    withParts.datePeriod.push_back({DatePeriod(1, 1), DatePeriod(2, 2)});
    withParts.dateInterval.from = Data::DateTime::FromIso8601("2024-01-01");
    // A month part of zero is left out, so the text is P30D and not P0M30D.
    withParts.delay = DatePeriod(0, 30);
    EXPECT_EQ(Compact(ValidityToJson(withParts)), R"({"type":"None","delay":"P30D"})");
}

TEST(ValidityJsonTest, PeriodsAndIntervalsAreWrittenInMemberOrder) {
    Validity periods;
    periods.type = ValidityType::DatePeriod;
    // An empty list is still written as []. Leaving the member out would make the document
    // unreadable, because a DatePeriod without its datePeriod key is rejected.
    EXPECT_EQ(Compact(ValidityToJson(periods)), R"({"type":"DatePeriod","datePeriod":[],"delay":null})");
    EXPECT_TRUE(ValidityFromJson(ValidityToJson(periods)).datePeriod.empty());
    // Each pair becomes one string, start and end joined by a slash, and the pairs keep their
    // order.
    periods.datePeriod = {{DatePeriod(3, 1), DatePeriod(9, 30)}, {DatePeriod(0, 60), DatePeriod(0, 90)}};
    periods.delay = DatePeriod(0, 14);
    EXPECT_EQ(Compact(ValidityToJson(periods)),
              R"({"type":"DatePeriod","datePeriod":["P3M1D/P9M30D","P60D/P90D"],"delay":"P14D"})");

    Validity interval;
    interval.type = ValidityType::DateInterval;
    interval.dateInterval.from = Data::DateTime::FromIso8601("2024-02-29T23:59:58Z");
    EXPECT_EQ(Compact(ValidityToJson(interval)),
              R"({"type":"DateInterval","dateInterval":{"from":"2024-02-29","to":null},"delay":null})");
    EXPECT_EQ(DateIntervalToJson(interval.dateInterval), R"({"from":"2024-02-29","to":null})");
    // The time of day is lost; the date is held at 00:00 UTC.
    const Validity read = ValidityFromJson(ValidityToJson(interval));
    EXPECT_EQ(read.type, ValidityType::DateInterval);
    // 2024-02-29 is day 19782 after 1970-01-01, and 19782 times 86400000 is this number. The
    // 23:59:58 of the source value would have added 86398000.
    EXPECT_EQ(read.dateInterval.from.GetPosixMilliseconds(), 1709164800000);
    EXPECT_TRUE(read.dateInterval.to.IsEmpty());
}

TEST(ValidityJsonTest, ReadingFailsOnMissingOrMistypedMembers) {
    ZR_EXPECT_THROW_MESSAGE(ValidityFromJson(Parse(R"({"type":"None"})")), "Key delay does not exist!");
    // An absent type counts as None, so the empty object gets as far as the delay and fails on
    // that key.
    ZR_EXPECT_THROW_MESSAGE(ValidityFromJson(Parse(R"({})")), "Key delay does not exist!");
    ZR_EXPECT_THROW_MESSAGE(ValidityFromJson(Parse(R"({"type":"DatePeriod","delay":null})")),
                            "Key datePeriod does not exist!");
    ZR_EXPECT_THROW_MESSAGE(ValidityFromJson(Parse(R"({"type":"DateInterval","delay":null})")),
                            "Key dateInterval does not exist!");
    ZR_EXPECT_THROW_MESSAGE(ValidityFromJson(Parse(R"({"type":"DatePeriod","datePeriod":{},"delay":null})")),
                            "Expected array");
    // A period without a slash gives one piece, and asking for the second is what fails.
    ZR_EXPECT_THROW_MESSAGE(ValidityFromJson(Parse(R"({"type":"DatePeriod","datePeriod":["P3M1D"],"delay":null})")),
                            "invalid vector subscript");
    ZR_EXPECT_THROW_MESSAGE(
        ValidityFromJson(Parse(R"({"type":"DateInterval","dateInterval":{"from":"soon"},"delay":null})")),
        "Must be datetime type! Meaning: Must implement Data::IDateTime interface");
    ZR_EXPECT_THROW_MESSAGE(
        ValidityFromJson(Parse(R"({"type":"DateInterval","dateInterval":{"from":5},"delay":null})")),
        "Must be datetime type! Meaning: Must implement Data::IDateTime interface");
    // A kind this program does not know is not read as None, so it cannot be saved over.
    ZR_EXPECT_THROW_MESSAGE(ValidityFromJson(Parse(R"({"type":"Weekly","delay":null})")),
                            "Unknown validity type: Weekly");
    // Type names are matched with their case, so "none" is as unknown as "Weekly".
    ZR_EXPECT_THROW_MESSAGE(ValidityFromJson(Parse(R"({"type":"none","delay":null})")), "Unknown validity type: none");
}

TEST(ValidityJsonTest, LenientReadings) {
    // No object, an absent or null type: None.
    EXPECT_EQ(ValidityFromJson(Parse("[1,2]")).type, ValidityType::None);
    // Neither an array nor an empty JsonObject needs a delay key, unlike an object without one,
    // which fails.
    EXPECT_EQ(ValidityFromJson(Data::JsonObject()).type, ValidityType::None);
    // A null type means None, yet the delay is still read and kept.
    EXPECT_EQ(ValidityFromJson(Parse(R"({"type":null,"delay":"P3M0D"})")).delay, DatePeriod(3, 0));
    EXPECT_FALSE(ValidityFromJson(Parse(R"({"delay":null})")).delay.has_value());
    // Three pieces read as two; the parts of other kinds are not read.
    const Validity v = ValidityFromJson(
        Parse(R"({"type":"DatePeriod","datePeriod":["P1M2D/P3M4D/P5M6D"],"dateInterval":{"from":"x"},"delay":null})"));
    // An assertion that ends the test, because the next lines index the first element. The "x" in
    // dateInterval would raise the datetime error if that member were read for this type.
    ASSERT_EQ(v.datePeriod.size(), 1u);
    EXPECT_EQ(v.datePeriod[0].first, DatePeriod(1, 2));
    EXPECT_EQ(v.datePeriod[0].second, DatePeriod(3, 4));
    EXPECT_TRUE(v.dateInterval.from.IsEmpty());
}

// Writes 1,000 random validities, one JSON text a line, each as this program would write it.
constexpr const char* GenerateScript = R"PY(
import json, random, datetime
random.seed(20241229)
def duration(m, d):
    return "P" + (f"{m}M" if m != 0 else "") + f"{d}D"
def date():
    if random.random() < 0.2:
        return None
    return (datetime.date(1900, 1, 1) + datetime.timedelta(days=random.randrange(0, 73000))).isoformat()
for _ in range(1000):
    kind = random.choice(["None", "DateInterval", "DatePeriod"])
    v = {"type": kind}
    if kind == "DateInterval":
        v["dateInterval"] = {"from": date(), "to": date()}
    if kind == "DatePeriod":
        v["datePeriod"] = [duration(random.choice([0, random.randint(1, 12)]), random.randint(0, 366)) + "/" +
                           duration(random.randint(0, 12), random.randint(0, 31)) for _ in range(random.randint(0, 4))]
    v["delay"] = None if random.random() < 0.3 else duration(random.choice([0, 0, random.randint(1, 3)]), random.randint(0, 90))
    print(json.dumps(v, separators=(",", ":")))
)PY";

// Reads the generated texts and this program's answers (the written text, then the values
// read: type, the interval's dates as epoch milliseconds, the periods, the delay) and checks both.
constexpr const char* CheckScript = R"PY(
import json, sys, datetime
original = open(sys.argv[1]).read().splitlines()
answers = open(sys.argv[2]).read().splitlines()
assert len(original) == len(answers) == 1000, (len(original), len(answers))
def ms(text):
    if text is None:
        return "-"
    return str((datetime.date.fromisoformat(text) - datetime.date(1970, 1, 1)).days * 86400000)
def md(text):
    months, days = 0, 0
    body = text[1:]
    if "M" in body:
        m, body = body.split("M", 1)
        months = int(m)
    days = int(body[:-1])
    return f"{months},{days}"
bad = 0
for n, (o, a) in enumerate(zip(original, answers)):
    written, values = a.split("\t", 1)
    pairs = lambda s: json.loads(s, object_pairs_hook=lambda p: p)
    if pairs(written) != pairs(o):
        bad += 1; print("text", n, o, written); continue
    v = json.loads(o)
    expect = [v["type"]]
    if v["type"] == "DateInterval":
        expect += [ms(v["dateInterval"]["from"]), ms(v["dateInterval"]["to"])]
    if v["type"] == "DatePeriod":
        expect.append(";".join(md(s) + "/" + md(e) for s, e in (p.split("/") for p in v["datePeriod"])))
    expect.append("-" if v["delay"] is None else md(v["delay"]))
    if values != "\t".join(expect):
        bad += 1; print("values", n, o, values, expect)
print("bad", bad)
sys.exit(1 if bad else 0)
)PY";

// The layout must match what CheckScript builds, field by field. A DatePeriod of P3M1D/P9M30D with
// delay P14D gives DatePeriod, then 3,1/9,30, then 0,14, with tabs between. An empty period list
// leaves an empty field between two tabs, as the script's join does.
std::string Values(const Validity& v) {
    std::string text = ToString(v.type);
    const auto ms = [](const Data::DateTime& d) {
        // A lone "-" stands for no date. It can't be confused with dates before 1970, whose sign
        // is followed by digits: 1969-12-31 is -86400000.
        return d.IsEmpty() ? std::string("-") : std::to_string(d.GetPosixMilliseconds());
    };
    const auto md = [](const DatePeriod& p) { return std::to_string(p.month) + "," + std::to_string(p.day); };
    if (v.type == ValidityType::DateInterval)
        text += "\t" + ms(v.dateInterval.from) + "\t" + ms(v.dateInterval.to);
    if (v.type == ValidityType::DatePeriod) {
        text += "\t";
        for (std::size_t i = 0; i < v.datePeriod.size(); ++i)
            text += (i ? ";" : "") + md(v.datePeriod[i].first) + "/" + md(v.datePeriod[i].second);
    }
    return text + "\t" + (v.delay ? md(*v.delay) : std::string("-"));
}

class ValidityPeerTest : public ::testing::TestWithParam<const char*> {};

// Python writes the validities, this program reads each and writes it back with the values it
// understood, and Python compares both with its own reading. In zones far from UTC, a date handled
// as local midnight would fall on a neighbouring UTC day and show up in the milliseconds.
TEST_P(ValidityPeerTest, RandomValiditiesRoundTripAsPythonReadsThem) {
    const char* zone = GetParam();
    const char* old = std::getenv("TZ");
    // The text is copied before the variable changes, since setenv may invalidate what getenv
    // returned. The pointer itself is later only tested for null, which tells an unset TZ from an
    // empty one.
    const std::string saved = old ? old : "";
    if (*zone)
        ::setenv("TZ", zone, 1);
    else
        ::unsetenv("TZ");
    ::tzset();

    const auto generated = ZrTesting::RunPython(GenerateScript);
    ASSERT_EQ(generated.status, 0) << generated.output;
    // Each zone runs in a process of its own, perhaps at the same time: files of its own.
    const std::string folder = ::testing::TempDir() + "/validities-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string originalPath = folder + "/original.jsonl";
    const std::string answersPath = folder + "/answers.txt";
    // The temporary stream is destroyed at the end of this statement, so the file is complete
    // before Python opens it.
    std::ofstream(originalPath) << generated.output;
    std::ofstream answers(answersPath);
    std::istringstream lines(generated.output);
    std::string line;
    while (std::getline(lines, line)) {
        const Validity v = ValidityFromJson(Parse(line));
        // The script splits at the first tab. Compact JSON holds no raw tab, because JSON escapes
        // tabs inside strings, so the split always falls between text and values.
        answers << Compact(ValidityToJson(v)) << "\t" << Values(v) << "\n";
    }
    // Must come before the check: lines still in the buffer would be missing from the file, and
    // the script insists on 1000 answers.
    answers.close();
    const auto checked = ZrTesting::RunPython(CheckScript, {originalPath, answersPath}, {std::nullopt, true});
    // The script prints a line for each mismatch, so only the first 4000 characters are shown. The
    // folder is removed even when this fails, which makes this output the only trace of the
    // mismatch.
    EXPECT_EQ(checked.status, 0) << checked.output.substr(0, 4000);
    std::filesystem::remove_all(folder);

    // Puts the zone back for tests that run later in the same process; tzset makes the C library
    // take up the restored value.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

INSTANTIATE_TEST_SUITE_P(Zones, ValidityPeerTest, ::testing::Values("", "Pacific/Kiritimati", "America/Adak"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest accepts no empty test name, so the empty parameter,
                             // which stands for TZ unset, gets a word of its own.
                             const std::string zone = *info.param ? info.param : "Unset";
                             // A slash isn't allowed in a test name either, so "America/Adak"
                             // becomes "Adak". "Unset" has no slash: find returns npos, adding 1
                             // wraps to 0, and the whole word is kept.
                             return zone.substr(zone.find('/') + 1);
                         });

} // namespace
