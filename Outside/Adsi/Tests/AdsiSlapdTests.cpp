// The ADSI layer against the fixture's slapd: binds, TLS, paged searches, columns and codes;
// OpenLDAP's own tools answer the same questions for comparison.

#include <Core/Utf.h>
#include <Outside/Adsi/Adsi.h>
#include <Outside/Com/ComPtr.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/SlapdServer.h>
#include <ZrTesting/TempFolder.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

std::u16string W(const std::string& text) { return Core::Utf::ToUtf16(text); }

// Counts the 16-bit units by hand, since wcslen expects wchar_t, which is 32 bits wide on Linux. A
// null pointer leaves the length at 0 and gives an empty string.
std::string Utf8(LPCWSTR text) {
    std::size_t length = 0;
    while (text != nullptr && text[length] != 0)
        ++length;
    return Core::Utf::ToUtf8(std::u16string_view(text, length));
}

std::string Message(HRESULT code) {
    // The buffer starts zeroed, so a code for which nothing is written reads as "", which is what
    // the S_OK check in BindsAndTheirCodes compares with.
    std::array<char, 256> buffer{};
    ZRAdsi_GetStatusMessage(code, buffer.data(), buffer.size());
    return buffer.data();
}

// Row i has its names in columns[i] and its values in values[i], and the two inner vectors run in
// step. result is the code of ExecuteSearch alone, so tests also check the number of rows.
struct Rows {
    HRESULT result = S_OK;
    std::vector<std::vector<std::string>> columns;
    std::vector<std::vector<std::string>> values;
};

// Every row of a search, with its column names and the first value of each as text.
Rows SearchAll(IDirectorySearch* search, const std::string& filter, std::vector<std::string> attributes) {
    Rows rows;
    std::vector<std::u16string> names;
    for (const std::string& attribute : attributes)
        names.push_back(W(attribute));
    // ExecuteSearch takes an array of mutable wide pointers. These point into the strings of
    // names, so names must be complete before this loop and must outlive the call.
    std::vector<LPWSTR> pointers;
    for (std::u16string& name : names)
        pointers.push_back(name.data());
    std::u16string wideFilter = W(filter);
    ADS_SEARCH_HANDLE handle = nullptr;
    // An empty attribute list becomes a null array with the count DWORD(-1), ADSI's way to ask for
    // every attribute.
    rows.result = search->ExecuteSearch(wideFilter.data(), pointers.empty() ? nullptr : pointers.data(),
                                        pointers.empty() ? DWORD(-1) : DWORD(pointers.size()), &handle);
    if (FAILED(rows.result))
        return rows;
    // Any code other than S_OK ends the loop, including S_ADS_NOMORE_ROWS, which is itself a
    // success code. A test with SUCCEEDED would therefore not stop at the last row.
    for (HRESULT row = search->GetFirstRow(handle); row == S_OK; row = search->GetNextRow(handle)) {
        std::vector<std::string> columns, values;
        LPWSTR name = nullptr;
        while (search->GetNextColumnName(handle, &name) == S_OK) {
            ADS_SEARCH_COLUMN column{};
            // Name and value are pushed only when the column could be read, which keeps the two
            // vectors the same length.
            if (search->GetColumn(handle, name, &column) == S_OK) {
                columns.push_back(Utf8(column.pszAttrName));
                // The column's type decides which member of the value is valid. Octet strings are
                // reduced to their length, such as "16 bytes", and times to year and second, such
                // as "2024-5"; types not listed here are read as strings.
                const ADSVALUE& first = column.pADsValues[0];
                if (column.dwADsType == ADSTYPE_OCTET_STRING)
                    values.push_back(std::to_string(first.OctetString.dwLength) + " bytes");
                else if (column.dwADsType == ADSTYPE_LARGE_INTEGER)
                    values.push_back(std::to_string(first.LargeInteger.QuadPart));
                else if (column.dwADsType == ADSTYPE_UTC_TIME)
                    values.push_back(std::to_string(first.UTCTime.wYear) + "-" + std::to_string(first.UTCTime.wSecond));
                else
                    values.push_back(Utf8(first.CaseIgnoreString));
                // The values belong to the column, so they are freed only after being copied into
                // std::string.
                search->FreeColumn(&column);
            }
            // GetNextColumnName hands out an allocated name for each column, and the caller frees
            // it whether or not GetColumn succeeded.
            FreeADsMem(name);
        }
        rows.columns.push_back(columns);
        rows.values.push_back(values);
    }
    search->CloseSearchHandle(handle);
    return rows;
}

class AdsiSlapdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Directory = ZrTesting::SlapdServer::Find();
        if (Directory)
            Directory->UseCa();
    }
    void SetUp() override {
        // Without a running fixture Directory is empty, and skipping here keeps the test bodies
        // from dereferencing it. AdsiUntrustedTest inherits this check.
        if (!Directory)
            GTEST_SKIP() << "runs in the CTest fixture Slapd";
    }
    static std::string Path(const std::string& dn = "dc=test,dc=lan", const std::string& uri = "LDAPS_URI") {
        return "LDAP://" + Directory->HostPort(uri) + "/" + dn;
    }
    static HRESULT Open(const std::string& path, const std::string& user, const std::string& password, REFIID riid,
                        void** object) {
        const std::u16string widePath = W(path), wideUser = W(user), widePassword = W(password);
        // Empty credentials are passed as null pointers rather than empty strings. The wide
        // strings are locals because their buffers have to last through the call.
        return ADsOpenObject(widePath.c_str(), user.empty() ? nullptr : wideUser.c_str(),
                             password.empty() ? nullptr : widePassword.c_str(), ADS_SECURE_AUTHENTICATION, riid,
                             object);
    }
    static Outside::ComPtr<IDirectorySearch> Service(const std::string& uri = "LDAPS_URI") {
        Outside::ComPtr<IDirectorySearch> search;
        // EXPECT is used because the ASSERT macros work only in functions returning void. On
        // failure the pointer comes back empty, so callers check it with ASSERT_TRUE before use.
        EXPECT_EQ(Open(Path("dc=test,dc=lan", uri), (*Directory)["SERVICE_DN"], (*Directory)["SERVICE_PASSWORD"],
                       IID_IDirectorySearch, search.PutVoid()),
                  S_OK);
        return search;
    }
    static inline std::optional<ZrTesting::SlapdServer> Directory;
};

TEST_F(AdsiSlapdTest, BindsAndTheirCodes) {
    Outside::ComPtr<IADs> object;
    // Malformed paths: the first has a single slash after the colon, the second a letter where the
    // port number belongs.
    EXPECT_EQ(Open("LDAP:/x", "", "", IID_IADs, object.PutVoid()), E_ADS_BAD_PATHNAME);
    EXPECT_EQ(Open("ldap://127.0.0.1:x/dc=test", "", "", IID_IADs, object.PutVoid()), E_ADS_BAD_PATHNAME);
    // Wrong password: LDAP's invalidCredentials (49).
    const HRESULT refused = Open(Path(), (*Directory)["ALICE_DN"], "wrong", IID_IADs, object.PutVoid());
    // The LDAP result code is added to 0x80072000: 49 is 0x31, which makes 0x80072031.
    EXPECT_EQ(refused, HRESULT(0x80072000 + 49));
    EXPECT_EQ(Message(refused), "Invalid credentials");
    // An object that does not exist (noSuchObject, 32).
    const HRESULT missing =
        Open(Path("ou=nowhere,dc=test,dc=lan"), (*Directory)["ALICE_DN"], "alicepw", IID_IADs, object.PutVoid());
    EXPECT_EQ(missing, HRESULT(0x80072000 + 32));
    EXPECT_EQ(Message(missing), "No such object");
    EXPECT_EQ(Message(S_OK), "");
    // The same path and user as in the refused bind, now with the right password, shows that the
    // password alone caused the refusal.
    EXPECT_EQ(Open(Path(), (*Directory)["ALICE_DN"], "alicepw", IID_IADs, object.PutVoid()), S_OK);

    // The root DSE, over LDAPS and over StartTLS on the plain port.
    for (const char* uri : {"LDAPS_URI", "LDAP_URI"}) {
        Outside::ComPtr<IADs> root;
        ASSERT_EQ(Open("LDAP://" + Directory->HostPort(uri) + "/rootDSE", (*Directory)["SERVICE_DN"],
                       (*Directory)["SERVICE_PASSWORD"], IID_IADs, root.PutVoid()),
                  S_OK)
            << uri;
        BSTR name = SysAllocString(u"defaultNamingContext");
        VARIANT value;
        VariantInit(&value);
        ASSERT_EQ(root->Get(name, &value), S_OK);
        EXPECT_EQ(value.vt, VT_BSTR);
        // SysStringLen gives the length in 16-bit units, as u16string_view needs; SysStringByteLen
        // would give twice that.
        EXPECT_EQ(Core::Utf::ToUtf8(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal))), "dc=test,dc=lan");
        // Frees the returned string and resets the variant to VT_EMPTY, so the next Get can reuse
        // it.
        VariantClear(&value);
        SysFreeString(name);
        name = SysAllocString(u"noSuchAttribute");
        EXPECT_EQ(root->Get(name, &value), E_ADS_PROPERTY_NOT_FOUND);
        SysFreeString(name);
    }
}

