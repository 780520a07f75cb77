// The restriction attribute window on offscreen windows: shapes of a layer with the
// restriction attributes, edited through the window's controls and read back; the validity
// written is read by Python's json.

#include "OperatorDatabaseTest.h"

#include <Arb/Components/Editors/RestrictionEditorComponent.h>
#include <Arb/Components/Restriction/AttributeDisplayWindow.h>

#include <UI/ListView.h>

#include <Outside/Gdi/Images.h>
#include <cairo.h>

#include <Tarsel/ITarselDatabase.h>
#include <Tarsel/PipelineConfiguration.h>
#include <Tarsel/ServicesUrl.h>
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonBackend.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessImplBase.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/TarselServer.h>
#include <ZrTesting/TempFolder.h>

#include <Outside/Shell/ShObjIdl.h>
#include <ZR/Renderers/Shape/LayerRenderer.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>
#include <ZrTesting/XTestDrawing.h>

#include "HostOnXServer.h"

#include <X11/keysym.h>
// Xlib's status macro would rewrite the field of the same name.
#undef Success

#include <Core/Utf.h>
#include <Data/JsonDocument.h>
#include <Data/Variant.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Arb::Components::Restriction::AttributeDisplayWindow;
using ShapeLayer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ShapeObject = ZR::Spatial::Shape::impl::ShapeObjectImpl;

// Shown in a box when the edited shapes hold different values. The tests compare it with what Text
// and Chosen return, so it has to equal the window's own wording, accents and dots included.
constexpr const char* Mark = "(različni vnosi...)";

// The restriction layer's schema: "Name" offers two kinds by display name, one not its value.
const char* SchemaText = R"({"schema": {"uuid": "", "title": "Restrictions", "description": "", "version": 1},
 "columns": [
  {"name": "Source", "type": "string", "width": 200, "decimals": 0, "displayName": "Vir"},
  {"name": "SourceId", "type": "string", "width": 200, "decimals": 0},
  {"name": "Name", "type": "string", "width": 200, "decimals": 0, "displayName": "Vrsta", "allowAnyValue": false,
   "allowedValues": [{"value": "nat", "type": "string", "comparison": "equal", "displayName": "Natura 2000"},
                     {"value": "Vodovarstveno", "type": "string", "comparison": "equal",
                      "displayName": "Vodovarstveno"}]},
  {"name": "Description", "type": "string", "width": 500, "decimals": 0, "displayName": "Opis"},
  {"name": "Validity", "type": "json", "width": 0, "decimals": 0, "displayName": "Veljavnost"}]})";

// The buffer has one unit more than the reported length because GetWindowTextW writes a
// terminator. The resize to the returned count drops it again, so a window without text gives an
// empty string.
std::string Text(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return Core::Utf::ToUtf8(text);
}

// The text of one list entry. An index outside the list makes CB_GETLBTEXTLEN answer with a
// negative value, which is caught before it could be used as a buffer size.
std::string Item(HWND combo, int index) {
    const auto length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0)
        return "<none>";
    // CB_GETLBTEXT takes no buffer size and writes the text with its terminator, so the extra unit
    // is needed; the resize afterwards cuts it off.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return Core::Utf::ToUtf8(text);
}
// Gives -1 when no entry is chosen.
int Selection(HWND combo) { return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)); }
// Gives an empty string when nothing is chosen. Tests that must tell this from a chosen empty
// entry ask Selection for -1.
std::string Chosen(HWND combo) {
    const int selected = Selection(combo);
    return selected < 0 ? std::string() : Item(combo, selected);
}
int Count(HWND combo) { return static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0)); }

