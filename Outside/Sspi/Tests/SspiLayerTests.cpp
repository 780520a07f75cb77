/*
 * Checks the SSPI calls from the caller's side: statuses, buffer sizes, names, expiry times and
 * message texts. The package and account tests need no server, while the Kerberos tests share one
 * fixture that signs Alice in before each test and skips when no KDC is found. A handshake starts
 * in Initialize, which plays one client step, passes its token to Acceptor, which answers through
 * GSS-API directly, and returns to Initialize with the same context handle. Credentials must
 * outlive the steps that use its handle, since its destructor frees it.
 */
#include <Outside/Sspi/Sspi.h>

#include <Core/Utf.h>
#include <ZrTesting/KdcServer.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gssapi/gssapi.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

std::u16string Wide(const std::string& text) { return Core::Utf::ToUtf16(text); }

// Counts up to the terminating zero, because SSPI strings arrive as bare pointers. A null pointer
// gives length 0 and so an empty string.
std::string Narrow(const SEC_WCHAR* text) {
    std::size_t length = 0;
    while (text != nullptr && text[length] != 0)
        ++length;
    return Core::Utf::ToUtf8(std::u16string_view(text, length));
}

// Asks twice: the call without a buffer returns the length, the second fills a buffer with one
// more place for the terminator. A 20-character message gets 21 bytes.
std::string StatusText(SECURITY_STATUS status) {
    std::string text(ZRSspi_GetStatusMessage(status, nullptr, 0), '\0');
    std::vector<char> buffer(text.size() + 1);
    ZRSspi_GetStatusMessage(status, buffer.data(), buffer.size());
    return buffer.data();
}

// Joins the two halves into one count. HighPart is signed, so it goes through an unsigned 32-bit
// type first, which keeps the shift well defined and the sign out of the upper bits. HighPart 1
// with LowPart 2 gives 4294967298.
std::int64_t Ticks(const TimeStamp& stamp) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(stamp.HighPart)) << 32) |
                                     stamp.LowPart);
}

// Owns one credentials handle for the length of a scope. A failed acquisition does not throw; the
// test reads Status, and the destructor then has nothing to free.
struct Credentials {
    CredHandle Handle{};
    TimeStamp Expiry{};
    SECURITY_STATUS Status = SEC_E_INTERNAL_ERROR;

    Credentials(const std::string& package, ULONG use) {
        // The call takes a non-const string pointer, so the name needs a local, writable copy that
        // lives until the call returns.
        std::u16string name = Wide(package);
        Status =
            AcquireCredentialsHandleW(nullptr, name.data(), use, nullptr, nullptr, nullptr, nullptr, &Handle, &Expiry);
    }
    ~Credentials() {
        if (Status == SEC_E_OK)
            FreeCredentialsHandle(&Handle);
    }
};

// One client step over the caller's buffer of the package's size.
struct Step {
    SECURITY_STATUS Status;
    std::vector<unsigned char> Token;
    ULONG Attributes;
};

// On the first step, started is false: no existing context and no input token are passed, and the
// call writes the new handle to context. On later steps the same handle goes in as both the old
// and the new context, with the peer's answer as input.
Step Initialize(CredHandle& credentials, CtxtHandle* context, bool started, const std::string& target,
                const std::vector<unsigned char>& input, ULONG flags = 0x80F) {
    // This is the cbMaxToken that the package test expects of Negotiate, so a token of that
    // package fits.
    std::vector<unsigned char> output(48256);
    SecBuffer outBuffer{static_cast<ULONG>(output.size()), SECBUFFER_TOKEN, output.data()};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
    // SecBuffer holds a non-const pointer, so the call gets a copy and the caller's token stays as
    // it was.
    std::vector<unsigned char> inputCopy = input;
    SecBuffer inBuffer{static_cast<ULONG>(inputCopy.size()), SECBUFFER_TOKEN, inputCopy.data()};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuffer};
    std::u16string wideTarget = Wide(target);
    ULONG attributes = 0;
    const SECURITY_STATUS status = InitializeSecurityContextW(
        &credentials, started ? context : nullptr, wideTarget.data(), flags, 0, SECURITY_NATIVE_DREP,
        started ? &inDesc : nullptr, 0, context, &outDesc, &attributes, nullptr);
    // Both SEC_E_OK and SEC_I_CONTINUE_NEEDED are non-negative and may carry a token; errors are
    // negative. cbBuffer went in as the full capacity, so after an error it cannot be taken for a
    // token length and the token is emptied.
    output.resize(status >= 0 ? outBuffer.cbBuffer : 0);
    return {status, output, attributes};
}

