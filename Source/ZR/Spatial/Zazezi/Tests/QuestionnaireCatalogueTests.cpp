/*
 * Checks the questionnaire database through its interface: variables, questions, sections with
 * their attributes, and lists with their items. Several tests run the same steps on new rows and
 * again after a save, because checks and lookups must give the same answers in both states. Rows
 * handed out are live: setting a cell on one changes what later lookups and duplicate checks see,
 * with no further call to the database. Errors are read as text through FailureOf, so the wording
 * of the messages is part of what is tested. A file is used where the stored form or a second
 * database object matters.
 */
#include "QuestionnaireTestSupport.h"

#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/Structures/ValueType.h>

#include <limits>

namespace {

using namespace QuestionnaireTesting;
using Data::Structures::ValueType;

// Items made up for a dynamic list count their ids down from here: Max for the first, Max - 1 for
// the second.
constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();

// --- Variables ----------------------------------------------------------------------------

TEST(QuestionnaireVariables, AddingChecksTheNameAndStoresTheTypeAsGiven) {
    QuestionnairesPtr database = InMemory();
    // The type number is not checked against the known kinds, so 99 comes back unchanged.
    const RowPtr row = AddVariable(*database, "height", 99);
    EXPECT_EQ(Int(row, "VariableType"), 99);
    // A new row has real booleans in its flags, while the descriptive cells and limits stay null.
    for (const char* flag : {"IsOptional", "IsPersonal", "IsSensitive"})
        EXPECT_EQ(Data::Row(row).GetValue(flag, Data::Variant()).GetType(), ValueType::Bool) << flag;
    for (const char* empty : {"VariableDisplayName", "VariableDescription", "MinValue", "MaxValue",
                              "VariablePropertyTag", "VariablePropertyUnit"})
        EXPECT_TRUE(IsNull(row, empty)) << empty;
    RowPtr again;
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { database->AddVariable("height", 1, again.GetAddressOf(), e); }),
              "Variable with name 'height' already exists!");
    // The refused duplicate left no row behind.
    EXPECT_EQ(database->GetVariableCount(true, nullptr), 1);
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { database->AddVariable(nullptr, 1, again.GetAddressOf(), e); }),
              "Pointer of char must not be null!");
    // A bad result pointer fails after the variable was added.
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { EXPECT_FALSE(database->AddVariable("width", 1, nullptr, e)); }),
              "Pointer to a pointer of struct Data::Interfaces::IRow must not be null! Address of return must be "
              "specified!");
    EXPECT_FALSE(VariableByName(*database, "width").IsEmpty());
    ListPtr list;
    // The pointer just has to be non-null and is not meant to be followed. An occupied result
    // pointer is refused, because overwriting it would lose the reference it holds.
    Data::Interfaces::IObjectList* occupied = reinterpret_cast<Data::Interfaces::IObjectList*>(row.GetRaw());
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { database->GetVariables(true, &occupied, e); }),
              "Pointer of struct Data::Interfaces::IObjectList must be null in order to avoid memory leaks!");
}