// As the user's choice: the item, then the box's notification to its window.
void Choose(HWND combo, const std::string& item) {
    // The first entry with exactly this text wins. Without a match the test is marked as failed
    // but goes on, with the box unchanged.
    for (int i = 0; i < Count(combo); ++i)
        if (Item(combo, i) == item) {
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            // CB_SETCURSEL sends no notification of its own. Without this message the window would
            // not learn of the choice, and the editors and buttons that depend on it would stay as
            // they were.
            SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(combo));
            return;
        }
    ADD_FAILURE() << "no item " << item;
}
// Puts the text in and then tells the parent, as Choose does for a list entry: setting a combo
// box's text from code does not raise CBN_EDITCHANGE by itself.
void Type(HWND window, const std::string& text) {
    SetWindowTextW(window, Core::Utf::ToUtf16(text).c_str());
    SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), CBN_EDITCHANGE),
                 reinterpret_cast<LPARAM>(window));
}
// The message is sent, not posted, so the button's handler has run when this returns. Work that
// the handler itself posts still waits in the queue.
void Click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }
bool Enabled(HWND window) { return IsWindowEnabled(window) != 0; }
bool Checked(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Leaves exactly the given rows selected; an empty list of rows clears the selection.
void SelectRows(HWND list, const std::vector<int>& rows) {
    LVITEMW none{};
    // The mask names the bit to change and the state is left at zero, so this item clears the
    // selection. The row index -1 applies it to the whole list, which keeps rows from an earlier
    // call out of the new selection.
    none.stateMask = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    for (const int row : rows) {
        LVITEMW item{};
        item.state = LVIS_SELECTED;
        item.stateMask = LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
}

// The JSON text as Python's json reads and writes it back (member order kept).
std::string PythonJson(const std::string& text) {
    // The separators remove Python's spaces, so the result can be compared with a compact literal
    // whatever spacing the stored text has. Text that Python cannot parse gives a status other
    // than 0.
    const auto result = ZrTesting::RunPython(
        "import json, sys\nprint(json.dumps(json.loads(sys.argv[1]), separators=(',', ':')))", {text});
    // Not fatal: after a failure the printed error is returned, so the caller's comparison fails
    // as well and shows it.
    EXPECT_EQ(result.status, 0) << result.output;
    std::string out = result.output;
    // Python's print ends its line, and the literals compared with the result have no line end.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Fixture for the window without a host or database. Add puts shapes into a fresh layer and
// remembers them, Open makes a window over the ones remembered so far, and Get reads the
// attributes back once the window has been accepted or cancelled.
class AttributeWindowTest : public ::testing::Test {
protected:
    // The last argument replaces a value already set in the environment, so the setting does not
    // depend on how the tests are started.
    static void SetUpTestSuite() { setenv("ZR_WINDOW_BACKEND", "offscreen", 1); }

    void SetUp() override {
        // The same schema goes to the layer and, through Open, to the window, so the columns
        // written and the display names shown agree.
        m_schema = Data::Schema::Parse(Data::JsonDocument::Parse(SchemaText));
        m_layer = Core::MakeObject<ShapeLayer>(4099);
        m_layer->ApplySchema(m_schema.GetInterface().GetRaw());
    }

    // The tests fill this by position, so the order of the members is part of each Add call.
    struct Values {
        std::string Source, SourceId, Name, Description, Validity;
    };
    // Inserts one shape, fills it and appends it to the list Open uses. The returned wrapper
    // refers to the shape in the layer, so a test can read through it what a window has written.
    ZR::Spatial::Shape::ShapeObject Add(const Values& values) {
        m_layer->BeginShapeInsertion();
        ShapeObject* shape = m_layer->InsertShapeObject();
        m_layer->EndShapeInsertion();
        const ZR::Spatial::Shape::ShapeObject wrapped(static_cast<ZR::Interfaces::IShapeObject*>(shape));
        Set(wrapped, "Source", values.Source);
        Set(wrapped, "SourceId", values.SourceId);
        Set(wrapped, "Name", values.Name);
        Set(wrapped, "Description", values.Description);
        // An empty text here leaves the attribute unset, which differs from "{}", a document
        // without members. Other text is parsed and stored as a JSON document, not as a string.
        if (!values.Validity.empty()) {
            const Data::Variant json(Data::JsonDocument::Parse(values.Validity).GetInterface());
            EXPECT_TRUE(wrapped->SetAttributeValueByNameOrAlias("Validity", &json, nullptr));
        }
        m_shapes.push_back(wrapped);
        return wrapped;
    }
    // Writes a string whatever the column is meant for; one test uses this to put broken JSON into
    // a text column.
    static void Set(const ZR::Spatial::Shape::ShapeObject& shape, const char* name, const std::string& text) {
        const Data::Variant value = Data::Variant::FromString(text);
        EXPECT_TRUE(shape->SetAttributeValueByNameOrAlias(name, &value, nullptr));
    }
    // Reads an attribute as text for comparison. Null and empty both give an empty string, so the
    // result does not tell an unset attribute from an empty one.
    static std::string Get(const ZR::Spatial::Shape::ShapeObject& shape, const char* name) {
        const Data::Variant value = shape.GetAttribute(name).ToVariant();
        if (Data::Structures::IsNullOrEmpty(value))
            return {};
        // Documents are written without spaces, which lets a test compare them directly with a
        // compact literal.
        if (value.GetType() == Data::Structures::ValueType::JsonDocument)
            return value.ToJsonDocument().GetCompactText();
        return value.ToString();
    }

    // The window is made but not shown, and the tests work its controls by messages. Its
    // constructor can throw, and some tests expect just that from this call.
    std::unique_ptr<AttributeDisplayWindow> Open() {
        return std::make_unique<AttributeDisplayWindow>(m_shapes, m_schema);
    }

    Data::Schema m_schema;
    Core::Ptr<ShapeLayer> m_layer;
    // In the order of the Add calls. Tests clear or replace it to change what the next Open gets.
    std::vector<ZR::Spatial::Shape::ShapeObject> m_shapes;
};

// One shape with a value in each shown attribute, so no mark can appear. The stored "nat" has to
// come out as "Natura 2000" and the validity type "None" as "Brez".
TEST_F(AttributeWindowTest, TheWindowIsOfItsClassAndShowsTheFirstShapesValues) {
    Add({"ZK", "17", "nat", "Gnezdišče", R"({"type":"None","delay":null})"});
    const auto window = Open();
    // Room for 63 characters and the terminator; GetClassNameW would cut a longer name.
    char16_t name[64] = {};
    GetClassNameW(window->GetWindow(), name, 64);
    EXPECT_EQ(Core::Utf::ToUtf8(name), "TarselAttributeEditor");
    EXPECT_EQ(Text(window->GetWindow()), "Urejanje omejitev");
    const auto c = window->GetControls();
    EXPECT_EQ(Text(c.Source), "ZK");
    EXPECT_EQ(Text(c.SourceId), "17");
    EXPECT_EQ(Chosen(c.Name), "Natura 2000") << "the display name of the stored value";
    EXPECT_EQ(Text(c.Description), "Gnezdišče");
    EXPECT_EQ(Chosen(c.Kind), "Brez");
    EXPECT_FALSE(window->IsPeriodEditorShown());
    EXPECT_FALSE(window->IsIntervalEditorShown());
    // A null delay means the check is off and the box disabled, though it still holds a "0" to
    // start from.
    EXPECT_FALSE(Checked(c.DelayCheck));
    EXPECT_FALSE(Enabled(c.Delay));
    EXPECT_EQ(Text(c.Delay), "0");
}

// Three windows in turn over the same two shapes: accepted untouched, accepted after typing, and
// cancelled after typing. Source agrees in both shapes and is shown as it is, while the other two
// texts differ and show the mark.
TEST_F(AttributeWindowTest, DifferingDescriptionsShowTheMarkAndStayUnlessTyped) {
    const auto a = Add({"ZK", "1", "nat", "prvi", "{}"});
    const auto b = Add({"ZK", "2", "nat", "drugi", "{}"});
    {
        // The window lives in this block alone, so the values checked below are read after it is
        // gone.
        const auto window = Open();
        const auto c = window->GetControls();
        EXPECT_EQ(Text(c.Description), Mark);
        EXPECT_EQ(Text(c.SourceId), Mark);
        EXPECT_EQ(Text(c.Source), "ZK");
        // The boxes still hold the mark at this point. Were it taken as typed text, it would
        // overwrite both descriptions and both source identifiers.
        Click(c.Accept);
    }
    EXPECT_EQ(Get(a, "Description"), "prvi");
    EXPECT_EQ(Get(b, "Description"), "drugi");
    EXPECT_EQ(Get(a, "SourceId"), "1");
    EXPECT_EQ(Get(b, "Validity"), "{}") << "the validity block was not edited";
    {
        const auto window = Open();
        SetWindowTextW(window->GetControls().Description, u"skupni");
        Click(window->GetControls().Accept);
    }
    EXPECT_EQ(Get(a, "Description"), "skupni");
    EXPECT_EQ(Get(b, "Description"), "skupni");
    // Typing a common description must not carry the mark over into the field left alone.
    EXPECT_EQ(Get(b, "SourceId"), "2");
    {
        const auto window = Open();
        SetWindowTextW(window->GetControls().Description, u"preklicano");
        // The typed text is still in the box when the window is cancelled, so this shows that it
        // is not written on closing.
        Click(window->GetControls().Cancel);
    }
    EXPECT_EQ(Get(a, "Description"), "skupni") << "Prekini writes nothing";
}

// Works from the display name to the stored value: the list offers "Natura 2000", the attribute
// gets "nat".
TEST_F(AttributeWindowTest, ANameIsChosenByDisplayNameAndStoredAsItsValue) {
    const auto a = Add({"", "", "nat", "", "{}"});
    const auto b = Add({"", "", "Vodovarstveno", "", "{}"});
    {
        const auto window = Open();
        const HWND name = window->GetControls().Name;
        EXPECT_EQ(Chosen(name), Mark);
        // The two allowed kinds and the mark, which is an entry of its own while the shapes
        // differ.
        EXPECT_EQ(Count(name), 3);
        Click(window->GetControls().Accept);
    }
    EXPECT_EQ(Get(a, "Name"), "nat");
    EXPECT_EQ(Get(b, "Name"), "Vodovarstveno");
    {
        const auto window = Open();
        // The first shape already holds "nat"; the second has to change from "Vodovarstveno".
        Choose(window->GetControls().Name, "Natura 2000");
        Click(window->GetControls().Accept);
    }
    EXPECT_EQ(Get(a, "Name"), "nat");
    EXPECT_EQ(Get(b, "Name"), "nat") << "the value, not the display name";
}

// The schema allows "nat" and "Vodovarstveno" and says that other values are not allowed. A stored
// value from outside must still be shown, and editing another field must not replace it.
TEST_F(AttributeWindowTest, AValueOutsideTheAllowedOnesIsShownAndKept) {
    const auto a = Add({"", "", "staro", "opis", "{}"});
    {
        const auto window = Open();
        EXPECT_EQ(Chosen(window->GetControls().Name), "staro");
        SetWindowTextW(window->GetControls().Description, u"nov opis");
        Click(window->GetControls().Accept);
    }
    EXPECT_EQ(Get(a, "Name"), "staro");
    EXPECT_EQ(Get(a, "Description"), "nov opis");
}

// First accepts two different validities untouched, then chooses a kind, which replaces both. The
// literals are compact, so Get can be compared with them directly, without going through Python.
TEST_F(AttributeWindowTest, DifferingValiditiesShowTheMarkAndStay) {
    const std::string first = R"({"type":"DatePeriod","datePeriod":["P3M1D/P4M30D"],"delay":null})";
    const std::string second = R"({"type":"None","delay":"P10D"})";
    const auto a = Add({"", "", "", "", first});
    const auto b = Add({"", "", "", "", second});
    {
        const auto window = Open();
        EXPECT_EQ(Chosen(window->GetControls().Kind), Mark);
        // With the kind undecided neither editor has anything to show.
        EXPECT_FALSE(window->IsPeriodEditorShown());
        EXPECT_FALSE(window->IsIntervalEditorShown());
        Click(window->GetControls().Accept);
    }
    EXPECT_EQ(Get(a, "Validity"), first);
    EXPECT_EQ(Get(b, "Validity"), second);
    {
        // A kind chosen and accepted gives both the same validity.
        const auto window = Open();
        // A chosen kind starts a common validity with an empty list and both inputs at 1 January.
        Choose(window->GetControls().Kind, "Mesečna obdobja");
        EXPECT_TRUE(window->IsPeriodEditorShown());
        Click(window->GetControls().Add);
        Click(window->GetControls().Accept);
    }
    // The added period runs from month 1, day 1 to the same day, so it reads P1M1D/P1M1D. The
    // delay is null for both shapes: the second one's P10D goes with its old validity.
    const std::string written = R"({"type":"DatePeriod","datePeriod":["P1M1D/P1M1D"],"delay":null})";
    EXPECT_EQ(PythonJson(Get(a, "Validity")), written);
    EXPECT_EQ(Get(b, "Validity"), Get(a, "Validity"));
}

TEST_F(AttributeWindowTest, AnEmptyObjectShowsNoKindAndStays) {
    const auto a = Add({"", "", "", "", "{}"});
    {
        const auto window = Open();
        // No entry is chosen at all: an object without a type is neither "Brez" nor a set of
        // differing values, so the mark would be wrong as well.
        EXPECT_EQ(Selection(window->GetControls().Kind), -1);
        EXPECT_FALSE(window->IsPeriodEditorShown());
        EXPECT_FALSE(window->IsIntervalEditorShown());
        Click(window->GetControls().Accept);
    }
    EXPECT_EQ(Get(a, "Validity"), "{}");
}

TEST_F(AttributeWindowTest, ANewShapeWithoutValidityOpensWithoutAKind) {
    const auto a = Add({"", "", "", "", ""});
    // Read before the window opens instead of written as a literal, so the check asks whether the
    // value changed and not how an unset one reads.
    const std::string before = Get(a, "Validity");
    {
        const auto window = Open();
        EXPECT_EQ(Selection(window->GetControls().Kind), -1);
        EXPECT_FALSE(window->IsPeriodEditorShown());
        Click(window->GetControls().Accept);
    }
    EXPECT_EQ(Get(a, "Validity"), before) << "nothing edited, nothing written";
    m_shapes.clear();
    // A window needs at least one shape; with none its constructor throws.
    EXPECT_THROW(Open(), std::invalid_argument);
}

// A layer's schema read from its table alone describes none of the shown attributes: they are
// shown by their names, take any value, and what is typed is written.
TEST_F(AttributeWindowTest, ASchemaThatDoesNotDescribeTheAttributesShowsThemByName) {
    const auto a = Add({"", "", "", "", ""});
    {
        // The layer keeps the columns from SetUp; the window alone is given a schema without a
        // description of them.
        AttributeDisplayWindow window(m_shapes, Data::Schema());
        const auto c = window.GetControls();
        // Quotes, a semicolon, an apostrophe and letters outside ASCII are in the text so that
        // changed quoting or encoding would show in the comparison.
        Type(c.Description, "Gnezdišče \"Čuk\"; O'Brien");
        Click(c.Accept);
    }
    EXPECT_EQ(Get(a, "Description"), "Gnezdišče \"Čuk\"; O'Brien");
}

TEST_F(AttributeWindowTest, ValidityTextThatIsNoJsonFailsTheConstruction) {
    // A layer that keeps the validity as plain text.
    m_layer = Core::MakeObject<ShapeLayer>(4099);
    // The layer from SetUp has a JSON column for the validity. Here all five columns are made
    // alike, so that Set can store text which is no document. A column that cannot be made ends
    // the test, since the steps below write to it.
    for (const char* name : {"Source", "SourceId", "Name", "Description", "Validity"})
        ASSERT_NE(m_layer->AddAttributeHeader(name, 19, nullptr), nullptr);
    // The empty validity makes Add skip its parsing; the broken text goes in through Set.
    const auto a = Add({"", "", "", "", ""});
    Set(a, "Validity", "{nope");
    ZR_EXPECT_THROW_MESSAGE(Open(), "Json content is not valid!");
    // This is proper JSON, so it passes the parser and fails at the next step, where the type has
    // to be one the window knows.
    Set(a, "Validity", R"({"type":"Weekly","delay":null})");
    ZR_EXPECT_THROW_MESSAGE(Open(), "Unknown validity type: Weekly");
    // A shown attribute the layer lacks.
    auto other = Core::MakeObject<ShapeLayer>(4099);
    // The layer has one of the five shown attributes, so the construction has to fail on one of
    // the missing others.
    ASSERT_NE(other->AddAttributeHeader("Source", 19, nullptr), nullptr);
    other->BeginShapeInsertion();
    ShapeObject* shape = other->InsertShapeObject();
    other->EndShapeInsertion();
    // Replaces the list, so that Open sees the shape of the incomplete layer and not the one added
    // before.
    m_shapes = {ZR::Spatial::Shape::ShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(shape))};
    EXPECT_THROW(Open(), std::exception);
}

// Follows a stored text to its display: P3M1D/P4M30D is month 3, day 1 to month 4, day 30, listed
// as "1. Marec" and "30. April". The delay P30D becomes the number 30 with its check on.
TEST_F(AttributeWindowTest, StoredPeriodsAreListedWithTheirDisplayTexts) {
    Add({"", "", "", "", R"({"type":"DatePeriod","datePeriod":["P3M1D/P4M30D","P9M1D/P10M31D"],"delay":"P30D"})"});
    const auto window = Open();
    const auto c = window->GetControls();
    EXPECT_EQ(Chosen(c.Kind), "Mesečna obdobja");
    EXPECT_TRUE(window->IsPeriodEditorShown());
    EXPECT_FALSE(window->IsIntervalEditorShown());
    EXPECT_EQ(SendMessageW(c.PeriodList, LVM_GETITEMCOUNT, 0, 0), 2);
    // The first column is the row's number counted from 1, while the row index passed to the
    // window counts from 0.
    const std::vector<std::vector<std::string>> rows = {{"1", "1. Marec", "30. April"},
                                                        {"2", "1. September", "31. Oktober"}};
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(window->GetPeriodCellText(row, column), rows[row][column]) << row << "," << column;
    // Row 2 is one past the end, where the window answers with an empty text instead of failing.
    EXPECT_EQ(window->GetPeriodCellText(2, 0), "");
    EXPECT_TRUE(Checked(c.DelayCheck));
    EXPECT_TRUE(Enabled(c.Delay));
    EXPECT_EQ(Text(c.Delay), "30");
}

// One window carried through the life of a list. Each block depends on the rows and inputs the
// block before it left behind, so steps cannot be moved or dropped singly.
TEST_F(AttributeWindowTest, AddingChangingAndRemovingPeriodsFollowTheOrderOfDates) {
    Add({"", "", "", "", R"({"type":"DatePeriod","datePeriod":[],"delay":null})"});
    const auto window = Open();
    const auto c = window->GetControls();
    // Sums up the buttons and the message in one text: "A-- " means that Add is enabled, Remove
    // and Change are not, and the status is empty. The controls are asked anew on each call.
    const auto state = [&] {
        return std::string(Enabled(c.Add) ? "A" : "-") + (Enabled(c.Remove) ? "R" : "-") +
               (Enabled(c.Change) ? "C" : "-") + " " + Text(c.PeriodStatus);
    };
    EXPECT_EQ(state(), "A-- ") << "both inputs at 1 Januar";
    // The inputs stay at 1 January, the day just listed, so adding the same day again is refused
    // at once.
    Click(c.Add);
    EXPECT_EQ(window->GetValidity().datePeriod.size(), 1u);
    EXPECT_EQ(state(), "--- (Dodaj) Datum se ne sme prekrivati z datumi v seznamu");

    // 1 March to 30 April, after the listed 1 January.
    Choose(c.StartMonth, "Marec");
    Choose(c.EndMonth, "April");
    Choose(c.EndDay, "30");
    // Checked after the whole choice is made: between the first and the second step the inputs
    // stand at 1 March to 1 January, a start after its end.
    EXPECT_EQ(state(), "A-- ");
    Click(c.Add);
    EXPECT_EQ(window->GetPeriodCellText(1, 1), "1. Marec");
    EXPECT_EQ(window->GetPeriodCellText(1, 2), "30. April");
    // With 30 April as the new start, the inputs are ready for a period that follows the listed
    // ones.
    EXPECT_EQ(Chosen(c.StartMonth), "April") << "the start moves to the added end";
    EXPECT_EQ(Chosen(c.StartDay), "30");

    // A period wholly before a listed one is refused.
    Choose(c.StartMonth, "Februar");
    Choose(c.StartDay, "1");
    Choose(c.EndMonth, "Februar");
    Choose(c.EndDay, "2");
    EXPECT_EQ(state(), "--- (Dodaj) Datum se ne sme prekrivati z datumi v seznamu");
    // A start after the end.
    Choose(c.StartDay, "5");
    EXPECT_EQ(state(), "--- (Dodaj, Spremeni) Datum od mora bit manjši od datuma do");

    // Two rows selected: remove yes, change no.
    SelectRows(c.PeriodList, {0, 1});
    EXPECT_TRUE(Enabled(c.Remove));
    EXPECT_FALSE(Enabled(c.Change));
    // A match at position 0 tests for the beginning only, so further text may follow it in the
    // status.
    EXPECT_EQ(Text(c.PeriodStatus).rfind("(Spremeni) Spremeni se lahko samo en izbran datum", 0), 0u)
        << Text(c.PeriodStatus);

    // One row: its dates come into the inputs; ending on the next row's start is allowed.
    SelectRows(c.PeriodList, {0});
    EXPECT_EQ(Chosen(c.StartMonth), "Januar");
    EXPECT_TRUE(Enabled(c.Change));
    // The next row starts on 1 March. An end on that same day touches it and is accepted; an end
    // on 2 March reaches into it and is refused.
    Choose(c.EndMonth, "Marec");
    Choose(c.EndDay, "1");
    EXPECT_TRUE(Enabled(c.Change)) << Text(c.PeriodStatus);
    Choose(c.EndDay, "2");
    EXPECT_FALSE(Enabled(c.Change));
    EXPECT_EQ(Text(c.PeriodStatus), "(Spremeni) Datum se ne sme prekrivati z datumi v seznamu");
    // Back to the allowed day, since Change is disabled at 2 March and the click would do nothing.
    Choose(c.EndDay, "1");
    Click(c.Change);
    EXPECT_EQ(window->GetPeriodCellText(0, 2), "1. Marec");

    // The second row may start on the day the first ends.
    SelectRows(c.PeriodList, {1});
    // The first row now ends on 1 March, and the second may keep its start on that day: sharing a
    // boundary is allowed from this side too.
    Choose(c.StartMonth, "Marec");
    Choose(c.StartDay, "1");
    EXPECT_TRUE(Enabled(c.Change)) << Text(c.PeriodStatus);

    // With the first row gone, the March period moves up to index 0, and the validity holds one
    // period.
    SelectRows(c.PeriodList, {0});
    Click(c.Remove);
    ASSERT_EQ(window->GetValidity().datePeriod.size(), 1u);
    EXPECT_EQ(window->GetPeriodCellText(0, 1), "1. Marec");
    EXPECT_TRUE(window->IsValidityChanged());
}

// Periods have no year, so February offers its 29 days. The day chosen has to remain one that the
// month has.
TEST_F(AttributeWindowTest, TheDayListFollowsTheMonth) {
    Add({"", "", "", "", R"({"type":"DatePeriod","datePeriod":[],"delay":null})"});
    const auto window = Open();
    const auto c = window->GetControls();
    EXPECT_EQ(Count(c.StartDay), 31);
    // Day 31 is chosen so that the change to February has to do something: the choice falls back
    // to 29, the last day there.
    Choose(c.StartDay, "31");
    Choose(c.StartMonth, "Februar");
    EXPECT_EQ(Count(c.StartDay), 29);
    EXPECT_EQ(Chosen(c.StartDay), "29");
    Choose(c.StartMonth, "Januar");
    // Fatal, because the loop below reads 31 entries. It checks that the days put back after
    // February stand in order, without gaps or doubles.
    ASSERT_EQ(Count(c.StartDay), 31);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(Item(c.StartDay, i), std::to_string(i + 1));
    Choose(c.StartMonth, "April");
    EXPECT_EQ(Count(c.StartDay), 30);
}

// Three windows over one shape, each starting from what the one before it stored: null, then P30D,
// then null again.
TEST_F(AttributeWindowTest, TheDelayIsWrittenOnlyWhileItsCheckIsOn) {
    const auto a = Add({"", "", "", "", R"({"type":"None","delay":null})"});
    {
        const auto window = Open();
        const auto c = window->GetControls();
        Click(c.DelayCheck);
        EXPECT_TRUE(Checked(c.DelayCheck));
        EXPECT_TRUE(Enabled(c.Delay));
        // Choosing 30 from the list is stored as P30D, a period of days.
        Choose(c.Delay, "30");
        Click(c.Accept);
    }
    EXPECT_EQ(PythonJson(Get(a, "Validity")), R"({"type":"None","delay":"P30D"})");
    {
        const auto window = Open();
        const auto c = window->GetControls();
        EXPECT_TRUE(Checked(c.DelayCheck));
        Type(c.Delay, "45 dni");
        // The stored P30D opened the window with the check on, so this one click turns it off. The
        // number typed just before stays in the box, but null is what must be written.
        Click(c.DelayCheck);
        EXPECT_FALSE(Enabled(c.Delay));
        Click(c.Accept);
    }
    EXPECT_EQ(PythonJson(Get(a, "Validity")), R"({"type":"None","delay":null})");
    {
        const auto window = Open();
        const auto c = window->GetControls();
        Click(c.DelayCheck);
        // The number is taken from the typed text and the word after it is left out: "45 dni"
        // becomes P45D.
        Type(c.Delay, "45 dni");
        Click(c.Accept);
    }
    EXPECT_EQ(PythonJson(Get(a, "Validity")), R"({"type":"None","delay":"P45D"})");
}

// Shown without a delay, the delay box shows its "0" whole, nothing of it selected.
TEST_F(AttributeWindowTest, TheDelayBoxShowsItsNumberWhole) {
    Add({"", "", "", "", R"({"type":"None","delay":null})"});
    const auto window = Open();
    // Starting values that fail the checks at the end, -1 dark pixels and a start that differs
    // from the end, so the test cannot pass if the hook does not run.
    int dark = -1;
    DWORD start = 0, end = 1;
    // The hook runs while ShowModal is at work, since the box has to be looked at in a window that
    // is shown. It captures locals by reference and is therefore taken out again before the test
    // ends.
    AttributeDisplayWindow::SetModalHook([&](AttributeDisplayWindow& shown) {
        const auto c = shown.GetControls();
        // Made narrow and wide again, as a window manager may size it while it maps it.
        RECT frame{};
        GetWindowRect(shown.GetWindow(), &frame);
        // At a width of 60 there is little room for the delay box. The messages are run after each
        // of the two moves, so the narrow size is really handled before the old one returns.
        MoveWindow(shown.GetWindow(), frame.left, frame.top, 60, frame.bottom - frame.top, TRUE);
        ComponentTests::RunQueued(3);
        MoveWindow(shown.GetWindow(), frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        ComponentTests::RunQueued(3);
        // The message writes both ends of the selection through the pointers; equal ends mean that
        // nothing is selected.
        SendMessageW(c.Delay, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        // The box's own text field.
        HWND edit = nullptr;
        // Returning FALSE stops at the first child, which is the edit field inside the combo box.
        EnumChildWindows(
            c.Delay,
            [](HWND child, LPARAM found) -> BOOL {
                *reinterpret_cast<HWND*>(found) = child;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&edit));
        ASSERT_NE(edit, nullptr);
        RECT box{};
        GetClientRect(edit, &box);
        // The pixels are read from the top window, so the field's rectangle has to be moved into
        // that window's coordinates first.
        MapWindowPoints(edit, shown.GetWindow(), reinterpret_cast<POINT*>(&box), 2);
        // Has waiting paint work done now, so that the pixels read are those of the present size.
        UpdateWindow(shown.GetWindow());
        // Counts pixels whose red part is below 0xC0 within 30 columns from the left edge of the
        // field, where the number begins. An empty field would leave the count near zero.
        dark = 0;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.left + 30; ++x)
                dark += GetRValue(ZRUser_ReadPixel(shown.GetWindow(), x, y)) < 0xC0 ? 1 : 0;
        // Posted, so that the click is handled after the hook has returned, by the loop that
        // ShowModal runs.
        PostMessageW(c.Cancel, BM_CLICK, 0, 0);
    });
    window->ShowModal();
    // The hook is static and would outlive the locals it refers to.
    AttributeDisplayWindow::SetModalHook({});
    EXPECT_EQ(start, end) << "no selection";
    EXPECT_GT(dark, 25) << "the digit's pixels";
}

// The pickers hold dates and the checks say whether they count: an unchecked side is open. The
// test goes from a start and an end to an end alone, and reads the validity after each step.
TEST_F(AttributeWindowTest, AnIntervalFollowsItsChecksAndPickers) {
    const auto a = Add({"", "", "", "", R"({"type":"None","delay":null})"});
    {
        const auto window = Open();
        const auto c = window->GetControls();
        Choose(c.Kind, "Letno obdobje");
        EXPECT_TRUE(window->IsIntervalEditorShown());
        EXPECT_FALSE(Checked(c.StartCheck));
        EXPECT_FALSE(Enabled(c.StartPicker));
        SYSTEMTIME start{};
        start.wYear = 2025;
        start.wMonth = 3;
        start.wDay = 5;
        // Set while the picker is still disabled. The date enters the interval with the click on
        // the check that follows.
        SendMessageW(c.StartPicker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&start));
        Click(c.StartCheck);
        EXPECT_TRUE(Checked(c.StartCheck));
        EXPECT_TRUE(Enabled(c.StartPicker));
        // The end picked before the start: the start moves to it.
        SYSTEMTIME end{};
        end.wYear = 2025;
        end.wMonth = 6;
        end.wDay = 1;
        SendMessageW(c.EndPicker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&end));
        Click(c.EndCheck);
        // The interval holds points in time at midnight UTC, so a picked 5 March must not slip to
        // the day before through a local time zone.
        EXPECT_EQ(window->GetValidity().dateInterval.from.ToIso8601(), "2025-03-05T00:00:00.000Z");
        EXPECT_EQ(window->GetValidity().dateInterval.to.ToIso8601(), "2025-06-01T00:00:00.000Z");
        // The change notice is built by hand and carries its date itself, as the control would
        // send it. The picker is not set to that date here, so the date must come from the notice.
        NMDATETIMECHANGE change{};
        change.nmhdr.hwndFrom = c.EndPicker;
        change.nmhdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(c.EndPicker));
        change.nmhdr.code = DTN_DATETIMECHANGE;
        change.dwFlags = GDT_VALID;
        change.st.wYear = 2024;
        change.st.wMonth = 12;
        change.st.wDay = 31;
        SendMessageW(window->GetWindow(), WM_NOTIFY, change.nmhdr.idFrom, reinterpret_cast<LPARAM>(&change));
        // The start was 5 March 2025, later than the new end of 31 December 2024, so it is pulled
        // back to the same day and the interval stays in order.
        EXPECT_EQ(window->GetValidity().dateInterval.from.ToIso8601(), "2024-12-31T00:00:00.000Z");
        // Over to the periods and back: the interval and the pickers' dates stay.
        Choose(c.Kind, "Mesečna obdobja");
        Choose(c.Kind, "Letno obdobje");
        // Going to the monthly periods and back must not fall back to 1 June, the date put into
        // the picker earlier.
        EXPECT_EQ(window->GetValidity().dateInterval.to.ToIso8601(), "2024-12-31T00:00:00.000Z");
        // Turning the check off empties the end, which is then written as null; the start keeps
        // its date.
        Click(c.EndCheck);
        EXPECT_TRUE(window->GetValidity().dateInterval.to.IsEmpty()) << "open at the end";
        Click(c.Accept);
    }
    // Stored as plain days: the midnight time seen in the checks above is not written.
    EXPECT_EQ(PythonJson(Get(a, "Validity")),
              R"({"type":"DateInterval","dateInterval":{"from":"2024-12-31","to":null},"delay":null})");
}