// The service side of the exchange, over the keytab of HTTP/localhost.
struct Acceptor {
    // Kept between calls of Accept, so that a further token continues the same exchange; the
    // destructor deletes it.
    gss_ctx_id_t Context = GSS_C_NO_CONTEXT;
    gss_cred_id_t Delegated = GSS_C_NO_CREDENTIAL;
    std::string Initiator;
    OM_uint32 Flags = 0;

    ~Acceptor() {
        OM_uint32 minor = 0;
        if (Context != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&minor, &Context, GSS_C_NO_BUFFER);
        if (Delegated != GSS_C_NO_CREDENTIAL)
            gss_release_cred(&minor, &Delegated);
    }

    // The answer token; false when the service refuses.
    bool Accept(const std::vector<unsigned char>& token, std::vector<unsigned char>& answer, bool& complete) {
        // Passes no credential of its own, which makes GSS-API use the default acceptor
        // credentials from the keytab. On refusal it returns early and leaves answer and complete
        // as the caller set them.
        OM_uint32 minor = 0;
        gss_buffer_desc input{token.size(), const_cast<unsigned char*>(token.data())};
        gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
        gss_name_t source = GSS_C_NO_NAME;
        const OM_uint32 major =
            gss_accept_sec_context(&minor, &Context, GSS_C_NO_CREDENTIAL, &input, GSS_C_NO_CHANNEL_BINDINGS, &source,
                                   nullptr, &output, &Flags, nullptr, &Delegated);
        if (GSS_ERROR(major))
            return false;
        answer.assign(static_cast<unsigned char*>(output.value),
                      static_cast<unsigned char*>(output.value) + output.length);
        gss_release_buffer(&minor, &output);
        // GSS_S_CONTINUE_NEEDED is no error either, so the call can succeed with complete false;
        // the answer must then go to the client and another token come back. The initiator's name
        // is read only once the context is complete.
        complete = major == GSS_S_COMPLETE;
        if (complete && source != GSS_C_NO_NAME) {
            gss_buffer_desc display = GSS_C_EMPTY_BUFFER;
            gss_display_name(&minor, source, &display, nullptr);
            // A GSS buffer carries its length and need not end in a zero, so the length is passed
            // along.
            Initiator.assign(static_cast<const char*>(display.value), display.length);
            gss_release_buffer(&minor, &display);
        }
        if (source != GSS_C_NO_NAME)
            gss_release_name(&minor, &source);
        return true;
    }
};

TEST(SspiPackagesTest, ListsTheGssMechanismsUnderTheirNames) {
    ULONG count = 0;
    PSecPkgInfoW packages = nullptr;
    ASSERT_EQ(EnumerateSecurityPackagesW(&count, &packages), SEC_E_OK);
    std::vector<std::string> names;
    // Narrow copies the names, so they stay valid after the package array is freed below.
    for (ULONG i = 0; i < count; ++i)
        names.push_back(Narrow(packages[i].Name));
    EXPECT_THAT(names, ::testing::IsSupersetOf({"Negotiate", "Kerberos"}));
    // NTLM is an optional mechanism; it is expected only where its GSS-API configuration file is
    // installed.
    if (std::filesystem::exists("/etc/gss/mech.d/mech.ntlmssp.conf")) {
        EXPECT_THAT(names, ::testing::Contains("NTLM"));
    }
    EXPECT_EQ(names.front(), "Negotiate");
    EXPECT_EQ(packages[0].cbMaxToken, 48256u);
    EXPECT_EQ(packages[0].wRPCID, 9);
    EXPECT_EQ(Narrow(packages[0].Comment), "Microsoft Package Negotiator");
    // One call releases the array together with the strings it points to, so the entries must not
    // be read after this.
    EXPECT_EQ(FreeContextBuffer(packages), SEC_E_OK);

    CredHandle handle{};
    std::u16string unknown = u"Digest";
    EXPECT_EQ(AcquireCredentialsHandleW(nullptr, unknown.data(), SECPKG_CRED_OUTBOUND, nullptr, nullptr, nullptr,
                                        nullptr, &handle, nullptr),
              SEC_E_SECPKG_NOT_FOUND);
    // The lower-case name must still be found: the expected error is about the credential use 7,
    // not SEC_E_SECPKG_NOT_FOUND as for the unknown package above.
    std::u16string negotiate = u"negotiate";
    EXPECT_EQ(
        AcquireCredentialsHandleW(nullptr, negotiate.data(), 7, nullptr, nullptr, nullptr, nullptr, &handle, nullptr),
        SEC_E_UNKNOWN_CREDENTIALS);
    // A handle that no call has issued must be turned down with a status by both functions.
    CtxtHandle bogus{12345, 1};
    EXPECT_EQ(DeleteSecurityContext(&bogus), SEC_E_INVALID_HANDLE);
    EXPECT_EQ(FreeCredentialsHandle(&bogus), SEC_E_INVALID_HANDLE);
}