TEST(QuestionnaireVariables, LookupsWithoutAMatchSucceedAndLeaveEverythingAlone) {
    QuestionnairesPtr database = InMemory();
    AddVariable(*database, "height");
    RowPtr row;
    Core::Ptr<Core::IErrorCode> error;
    // A miss is not an error: the call returns true and leaves both row and error empty. Id 0 lies
    // below the first id given out, and 2 above the one that exists.
    EXPECT_TRUE(database->GetVariableByName("depth", row.GetAddressOf(), error.GetAddressOf()));
    EXPECT_TRUE(database->GetVariableById(0, row.GetAddressOf(), error.GetAddressOf()));
    EXPECT_TRUE(database->GetVariableById(2, row.GetAddressOf(), error.GetAddressOf()));
    EXPECT_TRUE(row.IsEmpty());
    EXPECT_TRUE(error.IsEmpty());
    ASSERT_TRUE(database->GetVariableById(1, row.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(row, "VariableName"), "height");
}

TEST(QuestionnaireVariables, NamesRenamedThroughTheRowAreFreedAndTaken) {
    // Held in memory as new rows, stored and read back, and renamed after lookups had
    // already seen the old names.
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "stored" : "new");
        QuestionnairesPtr database = InMemory();
        for (const char* name : {"height", "width", "depth"})
            AddVariable(*database, name);
        if (saved)
            Save(*database);
        // Finds nothing, but makes the database look at the names before the rename. Anything it
        // remembers from this lookup has to be brought up to date for "girth" to be found below.
        EXPECT_TRUE(VariableByName(*database, "girth").IsEmpty());
        const RowPtr renamed = VariableByName(*database, "width");
        ASSERT_FALSE(renamed.IsEmpty());
        // The rename goes straight to the row, so the database gets no call that would tell it
        // about the new name.
        Set(renamed, "VariableName", Data::Variant::FromString("girth"));
        RowPtr again;
        EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { database->AddVariable("girth", 1, again.GetAddressOf(), e); }),
                  "Variable with name 'girth' already exists!");
        // The row keeps its id 2 under the new name, so this is the renamed variable and not a new
        // one.
        EXPECT_EQ(Int(VariableByName(*database, "girth"), "VariableId"), 2);
        // "width" is free again. Three variables exist, so the new one gets id 4.
        const RowPtr width = AddVariable(*database, "width");
        EXPECT_EQ(Int(width, "VariableId"), 4);
        EXPECT_EQ(Int(VariableByName(*database, "width"), "VariableId"), 4);
        EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { database->AddVariable("width", 1, again.GetAddressOf(), e); }),
                  "Variable with name 'width' already exists!");
        // A second rename, of the row just added, after the index took it on.
        Set(width, "VariableName", Data::Variant::FromString("span"));
        // The second rename has freed "width" once more, which makes this the fifth variable.
        AddVariable(*database, "width");
        EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { database->AddVariable("span", 1, again.GetAddressOf(), e); }),
                  "Variable with name 'span' already exists!");
        Save(*database);
        // Five rows under five names: height, girth, depth, span and width.
        EXPECT_EQ(database->GetVariableCount(true, nullptr), 5);
    }
}

// --- Questions ----------------------------------------------------------------------------

TEST(QuestionnaireQuestions, KeysRenamedThroughTheRowAreFreedAndTaken) {
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "stored" : "new");
        QuestionnairesPtr database = InMemory();
        // AddQuestion derives the key from the text, so these two get the keys is-it-tall and
        // is-it-wide.
        for (const char* text : {"Is it tall?", "Is it wide?"}) {
            RowPtr row;
            ASSERT_TRUE(database->AddQuestion(text, row.GetAddressOf(), nullptr));
        }
        if (saved)
            Save(*database);
        RowPtr wide;
        ASSERT_TRUE(database->GetQuestionByKey("is-it-wide", wide.GetAddressOf(), nullptr));
        ASSERT_FALSE(wide.IsEmpty());
        // The question text stays "Is it wide?". A duplicate check that looked at texts instead of
        // keys would refuse the same text further down.
        Set(wide, "QuestionKey", Data::Variant::FromString("is-it-broad"));
        RowPtr again;
        EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                      database->AddQuestionWithKey("is-it-broad", "Is it broad?", again.GetAddressOf(), e);
                  }),
                  "Question with key 'is-it-broad' already exists!");
        // The derived key is-it-wide was freed by the rename, so the same text makes a new
        // question with the next id, 3.
        ASSERT_TRUE(database->AddQuestion("Is it wide?", again.GetAddressOf(), nullptr));
        EXPECT_EQ(Int(again, "QuestionId"), 3);
        RowPtr third;
        // The key now belongs to question 3, so another try with the same text is refused.
        EXPECT_EQ(
            FailureOf([&](Core::IErrorCode** e) { database->AddQuestion("Is it wide?", third.GetAddressOf(), e); }),
            "Question with key 'is-it-wide' already exists!");
        Save(*database);
        // Two questions from the start and one added after the rename; the refused ones do not
        // count.
        EXPECT_EQ(database->GetQuestionCount(true, nullptr), 3);
    }
}