TEST_F(AdsiSlapdTest, PagedSearchesReturnWhatTheServerLimitCuts) {
    const auto search = Service();
    ASSERT_TRUE(search);
    ADS_SEARCHPREF_INFO preferences[2]{};
    preferences[0].dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
    preferences[0].vValue.dwType = ADSTYPE_INTEGER;
    preferences[0].vValue.Integer = ADS_SCOPE_SUBTREE;
    preferences[1].dwSearchPref = ADS_SEARCHPREF_TIME_LIMIT;
    preferences[1].vValue.dwType = ADSTYPE_INTEGER;
    // S_ADS_ERRORSOCCURRED is a success code, so FAILED would not notice it. Which preference was
    // refused shows only in each dwStatus: the scope is accepted, the time limit is not.
    EXPECT_EQ(search->SetSearchPreference(preferences, 2), S_ADS_ERRORSOCCURRED);
    EXPECT_EQ(preferences[0].dwStatus, ADS_STATUS_S_OK);
    EXPECT_EQ(preferences[1].dwStatus, ADS_STATUS_INVALID_SEARCHPREF);

    // The same filter without paging, asking for "1.1", which in LDAP means no attributes. Hitting
    // the limit here proves that the full count below comes from paging.
    const ZrTesting::CommandResult unpaged = ZrTesting::RunCommand(
        {"ldapsearch", "-x", "-H", (*Directory)["LDAPS_URI"], "-D", (*Directory)["SERVICE_DN"], "-w",
         (*Directory)["SERVICE_PASSWORD"], "-b", "dc=test,dc=lan", "(objectClass=user)", "1.1"},
        true);
    EXPECT_THAT(unpaged.output, ::testing::HasSubstr("Size limit exceeded"));
    const Rows rows = SearchAll(search.Get(), "(objectClass=user)", {"sAMAccountName"});
    ASSERT_EQ(rows.result, S_OK);
    EXPECT_EQ(rows.values.size(), 1500u);
    // The row count alone would not reveal one entry returned twice in place of another. The set
    // would then hold fewer than 1500 names.
    std::set<std::string> names;
    for (const auto& values : rows.values)
        names.insert(values.empty() ? "" : values.front());
    EXPECT_EQ(names.size(), 1500u) << "every entry once";
    EXPECT_EQ(search->GetNextRow(nullptr), E_ADS_BAD_PARAMETER);

    // The closing parenthesis is left out on purpose. ExecuteSearch itself reports the filter,
    // before any row is asked for.
    std::u16string bad = u"(objectClass=user";
    ADS_SEARCH_HANDLE handle = nullptr;
    EXPECT_EQ(search->ExecuteSearch(bad.data(), nullptr, DWORD(-1), &handle), E_ADS_INVALID_FILTER);
}