TEST(SspiAccountTest, NamesAndTokenAreThoseOfTheEffectiveUser) {
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    std::vector<WCHAR> buffer(257);
    // The size goes in as capacity and comes back as the length with the terminator: for "alice"
    // it becomes 6.
    DWORD size = static_cast<DWORD>(buffer.size());
    ASSERT_TRUE(GetUserNameW(buffer.data(), &size));
    EXPECT_EQ(Narrow(buffer.data()), account->pw_name);
    EXPECT_EQ(size, std::string(account->pw_name).size() + 1);

    // A capacity of 1 cannot hold a name and its terminator. The call fails but still reports the
    // size needed, so a caller can allocate and retry.
    DWORD small = 1;
    EXPECT_FALSE(GetUserNameW(buffer.data(), &small));
    EXPECT_EQ(ZRSspi_GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(small, std::string(account->pw_name).size() + 1);

    ULONG length = static_cast<ULONG>(buffer.size());
    ASSERT_TRUE(GetUserNameExW(NameDisplay, buffer.data(), &length));
    std::string gecos = account->pw_gecos != nullptr ? account->pw_gecos : "";
    // The display name is the part of the GECOS field before the first comma: "Ana Novak,Room 5"
    // gives "Ana Novak". Without a comma, find returns npos and the whole field stays; an empty
    // result falls back to the login name.
    gecos = gecos.substr(0, gecos.find(','));
    EXPECT_EQ(Narrow(buffer.data()), gecos.empty() ? account->pw_name : gecos);
    // No account has a unique id here.
    length = static_cast<ULONG>(buffer.size());
    EXPECT_FALSE(GetUserNameExW(NameUniqueId, buffer.data(), &length));
    EXPECT_EQ(ZRSspi_GetLastError(), static_cast<DWORD>(ERROR_NONE_MAPPED));

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(ZRSspi_GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD needed = 0;
    // The first call is meant to fail and only yields the size; the second fills a buffer of
    // exactly that size. The SID is read through this buffer, so it has to stay alive until the
    // comparison.
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
    std::vector<unsigned char> information(needed);
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, information.data(), needed, &needed));
    const auto* user = reinterpret_cast<const TOKEN_USER*>(information.data());
    // Builds S-1-5-18, the local system account. The token's SID must equal it exactly when the
    // tests run as root, and differ for other users.
    SID system{1, 1, {SECURITY_NT_AUTHORITY}, {SECURITY_LOCAL_SYSTEM_RID}};
    EXPECT_EQ(EqualSid(user->User.Sid, &system) != 0, geteuid() == 0);
    EXPECT_TRUE(ZRSspi_CloseToken(token));
    EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(42), TOKEN_QUERY, &token));
}

// Holds one KDC and one temporary folder for the whole suite, but renews the ticket per test. A
// test may therefore sign out or replace the ticket without disturbing the next one.
class SspiKerberosTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Kdc = ZrTesting::KdcServer::Find();
        if (!Kdc)
            return;
        Cache = std::make_unique<ZrTesting::TempFolder>();
        Kdc->Use(Cache->Path());
    }
    static void TearDownTestSuite() { Cache.reset(); }

    void SetUp() override {
        // Without a KDC the suite setup created no folder either, so the test has to be skipped
        // before Kdc is dereferenced.
        if (!Kdc)
            GTEST_SKIP() << "runs in the CTest fixture Kdc";
        const ZrTesting::CommandResult signedIn = Kdc->SignInAlice();
        ASSERT_EQ(signedIn.status, 0) << signedIn.output;
    }

    static inline std::optional<ZrTesting::KdcServer> Kdc;
    static inline std::unique_ptr<ZrTesting::TempFolder> Cache;
};