TEST(QuestionnaireCatalogue, LongNamesAndKeysAreCheckedAsShortOnesAre) {
    // Texts too long to sit inside a value are held by reference: the same checks apply.
    const std::string name = "stem diameter at breast height, measured in centimetres";
    const std::string question = "What is the stem diameter at breast height of the tallest tree?";
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "stored" : "new");
        QuestionnairesPtr database = InMemory();
        AddVariable(*database, name.c_str());
        RowPtr row;
        ASSERT_TRUE(database->AddQuestion(question.c_str(), row.GetAddressOf(), nullptr));
        if (saved)
            Save(*database);
        RowPtr again;
        EXPECT_EQ(
            FailureOf([&](Core::IErrorCode** e) { database->AddVariable(name.c_str(), 1, again.GetAddressOf(), e); }),
            "Variable with name '" + name + "' already exists!");
        // The message contains the long derived key, so the check looks for its fixed part.
        EXPECT_NE(FailureOf([&](Core::IErrorCode** e) {
                      database->AddQuestion(question.c_str(), again.GetAddressOf(), e);
                  }).find("already exists!"),
                  std::string::npos);
        EXPECT_EQ(Int(VariableByName(*database, name.c_str()), "VariableId"), 1);
        // Renamed through the row: the old name is free, the new one taken.
        Set(VariableByName(*database, name.c_str()), "VariableName", Data::Variant::FromString(name + " (old)"));
        EXPECT_TRUE(VariableByName(*database, name.c_str()).IsEmpty());
        // A new row takes over the name with id 2, while the renamed one keeps 1. The refused
        // attempts above have used up no id.
        EXPECT_EQ(Int(AddVariable(*database, name.c_str()), "VariableId"), 2);
        EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                      database->AddVariable((name + " (old)").c_str(), 1, again.GetAddressOf(), e);
                  }),
                  "Variable with name '" + name + " (old)' already exists!");
        Save(*database);
        EXPECT_EQ(database->GetVariableCount(true, nullptr), 2);
        EXPECT_EQ(database->GetQuestionCount(true, nullptr), 1);
    }
}

// ASCII capitals become small, each space becomes a hyphen, and ASCII punctuation is dropped,
// including hyphens already in the text. A tab and bytes from 0x80 up pass through unchanged. So
// "3.5 m?" turns into "35-m", two spaces into two hyphens, "Well-known" into "wellknown", and a
// capital letter outside ASCII stays as it is.
TEST(QuestionnaireQuestions, KeysComeFromTheTextByOneRule) {
    QuestionnairesPtr database = InMemory();
    // Some literals are split after a hex escape, because letters such as B and E that follow
    // would be read as more hex digits.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Is the Tree Taller Than 3.5 m?", "is-the-tree-taller-than-35-m"},
        {"Well-known_name!", "wellknownname"},
        {"two  spaces", "two--spaces"},
        {" edge ", "-edge-"},
        {"tab\there", "tab\there"},
        {"", ""},
        {"\xC3\x84rger \xC3\x9C"
         "BER?",
         "\xC3\x84rger-\xC3\x9c"
         "ber"},
        {"\xFF\x80 Z", "\xFF\x80-z"},
    };
    for (const auto& [text, key] : cases) {
        Core::Ptr<Data::Interfaces::IString> made;
        // Making a key adds no question: eight texts pass through here, and the count at the end
        // is 2.
        ASSERT_TRUE(database->GetQuestionKey(text.c_str(), made.GetAddressOf(), nullptr)) << text;
        EXPECT_EQ(std::string(made->GetUtf8(), made->GetLength()), key) << text;
    }
    RowPtr row;
    ASSERT_TRUE(database->AddQuestion("Is the Tree Taller Than 3.5 m?", row.GetAddressOf(), nullptr));
    EXPECT_EQ(Text(row, "QuestionKey"), "is-the-tree-taller-than-35-m");
    // The text is kept as written; the rule shapes the key alone.
    EXPECT_EQ(Text(row, "QuestionText"), "Is the Tree Taller Than 3.5 m?");
    EXPECT_TRUE(IsNull(row, "QuestionDescription"));
    // Texts that differ only in case or in the removed characters share the key.
    for (const char* same : {"is the tree taller than 3_5 M!", "Is the Tree Taller Than 3.5 m"}) {
        RowPtr other;
        EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { database->AddQuestion(same, other.GetAddressOf(), e); }),
                  "Question with key 'is-the-tree-taller-than-35-m' already exists!");
    }
    RowPtr other;
    // A tab is not turned into a hyphen, so this text has a key of its own and is accepted.
    ASSERT_TRUE(database->AddQuestion("Is\tthe Tree Taller Than 3.5 m?", other.GetAddressOf(), nullptr));
    EXPECT_EQ(database->GetQuestionCount(true, nullptr), 2);
}

