// Connection information, data-source metadata and the expression solver object,
// through the library's exports.
#include <ZR/Data/Exports.h>

#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <ZrTesting/Errors.h>

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/ExportsTables.h>
#include <Data/Interfaces/IVariantDictionary.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace {

using ZrTesting::ErrorCodeOf;

// Goes by way of an IString, because the export that makes the secure string takes one and not raw
// characters. The error slot is null, so a failed creation is not reported here.
Core::Ptr<Data::Interfaces::ISecureString> Secret(const std::string& text) {
    Core::Ptr<Data::Interfaces::IString> plain;
    Data_CreateString(plain.GetAddressOf());
    plain->SetUtf8(text.data(), text.size());
    Core::Ptr<Data::Interfaces::ISecureString> secret;
    Data_CreateSecureString(plain.GetRaw(), secret.GetAddressOf(), nullptr);
    return secret;
}

// Creation has to succeed even for text that is no valid expression: "(1 + 2" passes here and is
// reported later by Validate. EXPECT_TRUE is used because googletest's ASSERT macros need a
// function that returns void.
Core::Ptr<ZR::Interfaces::IExpressionSolver> Solver(const char* text) {
    Core::Ptr<ZR::Interfaces::IExpressionSolver> solver;
    EXPECT_TRUE(ZRData_CreateExpressionSolver(text, solver.GetAddressOf(), nullptr));
    return solver;
}

// The finding of a validation ("" for none); the call itself must succeed.
template <class F>
std::string Finding(F&& validate) {
    // The two slots differ in meaning: result carries what the validation found, error carries a
    // failure of the call itself. An unsound expression is a finding and must not make the call
    // fail.
    Core::Ptr<Core::IErrorCode> result;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(validate(result.GetAddressOf(), error.GetAddressOf()));
    return result ? std::string(result->GetMessage(), result->GetLength()) : std::string();
}

// Puts the type name before the value, so a comparison also fails when the number is right but its
// type is not: 14 as a Double reads "Double:14.000000".
std::vector<std::string> Texts(Data::Interfaces::IVariantList* list) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        Data::Variant v;
        list->GetAt(i, &v);
        texts.push_back(Data::Structures::ValueTypeName(static_cast<std::uint32_t>(v.GetType())) + std::string(":") +
                        v.ToString());
    }
    return texts;
}

} // namespace

TEST(DataObjects, ConnectionInformationKeepsItsFields) {
    auto secret = Secret("Server=db;Password=x");
    Core::Ptr<ZR::Interfaces::IDatabaseConnectionInfo> info;
    ASSERT_TRUE(ZRData_CreateDatabaseConnectionInfo("main", secret.GetRaw(), nullptr, 7, info.GetAddressOf(), nullptr));
    EXPECT_STREQ(info->GetName(), "main");
    // The driver was passed as null and has to come back as an empty string, not as a null
    // pointer.
    EXPECT_STREQ(info->GetDriver(), "");
    EXPECT_EQ(info->GetConnectionType(), 7);
    // Compares addresses: the object hands back the very secure string it was given, not another
    // one with the same text.
    EXPECT_EQ(info->GetConnectionString(), secret.GetRaw());
    ZR::Interfaces::IDatabaseConnectionInfo* out = nullptr;
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return ZRData_CreateDatabaseConnectionInfo(nullptr, secret.GetRaw(), "d", 1, &out, e);
              }),
              "Pointer of char must not be null!");
    // Just one argument is null in this call, and the text names the type of that pointer. This
    // tells the missing connection string from the missing name above.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return ZRData_CreateDatabaseConnectionInfo("n", nullptr, "d", 1, &out, e);
              }),
              "Pointer of struct Data::Interfaces::ISecureString must not be null!");
}