TEST_F(AdsiSlapdTest, ColumnsKeepTheAskedNamesAndTypes) {
    const auto search = Service("LDAP_URI");
    ASSERT_TRUE(search);
    const Rows rows =
        SearchAll(search.Get(), "(sAMAccountName=alice)",
                  {"OBJECTGUID", "accountExpires", "whenCreated", "distinguishedName", "ADsPath", "noSuchAttribute"});
    ASSERT_EQ(rows.values.size(), 1u);
    // Names come back in the caller's spelling and order, so "OBJECTGUID" stays in capitals.
    // noSuchAttribute yields no column at all rather than an empty one.
    EXPECT_EQ(rows.columns[0], (std::vector<std::string>{"OBJECTGUID", "accountExpires", "whenCreated",
                                                         "distinguishedName", "ADsPath"}));
    // accountExpires is 2^63 - 1, the largest signed 64-bit number, so a narrowing anywhere on the
    // way would show. ADsPath repeats the host and port the search was opened with, followed by
    // the entry's name.
    EXPECT_EQ(rows.values[0], (std::vector<std::string>{
                                  "16 bytes", "9223372036854775807", "2024-5", "cn=alice,ou=users,dc=test,dc=lan",
                                  "LDAP://" + Directory->HostPort("LDAP_URI") + "/cn=alice,ou=users,dc=test,dc=lan"}));

    // A column the row lacks is not set.
    std::u16string filter = u"(sAMAccountName=bob)";
    ADS_SEARCH_HANDLE handle = nullptr;
    // Every attribute is requested, so the missing mail column below means that bob has none, not
    // that it was left out of the request.
    ASSERT_EQ(search->ExecuteSearch(filter.data(), nullptr, DWORD(-1), &handle), S_OK);
    // GetNextRow on a fresh handle moves to the first row, so GetFirstRow is not required.
    ASSERT_EQ(search->GetNextRow(handle), S_OK);
    ADS_SEARCH_COLUMN column{};
    std::u16string mail = u"mail";
    EXPECT_EQ(search->GetColumn(handle, mail.data(), &column), E_ADS_COLUMN_NOT_SET);
    EXPECT_EQ(search->GetNextRow(handle), S_ADS_NOMORE_ROWS);
    EXPECT_EQ(search->CloseSearchHandle(handle), S_OK);
}

TEST_F(AdsiSlapdTest, FaxNumbersAreStructuresWithTheNumber) {
    const auto search = Service();
    ASSERT_TRUE(search);
    // OpenLDAP's tool reads the values with their parameters.
    const ZrTesting::CommandResult peer =
        ZrTesting::RunCommand({"ldapsearch", "-x", "-LLL", "-H", (*Directory)["LDAPS_URI"], "-D",
                               (*Directory)["SERVICE_DN"], "-w", (*Directory)["SERVICE_PASSWORD"], "-b",
                               "dc=test,dc=lan", "(sAMAccountName=alice)", "facsimileTelephoneNumber"},
                              true);
    // The dollar signs separate the number from its parameters. This confirms that the stored
    // value has parameters, which the ADSI structure below does not carry.
    EXPECT_THAT(peer.output,
                ::testing::HasSubstr("facsimileTelephoneNumber: +386 1 234 5678$fineResolution$twoDimensional"));
    EXPECT_THAT(peer.output, ::testing::HasSubstr("facsimileTelephoneNumber: +386 1 765 4321"));

    std::u16string filter = u"(sAMAccountName=alice)";
    std::u16string name = u"facsimileTelephoneNumber";
    LPWSTR names[] = {name.data()};
    ADS_SEARCH_HANDLE handle = nullptr;
    ASSERT_EQ(search->ExecuteSearch(filter.data(), names, 1, &handle), S_OK);
    ASSERT_EQ(search->GetFirstRow(handle), S_OK);
    ADS_SEARCH_COLUMN column{};
    ASSERT_EQ(search->GetColumn(handle, name.data(), &column), S_OK);
    ASSERT_EQ(column.dwADsType, ADSTYPE_FAXNUMBER);
    ASSERT_EQ(column.dwNumValues, 2u);
    std::vector<std::string> numbers;
    for (DWORD i = 0; i < column.dwNumValues; ++i) {
        const ADSVALUE& value = column.pADsValues[i];
        ASSERT_EQ(value.dwType, ADSTYPE_FAXNUMBER);
        ASSERT_NE(value.pFaxNumber, nullptr);
        EXPECT_EQ(value.pFaxNumber->NumberOfBits, 0u);
        EXPECT_EQ(value.pFaxNumber->Parameters, nullptr);
        numbers.push_back(Utf8(value.pFaxNumber->TelephoneNumber));
    }
    // LDAP does not define an order for the values of an attribute, so the comparison ignores it.
    EXPECT_THAT(numbers, ::testing::UnorderedElementsAre("+386 1 234 5678", "+386 1 765 4321"));
    EXPECT_EQ(search->FreeColumn(&column), S_OK);
    EXPECT_EQ(search->CloseSearchHandle(handle), S_OK);
}