TEST(QuestionnaireQuestions, AGivenKeyIsStoredAsItIsAndLookedUpAsItIs) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "q.sqlite";
    QuestionnairesPtr database = OnFile(file);
    RowPtr row;
    // A key given by the caller does not go through the rule for derived keys and keeps its
    // capitals, space and question mark.
    ASSERT_TRUE(database->AddQuestionWithKey("Is It?", "Is it?", row.GetAddressOf(), nullptr));
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                  RowPtr again;
                  database->AddQuestionWithKey("Is It?", "Other", again.GetAddressOf(), e);
              }),
              "Question with key 'Is It?' already exists!");
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                  RowPtr again;
                  database->AddQuestionWithKey(nullptr, nullptr, again.GetAddressOf(), e);
              }),
              "Pointer of char must not be null!");
    Save(*database);
    // This object has nothing in memory yet, so the lookups have to find the question in the file.
    QuestionnairesPtr reopened = OnFile(file);
    RowPtr found;
    // "is-it" is what the rule would make of the text. The lookup compares with the stored key and
    // applies no rule, so it finds nothing.
    ASSERT_TRUE(reopened->GetQuestionByKey("is-it", found.GetAddressOf(), nullptr));
    EXPECT_TRUE(found.IsEmpty());
    ASSERT_TRUE(reopened->GetQuestionByKey("Is It?", found.GetAddressOf(), nullptr));
    EXPECT_EQ(Int(found, "QuestionId"), 1);
    // A deprecated question still holds its key and can still be found by id, but it leaves the
    // list. The flag is set in memory and not saved, and the list follows it all the same.
    Set(found, "IsDeprecated", Data::Variant(true));
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                  RowPtr again;
                  reopened->AddQuestionWithKey("Is It?", "Other", again.GetAddressOf(), e);
              }),
              "Question with key 'Is It?' already exists!");
    ListPtr questions;
    ASSERT_TRUE(reopened->GetQuestions(false, questions.GetAddressOf(), nullptr));
    EXPECT_EQ(questions->GetCount(), 0u);
    RowPtr byId;
    ASSERT_TRUE(reopened->GetQuestionById(1, byId.GetAddressOf(), nullptr));
    // Lookup by key and lookup by id give the same row object, so the unsaved flag is seen on both
    // ways.
    EXPECT_EQ(byId.GetRaw(), found.GetRaw());
}

// --- Sections and section attributes --------------------------------------------------------

TEST(QuestionnaireSections, SectionsOfOneNameAreAcceptedUntilTheFileRefusesThem) {
    QuestionnairesPtr database = InMemory();
    // Adding a section does not check its name, unlike adding a variable or a question. Both rows
    // exist until the save.
    const RowPtr first = AddSection(*database, "Span");
    const RowPtr second = AddSection(*database, "Span");
    EXPECT_NE(Int(first, "SectionId"), Int(second, "SectionId"));
    EXPECT_TRUE(IsNull(first, "SectionDescription"));
    RowPtr found;
    ASSERT_TRUE(database->GetSectionByName("Span", found.GetAddressOf(), nullptr));
    // Of the two rows with this name, the lookup gives the one added first.
    EXPECT_EQ(found.GetRaw(), first.GetRaw());
    // A database in memory is held to the UNIQUE rule of the tables too, so this needs no file.
    EXPECT_NE(FailureOf([&](Core::IErrorCode** e) { database->SaveChanges(e); }).find("UNIQUE"), std::string::npos);
}