TEST(DataObjects, MetadataHoldsTextValuesOnly) {
    Core::Ptr<Data::Interfaces::IVariantDictionary> values;
    Data_CreateVariantDictionary(values.GetAddressOf(), nullptr);
    const auto key = Data::Variant::FromString("Owner");
    const auto value = Data::Variant::FromString("Grid operator of the whole region");
    values->SetValue(&key, &value, nullptr);
    Core::Ptr<ZR::Interfaces::IDataSourceMetadata> metadata;
    ASSERT_TRUE(ZRData_CreateDataSourceMetadata(values.GetRaw(), nullptr, nullptr, metadata.GetAddressOf(), nullptr));
    EXPECT_TRUE(metadata->HasValue("Owner"));
    // Keys are case-sensitive.
    EXPECT_FALSE(metadata->HasValue("owner"));
    EXPECT_STREQ(metadata->GetValue("Owner", nullptr), "Grid operator of the whole region");
    EXPECT_EQ(metadata->GetSchema(), nullptr);
    // Asking for an absent key is an error, not an empty result, so HasValue is the way to ask
    // first. The expected text is the one Microsoft's standard library uses when unordered_map::at
    // finds no key.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) { return metadata->GetValue("Missing", e); }),
              "invalid unordered_map<K, T> key");
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) { return metadata->GetValue(nullptr, e); }),
              "Pointer of char must not be null!");
    Core::Ptr<Data::Interfaces::IVariantDictionary> copy;
    ASSERT_TRUE(metadata->GetValues(copy.GetAddressOf(), nullptr));
    EXPECT_EQ(copy->GetCount(), 1u);

    const auto number = Data::Variant(std::int32_t(3));
    // "Owner" now leads to the number 3 in the source dictionary, and creating metadata from it
    // must be refused.
    values->SetValue(&key, &number, nullptr);
    ZR::Interfaces::IDataSourceMetadata* out = nullptr;
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return ZRData_CreateDataSourceMetadata(values.GetRaw(), nullptr, nullptr, &out, e);
              }),
              "Value must be of string type!");
    // Adds an entry whose key is the number 3, while "Owner" still leads to a number. Both entries
    // are unacceptable now, and the complaint about the key is the one expected.
    values->SetValue(&number, &value, nullptr);
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return ZRData_CreateDataSourceMetadata(values.GetRaw(), nullptr, nullptr, &out, e);
              }),
              "Key must be of string type!");
}

TEST(DataObjects, ExpressionSolverValidatesAndEvaluates) {
    auto solver = Solver("2 * (3 + 4)");
    Core::Ptr<Data::Interfaces::IString> text;
    ASSERT_TRUE(solver->GetExpression(text.GetAddressOf(), nullptr));
    // The solver gives back a normalised text: the blanks are gone and a semicolon closes it. The
    // finding for "(1 + 2" below quotes that form too, as "(1+2;".
    EXPECT_STREQ(text->GetUtf8(), "2*(3+4);");
    Core::Ptr<Data::Interfaces::IVariantList> results;
    Data_CreateVariantList(results.GetAddressOf());
    ASSERT_TRUE(solver->EvaluateWithoutShape(results.GetRaw(), nullptr));
    // 2 * 7 gives 14, and it arrives as a Double although the expression holds whole numbers.
    EXPECT_EQ(Texts(results.GetRaw()), (std::vector<std::string>{"Double:14.000000"}));
    // Pointers to members let one loop cover the three methods; GetRaw supplies the plain pointer
    // that ->* is applied to.
    for (auto reserved : {&ZR::Interfaces::IExpressionSolver::ReservedA, &ZR::Interfaces::IExpressionSolver::ReservedB,
                          &ZR::Interfaces::IExpressionSolver::ReservedC})
        EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) { return (solver.GetRaw()->*reserved)(e); }),
                  "Function not implemented");

    auto open = Solver("(1 + 2");
    EXPECT_EQ(Finding([&](auto r, auto e) { return open->Validate(r, e); }), "Bad Expression [(1+2;]: Missing ( or )!");
    EXPECT_EQ(Finding([&](auto r, auto e) { return solver->Validate(r, e); }), "");

    Core::Ptr<Data::Interfaces::ITable> table;
    Data_CreateTable(table.GetAddressOf(), nullptr);
    table->AddColumn("height");
    table->SetName("trees", nullptr);
    auto* header = table->GetHeader();
    auto byColumn = Solver("height * 2");
    EXPECT_EQ(Finding([&](auto r, auto e) { return byColumn->ValidateForTable(header, r, e); }), "");
    auto byMissing = Solver("width * 2");
    EXPECT_EQ(Finding([&](auto r, auto e) { return byMissing->ValidateForTable(header, r, e); }),
              "Column width not found in table trees!");
    // A null header is accepted as an argument, and the unresolved variable becomes the finding.
    // EvaluateWithoutShape below gives the same text, but as the error of the call.
    EXPECT_EQ(Finding([&](auto r, auto e) { return byMissing->ValidateForTable(nullptr, r, e); }),
              "Variable width does not have any shape header associated with!");
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) { return byMissing->EvaluateWithoutShape(results.GetRaw(), e); }),
              "Variable width does not have any shape header associated with!");
    Core::IErrorCode* held = nullptr;
    // kept owns the error object and held merely repeats its address. held plays a result slot
    // that is already filled, which Validate must refuse below; with no error slot given, false is
    // the whole answer.
    Core::Ptr<Core::IErrorCode> kept = Core::MakeError(0, "kept");
    held = kept.GetRaw();
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) { return solver->Validate(nullptr, e); }),
              "Pointer to a pointer of struct Core::IErrorCode must not be null! Address of return must be specified!");
    EXPECT_FALSE(solver->Validate(&held, nullptr));
    Data::Interfaces::ITable* filtered = nullptr;
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return ZRData_FilterTableByExpressionString(table.GetRaw(), "x", &filtered, e);
              }),
              "Function not implemented");
}