// A process that does not trust the test CA reaches nothing over TLS.
class AdsiUntrustedTest : public AdsiSlapdTest {
protected:
    // Hides the base version, so UseCa is not called for this suite, while the same static
    // Directory is filled. LDAPTLS_CACERT is the variable from which OpenLDAP's library takes its
    // CA file.
    static void SetUpTestSuite() {
        Directory = ZrTesting::SlapdServer::Find();
        ::unsetenv("LDAPTLS_CACERT");
    }
};

TEST_F(AdsiUntrustedTest, AnUnknownCertificateIsRefused) {
    // The credentials are the ones that succeed in BindsAndTheirCodes, so the certificate is what
    // differs. The LDAP_URI round also shows that a failed StartTLS does not fall back to a plain
    // connection.
    for (const char* uri : {"LDAPS_URI", "LDAP_URI"}) {
        Outside::ComPtr<IADs> object;
        const HRESULT hr =
            Open(Path("dc=test,dc=lan", uri), (*Directory)["ALICE_DN"], "alicepw", IID_IADs, object.PutVoid());
        EXPECT_TRUE(FAILED(hr)) << uri;
        EXPECT_FALSE(object) << uri;
    }
}

// A directory without TLS: a loopback server is taken plain, and the root DSE without
// defaultNamingContext names its naming contexts.
class AdsiPlainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Folder = std::make_unique<ZrTesting::TempFolder>();
        State = (Folder->Path() / "bare.env").string();
        const ZrTesting::CommandResult started =
            ZrTesting::RunCommand({"/usr/bin/python3", ZR_SLAPD_SERVER_SCRIPT, "start", State, "--bare"}, true);
        // A failed start is kept as text in Failure, and the test prints it when it finds
        // Directory empty.
        if (started.status == 0)
            Directory = ZrTesting::SlapdServer::FromFile(State);
        else
            Failure = started.output;
    }
    static void TearDownTestSuite() {
        // The server is stopped before the folder is deleted, because the stop command is given
        // the state file inside it.
        ZrTesting::RunCommand({"/usr/bin/python3", ZR_SLAPD_SERVER_SCRIPT, "stop", State}, true);
        Folder.reset();
    }
    static inline std::unique_ptr<ZrTesting::TempFolder> Folder;
    static inline std::string State;
    static inline std::string Failure;
    static inline std::optional<ZrTesting::SlapdServer> Directory;
};

TEST_F(AdsiPlainTest, ALoopbackServerWithoutTlsIsReadPlain) {
    ASSERT_TRUE(Directory) << Failure;
    Outside::ComPtr<IADs> root;
    const std::u16string path = W("LDAP://" + Directory->HostPort("LDAP_URI") + "/rootDSE");
    // Null credentials and no flags: the root DSE is read without a user and without asking for
    // secure authentication.
    ASSERT_EQ(ADsOpenObject(path.c_str(), nullptr, nullptr, 0, IID_IADs, root.PutVoid()), S_OK);
    BSTR name = SysAllocString(u"defaultNamingContext");
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(root->Get(name, &value), E_ADS_PROPERTY_NOT_FOUND);
    SysFreeString(name);
    name = SysAllocString(u"namingContexts");
    ASSERT_EQ(root->Get(name, &value), S_OK);
    // namingContexts may hold several values in LDAP; with a single one, Get returns a plain
    // string rather than an array.
    EXPECT_EQ(Core::Utf::ToUtf8(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal))), "dc=test,dc=lan");
    VariantClear(&value);
    SysFreeString(name);
}

} // namespace