TEST(QuestionnaireSections, AnAttributeBelongsToOnePairAndIsReturnedRatherThanAddedTwice) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "q.sqlite";
    QuestionnairesPtr database = OnFile(file);
    // No section 5 and no variable 7 exist here: neither adding nor saving an attribute asks for
    // them.
    const RowPtr row = AddAttribute(*database, 5, 7);
    // The pair acts as the key. A second add gives back the same row object, so values already set
    // on it are kept.
    EXPECT_EQ(AddAttribute(*database, 5, 7).GetRaw(), row.GetRaw());
    EXPECT_TRUE(IsNull(row, "AttributeValue"));
    EXPECT_TRUE(IsNull(row, "AttributeDescription"));
    Set(row, "AttributeValue", Data::Variant::FromString("oak"));
    Save(*database);
    // The save does not change this: adding the pair again finds the stored attribute with its
    // value.
    const RowPtr saved = AddAttribute(*database, 5, 7);
    EXPECT_EQ(Text(saved, "AttributeValue"), "oak");
    // Three adds of the same pair have left one attribute.
    EXPECT_EQ(database->GetSectionAttributeCount(false, nullptr), 1);
    EXPECT_EQ(database->GetSectionAttributeCount(true, nullptr), 1);
    RowPtr none;
    // The section comes first and the variable second, so swapping the numbers names another pair.
    ASSERT_TRUE(database->GetSectionAttribute(7, 5, none.GetAddressOf(), nullptr));
    EXPECT_TRUE(none.IsEmpty());

    // Deleting reaches the file and the working set, saved or not; an absent pair is fine.
    AddAttribute(*database, 6, 7);
    ASSERT_TRUE(database->DeleteSectionAttribute(5, 7, nullptr));
    // This pair was added after the last save, so the file has nothing to delete and the pending
    // row has to go.
    ASSERT_TRUE(database->DeleteSectionAttribute(6, 7, nullptr));
    ASSERT_TRUE(database->DeleteSectionAttribute(1, 1, nullptr));
    // No SaveChanges comes between, so the deletes above were written to the file at once.
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM SectionAttributes"), "0\n");
    for (std::int64_t section : {5, 6}) {
        RowPtr gone;
        ASSERT_TRUE(database->GetSectionAttribute(section, 7, gone.GetAddressOf(), nullptr));
        EXPECT_TRUE(gone.IsEmpty()) << section;
    }
    EXPECT_EQ(database->GetSectionAttributeCount(true, nullptr), 0);
}

TEST(QuestionnaireSections, AttributesOfAVariableLeaveOutDeprecatedAndUnknownSections) {
    QuestionnairesPtr database = InMemory();
    AddSection(*database, "one");
    // Ids follow the order of adding: "one" is 1 and "two" is 2. No section 3 is added, yet an
    // attribute for it is made below.
    Set(AddSection(*database, "two"), "IsDeprecated", Data::Variant(true));
    for (std::int64_t section : {1, 2, 3})
        Set(AddAttribute(*database, section, 9), "AttributeValue",
            Data::Variant::FromString("in " + std::to_string(section)));
    // Shares section 1 with an attribute of variable 9, and must not show up among those of
    // variable 9.
    AddAttribute(*database, 1, 8);
    Save(*database);
    const auto sectionsOf = [&](bool includeDeprecated) {
        ListPtr list;
        Checked([&](Core::IErrorCode** e) {
            return database->GetSectionAttributesOfVariable(9, includeDeprecated, list.GetAddressOf(), e);
        });
        return Ids(list, "SectionId");
    };
    // Without deprecated sections, 2 drops out as deprecated and 3 because no such section exists.
    // Asking for deprecated ones brings back both, the unknown one included.
    EXPECT_EQ(sectionsOf(false), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(sectionsOf(true), (std::vector<std::int64_t>{1, 2, 3}));
    ListPtr ofSection;
    ASSERT_TRUE(database->GetSectionAttributes(1, ofSection.GetAddressOf(), nullptr));
    // The attributes come in the order in which they were added, 9 before 8, and are not sorted by
    // variable.
    EXPECT_EQ(Ids(ofSection, "VariableId"), (std::vector<std::int64_t>{9, 8}));
    ListPtr sections;
    ASSERT_TRUE(database->GetSections(false, sections.GetAddressOf(), nullptr));
    EXPECT_EQ(Ids(sections, "SectionId"), (std::vector<std::int64_t>{1}));
}

// --- Lists and list items -------------------------------------------------------------------

TEST(QuestionnaireLists, ADynamicListNeedsAVariableAndOnlyItStoresOne) {
    QuestionnairesPtr database = InMemory();
    RowPtr row;
    // Type 5 is the dynamic kind, whose items come from a variable. It is refused without one, and
    // no list is left behind.
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { database->AddList("trees", 5, nullptr, row.GetAddressOf(), e); }),
              "Dynamic list trees must have variableId associated with it! Please provide variable id");
    EXPECT_EQ(database->GetListCount(true, nullptr), 0);
    const std::int64_t variable = 9;
    EXPECT_EQ(Int(AddList(*database, "dynamic", 5, &variable), "VariableId"), 9);
    // A list of another kind accepts a variable id without complaint but does not store it.
    const RowPtr text = AddList(*database, "text", 1, &variable);
    EXPECT_TRUE(IsNull(text, "VariableId"));
    EXPECT_TRUE(IsNull(text, "ListDescription"));
    // Numbers outside the known kinds are stored as given, as they are for variables.
    EXPECT_EQ(Int(AddList(*database, "odd", 42), "ListType"), 42);
    RowPtr found;
    ASSERT_TRUE(database->GetListByName("text", found.GetAddressOf(), nullptr));
    EXPECT_EQ(found.GetRaw(), text.GetRaw());
    // Lists of one name are accepted until the file refuses them.
    AddList(*database, "text", 1);
    EXPECT_NE(FailureOf([&](Core::IErrorCode** e) { database->SaveChanges(e); }).find("UNIQUE"), std::string::npos);
}