// The program's icon 104 (16, 32 and 48 pixels in its file) by the size asked.
TEST(RestrictionIconTest, LoadImageGivesTheIconImageOfTheSize) {
    // Asks for the three sizes in turn; the width of the image shows whether the matching one was
    // taken.
    for (const int size : {16, 32, 48}) {
        HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(104), IMAGE_ICON, size, size, 0);
        ASSERT_NE(icon, nullptr) << size;
        EXPECT_TRUE(ZRGdi_IsIcon(static_cast<HGDIOBJ>(icon)));
        auto* image = static_cast<cairo_surface_t*>(ZRGdi_GetBitmapSurface(static_cast<HGDIOBJ>(icon)));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(cairo_image_surface_get_width(image), size);
        // The surface handed out has to be released here. The icon is not destroyed, as the next
        // load is expected to give the same handle.
        cairo_surface_destroy(image);
        // A second load of the same size returns the handle of the first, even with no flags
        // given.
        EXPECT_EQ(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(104), IMAGE_ICON, size, size, 0), icon)
            << "shared";
    }
    EXPECT_EQ(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(9999), IMAGE_ICON, 16, 16, 0), nullptr);
    // The icon exists under this number, but not as an image of the type asked for, so the result
    // is null and not some other picture.
    EXPECT_EQ(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(104), 7, 16, 16, 0), nullptr);
}