TEST_F(SspiKerberosTest, CredentialsNameTheTicketsPrincipalAndEndWithIt) {
    // The expiry is local time: klist's end, read in the same zone.
    ::setenv("TZ", "Europe/Ljubljana", 1);
    ::tzset();
    // Acquired only after the zone is set, because the expiry is converted to local time. klist
    // runs as a child process and inherits the same TZ.
    Credentials credentials("Negotiate", SECPKG_CRED_OUTBOUND);
    ASSERT_EQ(credentials.Status, SEC_E_OK) << StatusText(credentials.Status);
    SecPkgCredentials_NamesW names{};
    ASSERT_EQ(QueryCredentialsAttributesW(&credentials.Handle, SECPKG_CRED_ATTR_NAMES, &names), SEC_E_OK);
    EXPECT_EQ(Narrow(names.sUserName), "alice@TEST.LAN");
    FreeContextBuffer(names.sUserName);

    // "12/29/26 09:13:07  12/29/26 19:13:07  krbtgt/TEST.LAN@TEST.LAN"
    const std::string listing = ZrTesting::RunShell("LC_ALL=C klist | grep krbtgt/");
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    // Skips the start date and time and reads the second pair, the end of the ticket. All six
    // numbers must be found.
    ASSERT_EQ(std::sscanf(listing.c_str(), "%*s %*s %d/%d/%d %d:%d:%d", &month, &day, &year, &hour, &minute, &second),
              6)
        << listing;
    std::tm local{};
    // tm_year counts from 1900 and klist prints two digits, so 26 becomes 126, which is 2026.
    local.tm_year = year + 100;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    // timegm reads the date as UTC, so the division gives whole days with no zone shift. The
    // printed clock time is then added unchanged: 19:13:07 adds 69187 seconds. The sum is moved
    // from the 1970 epoch to the 1601 one and scaled to units of 100 nanoseconds.
    const std::time_t days = timegm(&local) / 86400;
    const std::int64_t expected =
        ((static_cast<std::int64_t>(days) * 86400 + hour * 3600 + minute * 60 + second) + 11644473600LL) * 10000000LL;
    EXPECT_EQ(Ticks(credentials.Expiry), expected) << listing;
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(SspiKerberosTest, HandshakeWithTheServiceCompletesWithoutDelegation) {
    Credentials credentials("Negotiate", SECPKG_CRED_OUTBOUND);
    ASSERT_EQ(credentials.Status, SEC_E_OK) << StatusText(credentials.Status);
    CtxtHandle context{};
    Step step = Initialize(credentials.Handle, &context, false, "HTTP/localhost", {});
    ASSERT_EQ(step.Status, SEC_I_CONTINUE_NEEDED) << StatusText(step.Status);
    ASSERT_FALSE(step.Token.empty());

    Acceptor service;
    std::vector<unsigned char> answer;
    bool complete = false;
    // One client token is enough for the service, yet the client is not finished: with mutual
    // authentication it still has to check the answer in the next step.
    ASSERT_TRUE(service.Accept(step.Token, answer, complete));
    EXPECT_TRUE(complete);
    EXPECT_EQ(service.Initiator, "alice@TEST.LAN");
    // The client asked for delegation; the realm does not trust the service with it.
    EXPECT_EQ(service.Delegated, GSS_C_NO_CREDENTIAL);
    EXPECT_EQ(service.Flags & GSS_C_DELEG_FLAG, 0u);
    EXPECT_NE(service.Flags & GSS_C_MUTUAL_FLAG, 0u);

    step = Initialize(credentials.Handle, &context, true, "HTTP/localhost", answer);
    ASSERT_EQ(step.Status, SEC_E_OK) << StatusText(step.Status);
    EXPECT_TRUE(step.Token.empty());
    EXPECT_NE(step.Attributes & ISC_RET_MUTUAL_AUTH, 0u);
    EXPECT_EQ(step.Attributes & ISC_RET_DELEGATE, 0u);

    SecPkgContext_PackageInfoW info{};
    ASSERT_EQ(QueryContextAttributesExW(&context, SECPKG_ATTR_PACKAGE_INFO, &info, sizeof info), SEC_E_OK);
    // The credentials were acquired for Negotiate, but the context names the package that was
    // actually agreed on.
    EXPECT_EQ(Narrow(info.PackageInfo->Name), "Kerberos");
    FreeContextBuffer(info.PackageInfo);
    // A size smaller than the structure must be refused.
    EXPECT_EQ(QueryContextAttributesExW(&context, SECPKG_ATTR_PACKAGE_INFO, &info, 1), SEC_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(DeleteSecurityContext(&context), SEC_E_OK);
    // The first deletion ends the handle, so using it again must give an error status.
    EXPECT_EQ(DeleteSecurityContext(&context), SEC_E_INVALID_HANDLE);
}

TEST_F(SspiKerberosTest, FailuresAreNegativeWithTheGssText) {
    Credentials credentials("Kerberos", SECPKG_CRED_OUTBOUND);
    ASSERT_EQ(credentials.Status, SEC_E_OK) << StatusText(credentials.Status);
    CtxtHandle context{};
    const Step unknown = Initialize(credentials.Handle, &context, false, "HTTP/nosuch", {});
    EXPECT_EQ(unknown.Status, SEC_E_TARGET_UNKNOWN);
    // The text must carry the Kerberos library's own reason, which says more than the status code
    // alone.
    EXPECT_THAT(StatusText(unknown.Status), ::testing::HasSubstr("not found in Kerberos database"));

    // A token the package cannot take.
    Credentials negotiate("Negotiate", SECPKG_CRED_OUTBOUND);
    Step first = Initialize(negotiate.Handle, &context, false, "HTTP/localhost", {});
    ASSERT_EQ(first.Status, SEC_I_CONTINUE_NEEDED);
    // A valid first step is needed before this one, since an input token is only passed for a
    // context already started.
    const Step bad = Initialize(negotiate.Handle, &context, true, "HTTP/localhost", {1, 2, 3, 4});
    EXPECT_LT(bad.Status, 0);
    EXPECT_FALSE(StatusText(bad.Status).empty());
    // The result is not checked, so the test does not depend on whether the failed step kept the
    // context.
    DeleteSecurityContext(&context);

    // An output buffer too small for the token.
    std::vector<unsigned char> tiny(4);
    SecBuffer outBuffer{static_cast<ULONG>(tiny.size()), SECBUFFER_TOKEN, tiny.data()};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
    std::u16string target = u"HTTP/localhost";
    CtxtHandle small{};
    const SECURITY_STATUS status =
        InitializeSecurityContextW(&negotiate.Handle, nullptr, target.data(), 0x80F, 0, SECURITY_NATIVE_DREP, nullptr,
                                   0, &small, &outDesc, nullptr, nullptr);
    EXPECT_EQ(status, SEC_E_BUFFER_TOO_SMALL);
}

TEST_F(SspiKerberosTest, InboundCredentialsComeFromTheKeytabAndStartNoClient) {
    Credentials inbound("Kerberos", SECPKG_CRED_INBOUND);
    ASSERT_EQ(inbound.Status, SEC_E_OK) << StatusText(inbound.Status);
    // Keytab credentials hold no ticket that could run out, so the expiry is expected to be zero.
    EXPECT_EQ(Ticks(inbound.Expiry), 0);
    CtxtHandle context{};
    const Step refused = Initialize(inbound.Handle, &context, false, "HTTP/localhost", {});
    EXPECT_EQ(refused.Status, SEC_E_NO_CREDENTIALS);
}

TEST_F(SspiKerberosTest, WithoutATicketThereAreNoCredentials) {
    // SetUp has just signed Alice in, so the ticket has to be removed here first.
    ASSERT_EQ(Kdc->SignOut().status, 0);
    Credentials credentials("Negotiate", SECPKG_CRED_OUTBOUND);
    EXPECT_EQ(credentials.Status, SEC_E_NO_CREDENTIALS);
    EXPECT_FALSE(StatusText(credentials.Status).empty());
}

} // namespace

namespace {

TEST_F(SspiKerberosTest, AnExpiredTicketIsNamedWithTheKerberosTexts) {
    // Replaces the ticket from SetUp with one that lives two seconds; the three-second sleep
    // outlasts it.
    ASSERT_EQ(ZrTesting::RunCommand({"kinit", "-l", "2s", "-k", "-t", Kdc->AliceKeytab, "alice"}, true).status, 0);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Credentials credentials("Negotiate", SECPKG_CRED_OUTBOUND);
    // The expiry may surface at acquisition, at the names query or at the first client step. Each
    // stage runs only if the one before succeeded, so status keeps the first failure and the text
    // is asked for that one.
    SECURITY_STATUS status = credentials.Status;
    if (status == SEC_E_OK) {
        // Acquired, but refused when its names are asked for.
        SecPkgCredentials_NamesW names{};
        status = QueryCredentialsAttributesW(&credentials.Handle, SECPKG_CRED_ATTR_NAMES, &names);
    }
    if (status == SEC_E_OK) {
        CtxtHandle context{};
        status = Initialize(credentials.Handle, &context, false, "HTTP/localhost", {}).Status;
    }
    ASSERT_LT(status, 0);
    const std::string text = StatusText(status);
    EXPECT_THAT(text, ::testing::HasSubstr("expired"));
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("Success")));
}

} // namespace