TEST(QuestionnaireLists, ItemValuesMustBeOfTheListsKind) {
    QuestionnairesPtr database = InMemory();
    const std::int64_t variable = 9;
    // The third argument is the kind: 1 text, 2 integer, 3 numeric, 4 boolean, 5 dynamic and 0
    // none. 7 stands for no kind, so its message has a gap where the name of the kind would be.
    const RowPtr text = AddList(*database, "Species", 1);
    const RowPtr integer = AddList(*database, "Counts", 2);
    const RowPtr numeric = AddList(*database, "Heights", 3);
    const RowPtr boolean = AddList(*database, "Flags", 4);
    const RowPtr dynamic = AddList(*database, "Dyn", 5, &variable);
    const RowPtr none = AddList(*database, "Nothing", 0);
    const RowPtr seven = AddList(*database, "Seven", 7);
    // These endings describe the value that was offered. The kind of the list is named in the part
    // before them.
    const std::string integerText = "which is not integer. Only integer values can be assigned to the list item";
    const std::string numericText =
        "which is not numeric. Only numeric values can be assigned to the list item for this list";
    const std::string booleanText =
        "which is not boolean. Only boolean values can be assigned to the list item for this list";
    const std::string textText = "which is not text. Only text values can be assigned to the list item for this list";
    const std::string incompatible = "Item value type is not compatible with list items! Only Integers, Floats, "
                                     "Boolean and String values are supported.";
    Core::Ptr<Data::Interfaces::IJsonDocument> json;
    Data_CreateJsonDocument(json.GetAddressOf());
    struct Case {
        RowPtr List;
        Data::Variant Value;
        std::string Message;
    };
    // Kinds are not converted: a numeric list refuses the integer 3, and an integer list refuses
    // 2.5. The dynamic list gets a null value and still reports that it is dynamic, so that check
    // comes before the one for null.
    const std::vector<Case> cases{
        {numeric, Data::Variant(std::int32_t{3}), "Type of the list 'Heights' is set to Numeric " + integerText},
        {integer, Data::Variant(2.5), "Type of the list 'Counts' is set to Integer " + numericText},
        {text, Data::Variant(true), "Type of the list 'Species' is set to Text " + booleanText},
        {boolean, Data::Variant::FromString("yes"), "Type of the list 'Flags' is set to Boolean " + textText},
        {none, Data::Variant(std::int64_t{1}), "Type of the list 'Nothing' is set to None " + integerText},
        {seven, Data::Variant::FromString("x"), "Type of the list 'Seven' is set to  " + textText},
        {text, Data::Variant(Data::DateTime::Now().GetInterface()), incompatible},
        {text, Data::Variant(json), incompatible},
        {dynamic, Data::Variant(),
         "List Dyn is dynamic which means that it's populated automatically on the fly based on the given variable. "
         "Static list items cannot be provided"},
    };
    for (const Case& c : cases) {
        RowPtr row;
        EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                      database->AddListItem(c.List.GetRaw(), &c.Value, row.GetAddressOf(), e);
                  }),
                  c.Message);
    }
    RowPtr row;
    // A variant without a value and one that holds a null object both count as null.
    for (const Data::Variant& null : {Data::Variant(), Data::Variant::FromObject(Core::Ptr<Core::IObject>())})
        EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) {
                      database->AddListItem(text.GetRaw(), &null, row.GetAddressOf(), e);
                  }),
                  "Value cannot be null!");
    // A null pointer in place of the value is a different case from a null value: it gets the
    // message for unsupported types.
    EXPECT_EQ(
        FailureOf([&](Core::IErrorCode** e) { database->AddListItem(text.GetRaw(), nullptr, row.GetAddressOf(), e); }),
        incompatible);
    // With both list and value missing, the error is about the list, which is therefore checked
    // first.
    EXPECT_EQ(FailureOf([&](Core::IErrorCode** e) { database->AddListItem(nullptr, nullptr, row.GetAddressOf(), e); }),
              "Pointer of struct Data::Interfaces::IRow must not be null!");
    // None of the refused calls left an item on the text list.
    EXPECT_EQ(database->GetListItemCount(text.GetRaw(), true, nullptr), 0);
}