// The single cases pick out the rules: 1900 is divisible by 100 but not by 400 and has no leap
// day, 2000 is divisible by 400 and has one, and a month outside the year gives 0.
TEST(RestrictionDaysTest, DaysInMonthCountsLeapYears) {
    EXPECT_EQ(Arb::Components::Restriction::DaysInMonth(2, 2020), 29);
    EXPECT_EQ(Arb::Components::Restriction::DaysInMonth(2, 1900), 28);
    EXPECT_EQ(Arb::Components::Restriction::DaysInMonth(2, 2000), 29);
    EXPECT_EQ(Arb::Components::Restriction::DaysInMonth(4, 2021), 30);
    EXPECT_EQ(Arb::Components::Restriction::DaysInMonth(12, 2021), 31);
    EXPECT_EQ(Arb::Components::Restriction::DaysInMonth(13, 2021), 0);
    // Against Python's calendar, every month of 1896 to 2104.
    const auto result = ZrTesting::RunPython(
        "import calendar\nprint(' '.join(str(calendar.monthrange(y, m)[1]) for y in range(1896, 2105) for m in "
        "range(1, 13)))");
    ASSERT_EQ(result.status, 0) << result.output;
    // Built in the order of Python's loops, months within years. The range gives 209 years of 12
    // months, 2508 numbers, with 1900, 2000 and 2100 among them, and is compared as one text.
    std::string ours;
    for (int year = 1896; year <= 2104; ++year)
        for (int month = 1; month <= 12; ++month)
            ours += (ours.empty() ? "" : " ") + std::to_string(Arb::Components::Restriction::DaysInMonth(month, year));
    // Cuts off the line end that print adds before comparing.
    EXPECT_EQ(result.output.substr(0, result.output.find_last_not_of("\r\n") + 1), ours);
}

} // namespace

// ---- the restriction editor over the fixture's PostgreSQL and the Tarsel stand-in

namespace {

using Arb::Components::impl::RestrictionEditorComponentImpl;
using ComponentTests::ComponentHost;
using ComponentTests::MessageBoxes;
using ComponentTests::Road;
using ComponentTests::Square;
namespace fs = std::filesystem;

// The server's configuration and the host are both given this constant, which keeps the two in
// step.
constexpr const char* ServicePassword = "Vq4gFn8vTi8dGv0f";

// The editor starts with this extent, 5 km wide and 2 km high, and Chooser passes it to the shape
// access as the filter.
const Geometry::BoundingBox<Geometry::Point2<double>> View{{395000.0, 107000.0}, {400000.0, 109000.0}};

// Fixture for the editor with a real database and the configured service. SetUp makes the table,
// gives the service its answers and then makes the host; MakeEditor builds an editor on top of
// that. The tests run once for each database road.
class RestrictionsPostgres : public ComponentTests::OperatorDatabaseTest {
protected:
    static void SetUpTestSuite() {
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        StartServers();
    }
    static void StartServers() { OperatorDatabaseTest::StartServers("restrictions"); }

    void SetUp() override {
        OperatorDatabaseTest::SetUp();
        // Stops before the table, the configuration and the host. TearDown still runs after this,
        // which is why it has to cope with an empty host.
        if (!Ready())
            return;
        // The text columns are those of the schema plus Uuid and Metadata, which Configure adds to
        // the schema as well. The validity is plain text here, so tests can compare what is stored
        // character by character.
        NewSchema(
            R"(CREATE TABLE dbo."Restrictions" ("Id" integer PRIMARY KEY, "Uuid" varchar(40), "Source" text, "SourceId" text,
                                 "Name" text, "Description" text, "Validity" text, "Metadata" text,
                                 "Shape" geometry(PolygonZ, 3794));
)");
        // The service gets its answers before the host that may ask for them exists.
        Configure("");
        MakeHost(ServicePassword);
        host->Instance->Inner->Database = OperatorDatabase();
    }

    // The stand-in's answers: the metadata of "Restrictions" and the given ones.
    void Configure(const std::string& more) {
        std::string schema = SchemaText;
        // Replaces the 10 characters of the member as SchemaText spells it. Should its spacing
        // change there, find no longer hits and replace throws.
        schema.replace(schema.find(R"("uuid": "")"), 10, R"("uuid": "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9")");
        // The search runs from the back because the list of allowed values also ends with these
        // two characters. The last pair closes the columns and the whole object, so the two new
        // columns land at the end of the list.
        schema.replace(schema.rfind("]}"), 2,
                       R"(,{"name": "Metadata", "type": "string", "width": 0, "decimals": 0},)"
                       R"({"name": "Uuid", "type": "string", "width": 40, "decimals": 0}]})");
        Server->Configure(ComponentTests::StandInConfiguration(
            ServicePassword, R"("GET /api/datasources/Restrictions": {"status": 200, "body": {"id":1,)"
                             R"("name":"Restrictions","description":"","sourceType":"Restriction",)"
                             R"("sourceConnectionType":"Wfs","sourceConnection":{},"targetConnectionType":"None",)"
                             R"("attributeMap":[],"attributeSchema":)" +
                                 schema +
                                 R"(,"isValid":true,"enabled":true,"inserted":"2024-01-01T00:00:00Z",)"
                                 R"("updated":"2024-01-01T00:00:00Z","userId":"u"}})" +
                                 more));
    }
    // The two hooks are static and often refer to a test's locals, so they must not reach the next
    // test.
    void TearDown() override {
        AttributeDisplayWindow::SetModalHook({});
        RestrictionEditorComponentImpl::SetShapeAccessChooser({});
        host.reset();
    }