TEST(DataObjects, ExpressionSolverOverShapes) {
    using ZR::Spatial::Shape::impl::ShapeLayerImpl;
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
    layer->SetName("poles");
    // The column type goes in as a plain number, hence the cast. The returned pointer names the
    // column when the attribute value is set below.
    auto* column = layer->AddHeaderObject("height", static_cast<std::int32_t>(Data::Structures::ValueType::Double));
    const ShapeLayerImpl::Point p{1.0, 2.0, 0.0};
    auto* shape = layer->AddShapeObject(std::span(&p, 1));
    shape->SetAttributeValue(column, Data::Variant(12.5), false);

    auto solver = Solver("height + 1");
    EXPECT_EQ(Finding([&](auto r, auto e) { return solver->ValidateForLayer(layer.GetRaw(), r, e); }), "");
    auto missing = Solver("width + 1");
    EXPECT_EQ(Finding([&](auto r, auto e) { return missing->ValidateForLayer(layer.GetRaw(), r, e); }),
              "Attribute width not found in layer poles!");

    Core::Ptr<Data::Interfaces::IVariantList> results;
    Data_CreateVariantList(results.GetAddressOf());
    ASSERT_TRUE(solver->EvaluateForShape(shape, results.GetRaw(), nullptr));
    // 12.5 from the attribute plus 1.
    EXPECT_EQ(Texts(results.GetRaw()), (std::vector<std::string>{"Double:13.500000"}));

    // A shape without the attribute: true, the problem handed out, nothing appended.
    results->Clear();
    Core::Ptr<Core::IErrorCode> problem;
    // True does not mean here that a value was computed, so a caller has to look at the error slot
    // as well. Without the Clear above, the 13.5 of the first evaluation would still be counted
    // below.
    EXPECT_TRUE(missing->EvaluateForShape(shape, results.GetRaw(), problem.GetAddressOf()));
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->GetCode(), 0);
    EXPECT_STREQ(problem->GetMessage(), "Error validating expression on shape!");
    EXPECT_EQ(results->GetCount(), 0u);
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) { return solver->EvaluateForShape(shape, nullptr, e); }),
              "Pointer of struct Data::Interfaces::IVariantList must not be null!");
}