TEST(QuestionnaireLists, StaticItemsGoToTheCellOfTheirKindAndDeprecatedOnesAreLeftOut) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "q.sqlite";
    QuestionnairesPtr database = OnFile(file);
    const RowPtr integer = AddList(*database, "Counts", 2);
    const RowPtr boolean = AddList(*database, "Flags", 4);
    const RowPtr numeric = AddList(*database, "Heights", 3);
    const RowPtr text = AddList(*database, "Species", 1);
    AddItem(*database, integer, Data::Variant(std::int32_t{5}));
    // 32-bit and 64-bit integers are both accepted by an integer list and end up in the same
    // column.
    Set(AddItem(*database, integer, Data::Variant(std::int64_t{6})), "IsDeprecated", Data::Variant(true));
    AddItem(*database, boolean, Data::Variant(true));
    AddItem(*database, numeric, Data::Variant(2.5));
    AddItem(*database, text, Data::Variant::FromString("Oak"));
    // Unsaved items are listed, deprecated ones only on request.
    EXPECT_EQ(database->GetListItemCount(integer.GetRaw(), false, nullptr), 1);
    EXPECT_EQ(database->GetListItemCount(integer.GetRaw(), true, nullptr), 2);
    Save(*database);
    // Each item reads as list, kind, integer, float, text and deprecated flag. A boolean shares
    // the integer column, so true is stored as 1 under kind 4. The cells of the other kinds stay
    // NULL.
    EXPECT_EQ(Sqlite(file, "SELECT group_concat(x, ' ') FROM (SELECT ListId || ':' || ListItemType || ':' || "
                           "quote(ListItemInteger) || ':' || quote(ListItemFloat) || ':' || quote(ListItemText) || "
                           "':' || IsDeprecated AS x FROM ListItems ORDER BY ListItemId)"),
              "1:2:5:NULL:NULL:0 1:2:6:NULL:NULL:1 2:4:1:NULL:NULL:0 3:3:NULL:2.5:NULL:0 4:1:NULL:NULL:'Oak':0\n");
    ListPtr items;
    ASSERT_TRUE(database->GetListItems(integer.GetRaw(), false, items.GetAddressOf(), nullptr));
    EXPECT_EQ(Ids(items, "ListItemInteger"), (std::vector<std::int64_t>{5}));
    // The pointer is emptied before it is used again, because a result pointer that is still
    // occupied can be refused, as GetVariables does above.
    items = ListPtr();
    ASSERT_TRUE(database->GetListItems(integer.GetRaw(), true, items.GetAddressOf(), nullptr));
    EXPECT_EQ(Ids(items, "ListItemInteger"), (std::vector<std::int64_t>{5, 6}));
    EXPECT_EQ(database->GetListItemCount(integer.GetRaw(), false, nullptr), 1);
    // Deprecated lists leave the list of lists; the count asks the file.
    RowPtr stored;
    ASSERT_TRUE(database->GetListByName("Species", stored.GetAddressOf(), nullptr));
    Set(stored, "IsDeprecated", Data::Variant(true));
    // "Species" is marked in memory and not saved, so the file still counts 4, while the list
    // below leaves it out and has 3.
    EXPECT_EQ(database->GetListCount(false, nullptr), 4);
    ListPtr lists;
    ASSERT_TRUE(database->GetLists(false, lists.GetAddressOf(), nullptr));
    EXPECT_EQ(Ids(lists, "ListId"), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(QuestionnaireLists, ADynamicListsItemsComeFromTheVariablesAttributes) {
    QuestionnairesPtr database = InMemory();
    AddSection(*database, "one");
    Set(AddSection(*database, "two"), "IsDeprecated", Data::Variant(true));
    const RowPtr first = AddAttribute(*database, 1, 9);
    Set(first, "AttributeValue", Data::Variant::FromString("Oak"));
    Set(first, "AttributeDescription", Data::Variant::FromString("a tree"));
    // "Elm" sits in the deprecated section, so it becomes an item when deprecated ones are asked
    // for.
    Set(AddAttribute(*database, 2, 9), "AttributeValue", Data::Variant::FromString("Elm"));
    const std::int64_t variable = 9;
    const RowPtr list = AddList(*database, "Dyn", 5, &variable);
    // Variable 10 has no attributes: the list can be added, and it has no items.
    const std::int64_t other = 10;
    const RowPtr empty = AddList(*database, "Empty", 5, &other);
    // The items must come out the same from pending attributes and from stored ones.
    for (bool saved : {false, true}) {
        if (saved)
            Save(*database);
        ListPtr items;
        ASSERT_TRUE(database->GetListItems(list.GetRaw(), false, items.GetAddressOf(), nullptr));
        ASSERT_EQ(items->GetCount(), 1u);
        const RowPtr item = Rows(items).front();
        // The item is made for this call and has no stored id. Counting down from the largest
        // number keeps it away from stored ids, which count up from 1.
        EXPECT_EQ(Int(item, "ListItemId"), Max);
        EXPECT_EQ(Int(item, "ListId"), Int(list, "ListId"));
        // The item is of the text kind and takes its text and description from the attribute.
        EXPECT_EQ(Int(item, "ListItemType"), 1);
        EXPECT_EQ(Text(item, "ListItemText"), "Oak");
        EXPECT_EQ(Text(item, "ListItemDescription"), "a tree");
        EXPECT_TRUE(IsNull(item, "ListItemInteger"));
        // Cells with no source in the attribute stay null. That includes IsDeprecated, which holds
        // 0 or 1 on the stored items of a static list.
        EXPECT_TRUE(IsNull(item, "IsDeprecated"));
        items = ListPtr();
        ASSERT_TRUE(database->GetListItems(list.GetRaw(), true, items.GetAddressOf(), nullptr));
        // Ids follow the position in the result: "Oak" is first and keeps Max, and "Elm" comes
        // second with Max - 1.
        EXPECT_EQ(Ids(items, "ListItemId"), (std::vector<std::int64_t>{Max, Max - 1}));
        EXPECT_EQ(database->GetListItemCount(list.GetRaw(), false, nullptr), 1);
        EXPECT_EQ(database->GetListItemCount(list.GetRaw(), true, nullptr), 2);
        items = ListPtr();
        ASSERT_TRUE(database->GetListItems(empty.GetRaw(), true, items.GetAddressOf(), nullptr));
        EXPECT_EQ(items->GetCount(), 0u);
        // The count agrees with the list: no attributes means 0 and no error.
        EXPECT_EQ(database->GetListItemCount(empty.GetRaw(), true, nullptr), 0);
    }
}

} // namespace