    // The order matters: the camera needs its viewport before an extent can be fitted into it. The
    // table is read last, into an editor that has its reference system and view.
    Core::Ptr<RestrictionEditorComponentImpl> MakeEditor() {
        auto editor = host->MakeAs<RestrictionEditorComponentImpl>();
        editor->SetTargetCrs(host->Instance->Crs);
        editor->GetCamera()->SetViewport(1000, 800);
        editor->ZoomToExtent(View);
        editor->DownloadFromDatabase();
        return editor;
    }

    // Searches the layer from the start and gives null when no shape has this identifier. Shapes
    // without one are passed over. The pointer belongs to the layer.
    static ShapeObject* ByUuid(ShapeLayer& layer, const std::string& uuid) {
        for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
            ShapeObject* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
            const auto value = ZR::Spatial::Shape::ShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(shape))
                                   .GetAttributeValue("Uuid", Data::Variant());
            if (!Data::Structures::IsNullOrEmpty(value) && value.ToString() == uuid)
                return shape;
        }
        return nullptr;
    }
};

// Calls the editor's commands with no operator database: there is no layer to edit, and none of
// them may fail or put up a message.
TEST_P(RestrictionsPostgres, WithoutADatabaseNothingHappens) {
    host->Instance->Inner->Database = nullptr;
    MessageBoxes boxes;
    auto editor = MakeEditor();
    EXPECT_TRUE(editor->GetEditedLayer().IsEmpty());
    editor->EditSelectedAttributes();
    editor->ImportFromFile();
    editor->ImportFromDataSource();
    editor->SaveToDatabase();
    EXPECT_TRUE(boxes.Asked.empty());
}

TEST_P(RestrictionsPostgres, TheButtonAsksForASelectionFirst) {
    // Made before the editor, so that a message put up while the editor is being built is caught
    // too.
    MessageBoxes boxes;
    auto editor = MakeEditor();
    host->Select(editor);
    HWND button = editor->GetAttributeButton();
    char16_t className[32] = {};
    GetClassNameW(button, className, 32);
    EXPECT_EQ(Core::Utf::ToUtf8(className), "Button");
    EXPECT_EQ(Text(button), "Uredi atribute");
    EXPECT_EQ(static_cast<unsigned long>(GetWindowLongPtrW(button, GWL_STYLE)), 0x50010300ul);
    EXPECT_NE(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0), 0) << "the program's icon";
    int opened = 0;
    // Counts openings, so the test can show that the message comes in place of the attribute
    // window and not beside it.
    AttributeDisplayWindow::SetModalHook([&](AttributeDisplayWindow&) { ++opened; });
    Click(button);
    // The click returns before the command has run; its message appears when the queue is worked
    // off.
    ComponentTests::RunQueued();
    ASSERT_EQ(boxes.Asked.size(), 1u);
    EXPECT_EQ(boxes.Asked[0].first, "Najprej izberite geoobjekte, katere želite urediti");
    EXPECT_EQ(boxes.Asked[0].second, "Urejanje omejitev");
    EXPECT_EQ(opened, 0);
}

// The whole way from two table rows through the window and back. The rows agree in their validity
// but not in their descriptions, so a common validity can be set while the descriptions must stay.
TEST_P(RestrictionsPostgres, TwoSelectedAreEditedTogetherAndWrittenOnSave) {
    Psql(R"(INSERT INTO dbo."Restrictions" VALUES
 (1, 'a', 'ZK', '1', 'nat', 'prvi', '{"type":"None","delay":null}', '{}', ST_GeomFromText(')" +
         Square(396000, 107500, 20) + R"(', 3794)),
 (2, 'b', 'ZK', '2', 'nat', 'drugi', '{"type":"None","delay":null}', '{}', ST_GeomFromText(')" +
         Square(398000, 108000, 20) + R"(', 3794));)");
    MessageBoxes boxes;
    auto editor = MakeEditor();
    const auto& layer = editor->GetEditedLayer();
    ASSERT_EQ(layer->GetShapeObjectCount(), 2);
    // With false as the second argument the earlier selection stays, so both shapes are selected
    // after the loop.
    for (const char* uuid : {"a", "b"})
        layer->SelectShapeObject(ByUuid(*layer, uuid), false);
    // The hook copies the second flag into the first. As the second is cleared once Click has
    // returned, the first ends up true if the window opened within the click itself.
    bool openedInsideTheClick = false, inClick = true;
    AttributeDisplayWindow::SetModalHook([&](AttributeDisplayWindow& window) {
        openedInsideTheClick = inClick;
        const auto c = window.GetControls();
        EXPECT_EQ(Text(c.Description), Mark);
        Choose(c.Kind, "Mesečna obdobja");
        Choose(c.StartMonth, "Marec");
        Choose(c.EndMonth, "April");
        Choose(c.EndDay, "30");
        Click(c.Add);
        Click(c.DelayCheck);
        Choose(c.Delay, "30");
        // Posted, so the window is closed by its own loop after this hook has returned.
        PostMessageW(c.Accept, BM_CLICK, 0, 0);
    });
    Click(editor->GetAttributeButton());
    inClick = false;
    ComponentTests::RunQueued();
    EXPECT_FALSE(openedInsideTheClick) << "the window opens once the click has returned";
    EXPECT_TRUE(boxes.Asked.empty()) << (boxes.Asked.empty() ? "" : boxes.Asked[0].first);
    const std::string expected = R"({"type":"DatePeriod","datePeriod":["P3M1D/P4M30D"],"delay":"P30D"})";
    // Nothing reaches the table before the save.
    EXPECT_EQ(Psql(R"(SELECT "Validity" FROM dbo."Restrictions" ORDER BY "Id";)"),
              "{\"type\":\"None\",\"delay\":null}\n{\"type\":\"None\",\"delay\":null}\n");
    // Writes the edited shapes to the table; up to here the change lived in the layer alone.
    editor->SaveToDatabase();
    const std::string stored = Psql(R"(SELECT "Validity" FROM dbo."Restrictions" ORDER BY "Id";)");
    // The first row is compared by way of Python, the second has to be the same text as the first.
    const auto first = stored.substr(0, stored.find('\n'));
    EXPECT_EQ(PythonJson(first), expected);
    EXPECT_EQ(stored, first + "\n" + first + "\n");
    EXPECT_EQ(Psql(R"(SELECT "Description" FROM dbo."Restrictions" ORDER BY "Id";)"), "prvi\ndrugi\n");
    EXPECT_EQ(layer->GetSelectedShapeObjectCount(), 2u) << "the selection survives the save";
}

// Three files: one with neither name in use, one with "_id" as a property, and one with both "_id"
// and "fid".
TEST_P(RestrictionsPostgres, FileLayersGetAnIdentifierUnlessTheyHaveOne) {
    ZrTesting::TempFolder folder;
    // Writes three small triangles with the given properties through ogr2ogr and loads the result
    // as a layer. The running number n keeps the properties from being empty when no others are
    // given.
    const auto make = [&](const std::string& name, const std::string& fields) {
        const fs::path path = folder.Path() / (name + ".json");
        const auto made = ZrTesting::RunPython(R"(
import json, subprocess, sys
features = [{"type": "Feature", "properties": dict(json.loads(sys.argv[2]), n=i),
             "geometry": {"type": "Polygon", "coordinates": [[[396000 + i * 100, 107500], [396050 + i * 100, 107500],
                                                              [396050 + i * 100, 107550], [396000 + i * 100, 107500]]]}}
            for i in range(3)]
open(sys.argv[1] + ".in.json", "w").write(json.dumps({"type": "FeatureCollection", "features": features}))
subprocess.check_call(["ogr2ogr", "-f", "GeoJSON", "-lco", "ID_FIELD=", sys.argv[1], sys.argv[1] + ".in.json"])
)",
                                               {path.string(), fields}, {std::nullopt, true});
        EXPECT_EQ(made.status, 0) << made.output;
        auto layer = Core::MakeObject<ShapeLayer>();
        EXPECT_TRUE(layer->LoadFromFile(path.string()).Success);
        return layer;
    };
    // The import registers the file formats; a test of the identifier alone does it itself.
    ZR::Spatial::Shape::Backends::RegisterGeoJsonIO();
    auto plain = make("plain", "{}");
    ASSERT_EQ(plain->GetShapeObjectCount(), 3);
    // With the name free, a column "_id" is added and filled with 64-bit numbers from 0 in the
    // order of the shapes.
    RestrictionEditorComponentImpl::EnsureIdentifierAttribute(*plain);
    EXPECT_STREQ(plain->GetIdentifierName(), "_id");
    ASSERT_NE(plain->GetAttributeHeader("_id"), nullptr);
    for (std::int32_t i = 0; i < 3; ++i) {
        const auto value =
            ZR::Spatial::Shape::ShapeObject(plain->GetShapeObjectAt(i)).GetAttributeValue("_id", Data::Variant());
        EXPECT_EQ(value.GetType(), Data::Structures::ValueType::Int64);
        EXPECT_EQ(value.ToInt64(), i);
    }
    // The file has its own "_id", whose text is no key of the import, so the identifier falls back
    // to "fid".
    auto withId = make("with_id", R"({"_id": "x"})");
    RestrictionEditorComponentImpl::EnsureIdentifierAttribute(*withId);
    EXPECT_STREQ(withId->GetIdentifierName(), "fid");
    // With both names taken the layer is left without an identifier, and the equal column count
    // shows that nothing was added.
    auto withBoth = make("with_both", R"({"_id": "x", "fid": "y"})");
    const std::int32_t columns = withBoth->GetHeaderObjectCount();
    RestrictionEditorComponentImpl::EnsureIdentifierAttribute(*withBoth);
    EXPECT_STREQ(withBoth->GetIdentifierName(), "");
    EXPECT_EQ(withBoth->GetHeaderObjectCount(), columns);
}

} // namespace

namespace {

// Writes a GeoJSON file with ogr2ogr from features of the given properties (one a line of
// JSON), squares of 50 m side along a row from (396000, 107500); no identifier of its own.
void WriteFeatures(const fs::path& path, int count, const std::string& extra = "{}") {
    // The squares stand 60 m apart, 50 to a row, which leaves gaps of 10 m: number 52 begins at
    // (396120, 107560). The file's own name, area and note replace members of the same name in the
    // extra properties.
    const auto made = ZrTesting::RunPython(R"(
import json, subprocess, sys
count, extra = int(sys.argv[2]), json.loads(sys.argv[3])
def square(i):
    x, y = 396000 + (i % 50) * 60, 107500 + (i // 50) * 60
    return [[[x, y], [x + 50, y], [x + 50, y + 50], [x, y + 50], [x, y]]]
features = [{"type": "Feature", "properties": dict(extra, name="p%d" % i, area=i * 1.5, note=None),
             "geometry": {"type": "Polygon", "coordinates": square(i)}} for i in range(count)]
open(sys.argv[1] + ".in.json", "w").write(json.dumps({"type": "FeatureCollection", "features": features}))
subprocess.check_call(["ogr2ogr", "-f", "GeoJSON", "-a_srs", "EPSG:3794", sys.argv[1], sys.argv[1] + ".in.json"])
)",
                                           {path.string(), std::to_string(count), extra}, {std::nullopt, true});
    // A fatal check leaves this function alone; the calling test goes on without its file.
    ASSERT_EQ(made.status, 0) << made.output;
}

// The shell's open dialog answered with the path.
struct ScriptedOpen {
    // Static because the responder is a plain function without access to an object. Two of these
    // at the same time would therefore share one path.
    static inline std::u16string Path;
    static inline int Runs = 0;
    // Sets the count back, so it speaks of the latest object and can still be read after that
    // object is gone.
    explicit ScriptedOpen(const fs::path& path) {
        Path = Core::Utf::ToUtf16(path.string());
        Runs = 0;
        ZRShell_SetDialogResponder(&Answer, nullptr);
    }
    // Takes the responder out, so a dialog opened later is not answered with this path.
    ~ScriptedOpen() { ZRShell_SetDialogResponder(nullptr, nullptr); }
    // Fills in the name field and presses OK by sent messages, so the path is there before the
    // button is pressed.
    static void Answer(HWND dialog, void*) {
        ++Runs;
        SetWindowTextW(GetDlgItem(dialog, ZRSHELL_ID_NAME), Path.c_str());
        SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    }
};

// The shape-access window's part: the source loaded for the view, the shapes at the given
// identifiers chosen, the layer and identifying attribute as the window reports them.
struct Chooser {
    explicit Chooser(std::vector<std::int64_t> wanted) : Wanted(std::move(wanted)) {}
    // Values of the "_id" attribute, which for the files written here count from 0 in file order.
    std::vector<std::int64_t> Wanted;
    // Number of shapes the source had loaded for choosing, before the wanted ones are picked out.
    std::uint64_t Offered = 0;
    // Stays 0 when the access is not of the class that has a limit.
    int Limit = 0;
    int Calls = 0;
    RestrictionEditorComponentImpl::InsertChoice operator()(const ZR::Spatial::Shape::Services::ShapeAccess& access) {
        ++Calls;
        if (auto* base = dynamic_cast<ZR::Spatial::Shape::Services::ShapeAccessImplBase*>(access.operator->()))
            Limit = base->GetShapeLimit();
        bool updated = false;
        // Set before the filter is, so that an update coming early is not missed. It refers to a
        // local of this call.
        access->SetLayerUpdatedCallback([&](ZR::Spatial::Shape::ShapeLayer) { updated = true; });
        access->FilterGeometry(View);
        // Waits for both conditions: an update may arrive while loading still goes on, and the
        // count taken then would be too small.
        EXPECT_TRUE(ComponentTests::RunUntil([&] { return updated && !access->IsLoading(); }));
        // Replaces the callback before the local it writes to goes out of scope.
        access->SetLayerUpdatedCallback([](ZR::Spatial::Shape::ShapeLayer) {});
        Offered = static_cast<std::uint64_t>(access->GetDisplayLayer()->GetShapeObjectCount());
        RestrictionEditorComponentImpl::InsertChoice choice;
        const ZR::Spatial::Shape::ShapeLayer display = access->GetDisplayLayer();
        choice.LayerName = display->GetName();
        choice.IdentifyAttribute = "_id";
        for (std::int32_t i = 0; i < display->GetShapeObjectCount(); ++i) {
            auto* shape = dynamic_cast<ShapeObject*>(display->GetShapeObjectAt(i));
            const auto id = ZR::Spatial::Shape::ShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(shape))
                                .GetAttributeValue("_id", Data::Variant());
            // The shapes come out in the order of the layer, not of Wanted, and a wanted
            // identifier that is not there is passed over. With nothing wanted the choice is
            // empty, and nothing is imported.
            if (std::find(Wanted.begin(), Wanted.end(), id.ToInt64()) != Wanted.end())
                choice.Shapes.push_back(shape);
        }
        return choice;
    }
};

// Follows three of five shapes from a file through the choice into the layer and, after the save,
// into the table.
TEST_P(RestrictionsPostgres, AFileImportCopiesTheChosenShapesWithWhereTheyCameFrom) {
    ZrTesting::TempFolder folder;
    const fs::path path = folder.Path() / "omejitve.json";
    WriteFeatures(path, 5);
    MessageBoxes boxes;
    auto editor = MakeEditor();
    Chooser chooser({0, 2, 3});
    // Wrapped in a lambda that refers to the object: stored as a copy, the chooser would do its
    // counting there, and the checks below would read zeros.
    RestrictionEditorComponentImpl::SetShapeAccessChooser([&](const auto& access) { return chooser(access); });
    {
        ScriptedOpen open(path);
        editor->ImportFromFile();
        // Read inside the block, though the count is static and would survive it.
        EXPECT_EQ(ScriptedOpen::Runs, 1);
    }
    EXPECT_TRUE(boxes.Asked.empty()) << (boxes.Asked.empty() ? "" : boxes.Asked[0].first);
    ASSERT_EQ(chooser.Calls, 1);
    EXPECT_EQ(chooser.Offered, 5u);
    const auto& layer = editor->GetEditedLayer();
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);
    std::string metadata, sources, boxes3;
    for (std::int32_t i = 0; i < 3; ++i) {
        const ZR::Spatial::Shape::ShapeObject shape(layer->GetShapeObjectAt(i));
        // One line for each shape, in layer order; the script splits the text at the line ends and
        // pairs the lines with features 0, 2 and 3.
        metadata += shape.GetAttributeValue("Metadata", Data::Variant()).ToString() + "\n";
        sources += shape.GetAttributeValue("Source", Data::Variant()).ToString() + "/" +
                   shape.GetAttributeValue("SourceId", Data::Variant()).ToString() + " ";
    }
    // The source is the name of the file's layer and the identifier is the "_id" of the shape
    // there, so a stored restriction can be traced back.
    EXPECT_EQ(sources, "omejitve/0 omejitve/2 omejitve/3 ");
    // The metadata are the source's properties, as Python reads them (the identifier the import
    // added is the shapes' key, not a property);
    // the view moves to the union of the three boxes as shapely gives it.
    const auto checked = ZrTesting::RunPython(R"(
import json, sys
from shapely.geometry import shape
from shapely.ops import unary_union
source = json.load(open(sys.argv[1]))["features"]
lines = sys.argv[2].splitlines()
for line, i in zip(lines, [0, 2, 3]):
    got = json.loads(line)
    want = source[i]["properties"]
    assert got == want, (got, want)
print(" ".join("%.3f" % v for v in unary_union([shape(source[i]["geometry"]) for i in [0, 2, 3]]).bounds))
)",
                                              {path.string(), metadata}, {std::nullopt, true});
    ASSERT_EQ(checked.status, 0) << checked.output;
    Geometry::BoundingBox<Geometry::Point2<double>> view{};
    ASSERT_TRUE(editor->GetGeoreferencer()->GetViewExtent(view));
    std::istringstream bounds(checked.output);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bounds >> x0 >> y0 >> x1 >> y1;
    // Squares 0, 2 and 3 reach from 396000 to 396230 and from 107500 to 107550, so the middle of
    // the view should lie near (396115, 107525).
    EXPECT_NEAR((view.min.x + view.max.x) / 2, (x0 + x1) / 2, 1.0);
    EXPECT_NEAR((view.min.y + view.max.y) / 2, (y0 + y1) / 2, 1.0);
    // The view may be larger than the union, as its shape follows the viewport, but must not cut
    // it off at the sides by more than half a metre.
    EXPECT_LE(view.min.x, x0 + 0.5);
    EXPECT_GE(view.max.x, x1 - 0.5);
    EXPECT_LT(view.max.x - view.min.x, 1000.0) << "zoomed in from the 5 km view";
    // Nothing in the table until the save, then three rows with their source.
    EXPECT_EQ(Psql(R"(SELECT count(*) FROM dbo."Restrictions";)"), "0\n");
    editor->SaveToDatabase();
    EXPECT_EQ(Psql(R"(SELECT "Source" || '/' || "SourceId" FROM dbo."Restrictions" ORDER BY "SourceId";)"),
              "omejitve/0\nomejitve/2\nomejitve/3\n");
}

// After an import the panel shows the imported shapes, selected, not the shape chosen before.
TEST_P(RestrictionsPostgres, AfterAnImportThePanelShowsTheImportedShapes) {
    Psql(R"(INSERT INTO dbo."Restrictions" VALUES
 (1, 'a', 'ZK', '1', 'nat', 'prvi', '{"type":"None","delay":null}', '{}', ST_GeomFromText(')" +
         Square(396000, 107500, 20) + R"(', 3794));)");
    ZrTesting::TempFolder folder;
    const fs::path path = folder.Path() / "omejitve.json";
    WriteFeatures(path, 3);
    MessageBoxes boxes;
    auto editor = MakeEditor();
    host->Select(editor);
    const auto& layer = editor->GetEditedLayer();
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    ShapeObject* before = ByUuid(*layer, "a");
    layer->SelectShapeObject(before, false);
    // Puts the earlier shape into the panel first; without this, its absence at the end would
    // prove nothing.
    editor->ShowSelectionInShapeView();
    ASSERT_TRUE(editor->GetShapeView()->ContainsShape(before));
    Chooser chooser({1});
    RestrictionEditorComponentImpl::SetShapeAccessChooser([&](const auto& access) { return chooser(access); });
    {
        ScriptedOpen open(path);
        editor->ImportFromFile();
    }
    EXPECT_TRUE(boxes.Asked.empty()) << (boxes.Asked.empty() ? "" : boxes.Asked[0].first);
    ASSERT_EQ(layer->GetShapeObjectCount(), 2);
    // The layer held one shape before, and the imported one is appended behind it at index 1.
    ShapeObject* imported = layer->GetShapeObjectAt(std::uint64_t{1});
    ASSERT_NE(imported, before);
    // Compared as a whole list, so the earlier shape must have lost its selection.
    EXPECT_EQ(layer->GetSelectedShapeObjects(), std::vector<ShapeObject*>{imported});
    EXPECT_TRUE(editor->GetShapeView()->ContainsShape(imported));
    EXPECT_FALSE(editor->GetShapeView()->ContainsShape(before));
}

// The import limits its source to 200 shapes; a source over a file layer offers the whole
// layer whatever its limit (the database and service sources load at most the limit).
TEST_P(RestrictionsPostgres, AFileImportLimitsItsSourceToTwoHundredShapes) {
    ZrTesting::TempFolder folder;
    const fs::path path = folder.Path() / "veliko.json";
    // At 50 to a row these make 100 rows reaching up to 113490, beyond the 109000 where the view
    // filter ends. The source still offers all 5000, so neither filter nor limit cuts a file
    // layer.
    WriteFeatures(path, 5000);
    MessageBoxes boxes;
    auto editor = MakeEditor();
    Chooser chooser({});
    RestrictionEditorComponentImpl::SetShapeAccessChooser([&](const auto& access) { return chooser(access); });
    ScriptedOpen open(path);
    editor->ImportFromFile();
    EXPECT_EQ(chooser.Calls, 1);
    EXPECT_EQ(chooser.Limit, 200);
    EXPECT_EQ(chooser.Offered, 5000u);
    EXPECT_EQ(editor->GetEditedLayer()->GetShapeObjectCount(), 0) << "none chosen, none inserted";
    EXPECT_TRUE(boxes.Asked.empty());
}

// Polygons that cross or touch themselves, as shapely's is_valid finds them in a file ogr2ogr
// wrote, are named before the import: Cancel imports nothing, No leaves them out, Yes stores
// their valid pieces, which PostGIS finds valid and whose area is that of shapely's make_valid.
TEST_P(RestrictionsPostgres, AnImportNamesTheSelfIntersectingPolygonsAndMendsOrSkipsThem) {
    ZrTesting::TempFolder folder;
    const fs::path path = folder.Path() / "samopresecni.json";
    // The rings are a square, a bow tie, a ring whose notch dips through its own base, a ring with
    // a shallower notch, which is valid, and a triangle with a spike. The script prints the
    // numbers of the invalid ones and then the area of each after mending.
    const auto made = ZrTesting::RunPython(R"(
import json, subprocess, sys
from shapely.geometry import shape
from shapely.validation import make_valid
x, y = 396000, 107500
rings = [
    [[x, y], [x + 50, y], [x + 50, y + 50], [x, y + 50], [x, y]],
    [[x + 60, y], [x + 110, y + 50], [x + 110, y], [x + 60, y + 50], [x + 60, y]],
    [[x + 120, y], [x + 170, y], [x + 170, y + 50], [x + 145, y - 20], [x + 120, y + 50], [x + 120, y]],
    [[x + 180, y], [x + 230, y], [x + 230, y + 50], [x + 205, y + 25], [x + 180, y + 50], [x + 180, y]],
    [[x + 240, y], [x + 290, y], [x + 265, y + 40], [x + 265, y + 10], [x + 265, y + 40], [x + 240, y]],
]
features = [{"type": "Feature", "properties": {"name": "p%d" % i},
             "geometry": {"type": "Polygon", "coordinates": [r]}} for i, r in enumerate(rings)]
open(sys.argv[1] + ".in.json", "w").write(json.dumps({"type": "FeatureCollection", "features": features}))
subprocess.check_call(["ogr2ogr", "-f", "GeoJSON", "-a_srs", "EPSG:3794", sys.argv[1], sys.argv[1] + ".in.json"])
geometries = [shape(f["geometry"]) for f in features]
print(" ".join(str(i) for i, g in enumerate(geometries) if not g.is_valid))
print(" ".join("%.3f" % make_valid(g).area for g in geometries))
)",
                                           {path.string()}, {std::nullopt, true});
    ASSERT_EQ(made.status, 0) << made.output;
    std::istringstream oracle(made.output);
    std::string invalidLine, areaLine;
    std::getline(oracle, invalidLine);
    std::getline(oracle, areaLine);
    // Fatal, since the expected message below names these three numbers and would not fit any
    // other finding.
    ASSERT_EQ(invalidLine, "1 2 4") << "the bow tie, the ring through its own edge and the spike";
    // The numbers are the "_id" values, counted from 0.
    const std::string named = "Izbrani poligoni, ki sekajo ali se dotikajo sami sebe, niso veljavni (3): 1, 2, 4.";
    // Runs the import with one answer to the question and returns the stored rows as "identifier
    // valid area". Message boxes and editor are new on each call, so shapes left in one editor's
    // layer cannot get into the next run.
    const auto import = [&](int answer) {
        MessageBoxes boxes;
        boxes.Answers = {answer};
        auto editor = MakeEditor();
        Chooser chooser({0, 1, 2, 3, 4});
        RestrictionEditorComponentImpl::SetShapeAccessChooser([&](const auto& access) { return chooser(access); });
        {
            ScriptedOpen open(path);
            editor->ImportFromFile();
        }
        EXPECT_EQ(boxes.Asked.size(), 1u);
        if (!boxes.Asked.empty()) {
            // Checks the beginning only, as the question about what to do with them follows in the
            // same message.
            EXPECT_EQ(boxes.Asked[0].first.rfind(named, 0), 0u) << boxes.Asked[0].first;
            EXPECT_EQ(boxes.Asked[0].second, "Vnos omejitev");
        }
        editor->SaveToDatabase();
        return Psql(R"(SELECT "SourceId" || ' ' || ST_IsValid("Shape") || ' ' || round(ST_Area("Shape")::numeric, 3)
                       FROM dbo."Restrictions" ORDER BY "SourceId", ST_Area("Shape");)");
    };
    EXPECT_EQ(import(IDCANCEL), "");
    // The valid two remain. The square has 50 by 50, 2500; the notched one lacks a triangle 50
    // wide and 25 high, 625, which leaves 1875.
    EXPECT_EQ(import(IDNO), "0 true 2500.000\n3 true 1875.000\n");
    // Removes the rows of the run before, which would otherwise be added to the areas summed
    // below.
    Psql(R"(DELETE FROM dbo."Restrictions";)");
    const std::string mended = import(IDYES);
    // Each source's pieces together have the area shapely's make_valid gives it.
    std::map<std::string, double> areas;
    std::istringstream rows(mended);
    // A mended polygon may come back in several rows with the same identifier, so their areas are
    // summed. The bow tie, for one, consists of two triangles of 625, together 1250.
    for (std::string id, valid, area; rows >> id >> valid >> area;) {
        EXPECT_EQ(valid, "true") << mended;
        areas[id] += std::stod(area);
    }
    std::istringstream expected(areaLine);
    for (int i = 0; i < 5; ++i) {
        double area = 0;
        expected >> area;
        // A polygon without area after mending must have left no row. The count is asked for here
        // because reading with brackets would create the entry.
        if (area > 0)
            EXPECT_NEAR(areas[std::to_string(i)], area, 1e-3) << i << "\n" << mended;
        else
            EXPECT_EQ(areas.count(std::to_string(i)), 0u) << i << "\n" << mended;
    }
    Psql(R"(DELETE FROM dbo."Restrictions";)");
}

TEST_P(RestrictionsPostgres, AFileThatCannotBeReadIsReported) {
    ZrTesting::TempFolder folder;
    const fs::path path = folder.Path() / "pokvarjeno.json";
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // the import reads it.
    std::ofstream(path) << "{ not json";
    MessageBoxes boxes;
    auto editor = MakeEditor();
    Chooser chooser({});
    RestrictionEditorComponentImpl::SetShapeAccessChooser([&](const auto& access) { return chooser(access); });
    ScriptedOpen open(path);
    editor->ImportFromFile();
    // The reading fails before there is anything to choose from.
    EXPECT_EQ(chooser.Calls, 0);
    ASSERT_EQ(boxes.Asked.size(), 1u);
    EXPECT_EQ(boxes.Asked[0].first.rfind("Napaka pri odpiranju vnosa omejitev!\nPreverite ali so podatki v pravilni "
                                         "obliki\n\nNapaka: ",
                                         0),
              0u)
        << boxes.Asked[0].first;
    EXPECT_GT(boxes.Asked[0].first.size(), 84u) << "with the reader's message";
    EXPECT_EQ(boxes.Asked[0].second, "Vnos omejitev");
    EXPECT_EQ(editor->GetEditedLayer()->GetShapeObjectCount(), 0);
}

// One land cadastre source as the service lists it. The name goes in without escaping, so it must
// not contain quotes or backslashes. The identifier is the same for each, and the connection is an
// empty object.
std::string LandCadastre(const std::string& name) {
    return R"({"id":7,"name":")" + name +
           R"(","description":"","sourceType":"LandCadastre","sourceConnectionType":"Wfs","sourceConnection":{},)"
           R"("targetConnectionType":"None","attributeMap":[],"attributeSchema":null,"isValid":true,)"
           R"("enabled":true,"inserted":"2024-01-01T00:00:00Z","updated":"2024-01-01T00:00:00Z","userId":"u"})";
}

// Goes through no source, one and two with the same editor. The counts of pickers and messages run
// on from phase to phase, so each check includes the phases before it.
TEST_P(RestrictionsPostgres, LandCadastreSourcesArePickedOnlyWhenThereAreSeveral) {
    MessageBoxes boxes;
    auto editor = MakeEditor();
    int pickers = 0;
    std::u16string title;
    RestrictionEditorComponentImpl::SetPickerHook([&](HWND window) {
        ++pickers;
        title = Core::Utf::ToUtf16(Text(window));
        // "Prekliči", the first button.
        EnumChildWindows(
            window,
            [](HWND child, LPARAM) -> BOOL {
                if (Text(child) == "Prekliči") {
                    // Posted, so that the picker closes in its own loop once the hook has
                    // returned; FALSE then ends the search at this button.
                    PostMessageW(child, BM_CLICK, 0, 0);
                    return FALSE;
                }
                return TRUE;
            },
            0);
    });
    // None: no picker, nothing inserted, no message.
    Configure(R"(,"GET /api/datasources": {"status": 200, "body": []})");
    editor->ImportFromDataSource();
    EXPECT_EQ(pickers, 0);
    EXPECT_TRUE(boxes.Asked.empty());
    // One: no picker; its connection cannot be opened here, which the box says.
    Configure(R"(,"GET /api/datasources": {"status": 200, "body": [)" + LandCadastre("ZK Ljubljana") + "]}");
    // With a single source the import goes straight on to opening it. The message about the
    // connection shows that this step was reached without a picker.
    editor->ImportFromDataSource();
    EXPECT_EQ(pickers, 0);
    ASSERT_EQ(boxes.Asked.size(), 1u);
    EXPECT_EQ(boxes.Asked[0].first, "Napaka pri odpiranju vnosa omejitev!\nPreverite ali so podatki v pravilni "
                                    "obliki\n\nNapaka: Connection type not supported!");
    // Several: the picker, and "Prekliči" ends the import quietly.
    Configure(R"(,"GET /api/datasources": {"status": 200, "body": [)" + LandCadastre("ZK Ljubljana") + "," +
              LandCadastre("ZK Maribor") + "]}");
    editor->ImportFromDataSource();
    EXPECT_EQ(pickers, 1);
    EXPECT_EQ(title, u"Izbira vira podatkov");
    // Still the one message from the single source: cancelling adds none.
    EXPECT_EQ(boxes.Asked.size(), 1u);
    EXPECT_EQ(editor->GetEditedLayer()->GetShapeObjectCount(), 0);
    // TearDown does not clear this hook, and it refers to locals of this test.
    RestrictionEditorComponentImpl::SetPickerHook({});
}

} // namespace

// ---- the scenario on a real X server: the user's keys and clicks through XTest

namespace {

// Runs the fixture's tests once through libpq and once through ODBC, so both ways to the database
// have to give the same results.
INSTANTIATE_TEST_SUITE_P(, RestrictionsPostgres, ::testing::Values(Road::Libpq, Road::Odbc), ComponentTests::RoadName);

// Under openbox: the host is a pop-up without a caption, which the manager does not focus; the
// keyboard reaches it as the focus is given to one of its windows.
class RestrictionsXvfb : public ComponentTests::HostOnXServer<RestrictionsPostgres> {
protected:
    void SetUp() override {
        // The base opens the display, so the copy can be taken only after it.
        HostOnXServer::SetUp();
        s_display = m_display;
    }
    void TearDown() override {
        HostOnXServer::TearDown();
        s_display = nullptr;
    }
    // A button's click as the window system sends it, beside the pointer's click at a point.
    using HostOnXServer::Click;
    // The declaration of a Click here would hide the base's own, which is why that is brought in
    // above. The leading colons reach the file's helper and keep this from calling itself.
    static void Click(HWND button) { ::Click(button); }

    // The counterpart of MakeEditor for a host that is shown; the view is again set before the
    // table is read.
    Core::Ptr<RestrictionEditorComponentImpl> ShowEditor() {
        auto editor = ShowComponent<RestrictionEditorComponentImpl>();
        editor->ZoomToExtent(View);
        editor->DownloadFromDatabase();
        return editor;
    }
    // A left click at the middle of a window, as the user makes it.
    static void ClickOn(HWND window) {
        RECT r{};
        // Screen coordinates, which the pointer's motion on the X screen needs.
        GetWindowRect(window, &r);
        XTestFakeMotionEvent(s_display, DefaultScreen(s_display), (r.left + r.right) / 2, (r.top + r.bottom) / 2,
                             CurrentTime);
        XTestFakeButtonEvent(s_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(s_display, 1, False, CurrentTime);
        // Xlib collects requests, so without the flush the click could stay in the client's
        // buffer.
        XFlush(s_display);
        ZrTesting::ClickPassedOn(s_display);
    }

    // A copy of the fixture's display for the static ClickOn, which is also called from a timer
    // callback that has no fixture at hand.
    static inline ::Display* s_display = nullptr;
};

// Inside the shape-access window's loop: every row selected, then "Vstavi izbor" clicked.
struct InsertAll {
    // Null until the window has been found with its rows, so the test can tell afterwards whether
    // it showed.
    static inline HWND Window = nullptr;
    // A timer callback, called again and again from the loop of the window it waits for. It
    // returns without effect until the right window is in front and its rows are loaded.
    static void Tick(HWND, UINT, UINT_PTR id, DWORD) {
        HWND window = GetForegroundWindow();
        if (window == nullptr || Text(window) != "Vnosno okno")
            return;
        HWND list = nullptr, insert = nullptr;
        struct Found {
            HWND* List;
            HWND* Insert;
        } found{&list, &insert};
        EnumChildWindows(
            window,
            [](HWND child, LPARAM data) -> BOOL {
                auto* f = reinterpret_cast<Found*>(data);
                char16_t name[64] = {};
                GetClassNameW(child, name, 64);
                // Takes the first list view found; the null check keeps a later one from replacing
                // it.
                if (std::u16string(name) == u"SysListView32" && *f->List == nullptr)
                    *f->List = child;
                if (Text(child) == "Vstavi izbor")
                    *f->Insert = child;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        // Fewer than three rows means that the source is still loading, and the next tick looks
        // again.
        if (list == nullptr || insert == nullptr || SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) < 3)
            return;
        // Stopped before the rows are selected and the button clicked, so that no further tick
        // repeats the insertion.
        KillTimer(nullptr, id);
        Window = window;
        for (int row = 0; row < 3; ++row) {
            LVITEMW item{};
            item.state = LVIS_SELECTED;
            item.stateMask = LVIS_SELECTED;
            SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        }
        // The click goes through the X server as the user's would, so it is handled after this
        // callback has returned.
        RestrictionsXvfb_ClickOn(insert);
    }
    // Set by the test, because ClickOn is a protected member of the fixture and cannot be named
    // from here.
    static inline void (*RestrictionsXvfb_ClickOn)(HWND) = nullptr;
};

// The user's whole path on a real screen: import three shapes from a file, edit two of them
// together, then save with the keyboard. The table is checked to be empty right up to the save.
TEST_P(RestrictionsXvfb, ImportThenEditTwoAndSaveWithTheKeyboard) {
    ZrTesting::TempFolder folder;
    const fs::path path = folder.Path() / "parcele.json";
    WriteFeatures(path, 3);
    MessageBoxes boxes;
    auto editor = ShowEditor();
    const auto& layer = editor->GetEditedLayer();
    ASSERT_FALSE(layer.IsEmpty());

    // "Vstavi iz datoteke": the scripted file dialog, then the shape-access window's choice.
    InsertAll::Window = nullptr;
    InsertAll::RestrictionsXvfb_ClickOn = &RestrictionsXvfb::ClickOn;
    // Started before the command, as the shape-access window runs its loop inside Execute and
    // nothing written after that line could work the window.
    ASSERT_NE(SetTimer(nullptr, 0, 50, &InsertAll::Tick), 0u);
    {
        ScriptedOpen open(path);
        host->Ribbon->Execute(Arb::Components::impl::RestrictionCommands::LocalSourceImport);
    }
    EXPECT_NE(InsertAll::Window, nullptr) << "the shape-access window showed";
    ASSERT_EQ(layer->GetShapeObjectCount(), 3) << (boxes.Asked.empty() ? "" : boxes.Asked[0].first);
    ShowFrames(editor);
    // Compares the host's window, with the imported shapes drawn, with the stored picture.
    ZrTesting::ExpectLooksLike(s_display, ZRUser_GetNativeWindow(host->Window()),
                               std::string(ZR_TEST_PICTURES) + "/restriction_editor_import.png");

    // Two selected, "Uredi atribute", "Mesečna obdobja" with 1 March to 30 April, "Sprejmi".
    layer->DeselectAllShapeObjects();
    // The first and the third are chosen, which leaves the one between them as the check that
    // others are not touched.
    layer->SelectShapeObject(layer->GetShapeObjectAt(std::uint64_t{0}), false);
    layer->SelectShapeObject(layer->GetShapeObjectAt(std::uint64_t{2}), false);
    bool shown = false;
    AttributeDisplayWindow::SetModalHook([&](AttributeDisplayWindow& window) {
        shown = true;
        const auto c = window.GetControls();
        Choose(c.Kind, "Mesečna obdobja");
        Choose(c.StartMonth, "Marec");
        Choose(c.EndMonth, "April");
        Choose(c.EndDay, "30");
        Click(c.Add);
        // Lets the messages caused by the choices run before the pointer is sent to a place on the
        // screen.
        ComponentTests::RunQueued(3);
        ClickOn(c.Accept);
    });
    ClickOn(editor->GetAttributeButton());
    // The pointer's click arrives by way of the X server, so the window opens some time after
    // ClickOn has returned.
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return shown; }));
    ComponentTests::RunQueued(10);
    AttributeDisplayWindow::SetModalHook({});
    EXPECT_EQ(Psql(R"(SELECT count(*) FROM dbo."Restrictions";)"), "0\n");

    // Ctrl+S on the map, once its window holds the X keyboard again (after the attribute
    // window a loaded manager hands it back late, and keys before that go elsewhere).
    SetFocus(editor->GetCanvasControl()->GetHandle());
    const ::Window native = ZRUser_GetNativeWindow(host->Window());
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return ZrTesting::HoldsKeyboard(s_display, native); }));
    ZrTesting::CtrlKey(s_display, XK_s);
    // The key press is handled later as well, so the table is asked until the three rows are
    // there.
    ASSERT_TRUE(ComponentTests::RunUntil([&] { return Psql(R"(SELECT count(*) FROM dbo."Restrictions";)") == "3\n"; }));
    // A missing validity is turned into a dash, so each row gives a visible line and the three
    // reads below stay in step. The order by source identifier puts the unselected shape second.
    const std::string stored = Psql(R"(SELECT coalesce("Validity", '-') FROM dbo."Restrictions" ORDER BY "SourceId";)");
    const std::string expected = R"({"type":"DatePeriod","datePeriod":["P3M1D/P4M30D"],"delay":null})";
    std::istringstream rows(stored);
    std::string first, second, third;
    std::getline(rows, first);
    std::getline(rows, second);
    std::getline(rows, third);
    // The delay was not touched in the window and is therefore null, beside the one period from 1
    // March to 30 April.
    EXPECT_EQ(PythonJson(first), expected);
    EXPECT_EQ(PythonJson(third), expected);
    EXPECT_NE(second, first) << "the one not selected keeps its own";
    EXPECT_TRUE(boxes.Asked.empty()) << (boxes.Asked.empty() ? "" : boxes.Asked[0].first);
}

// The same two ways to the database as for the offscreen tests.
INSTANTIATE_TEST_SUITE_P(, RestrictionsXvfb, ::testing::Values(Road::Libpq, Road::Odbc), ComponentTests::RoadName);

} // namespace
