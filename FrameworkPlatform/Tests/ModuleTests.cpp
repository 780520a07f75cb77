#include "TestSupport.h"

#include "Linux/DllImpl.h"

#include <Platform/Module.h>

#include <dlfcn.h>

using namespace PlatformTests;
using Platform::Interfaces::IDll;

namespace {

constexpr const char* TestModule = ZR_PLATFORM_TEST_MODULE;

bool IsLoaded(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

class ModuleLoading : public LocalLogFixture {};

TEST_F(ModuleLoading, LoadsAndCachesSymbols) {
    Core::Ptr<IDll> dll;
    Core::ErrorCode error;
    ASSERT_TRUE(Platform::Windows::Module::LoadDll(TestModule, dll.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_STREQ(dll->GetPath(), TestModule);
    EXPECT_NE(dll->GetHandle(), nullptr);
    void* first = dll->GetSymbol("ZRPlatformTest_Answer", nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dll->GetSymbol("ZRPlatformTest_Answer", nullptr), first);
    EXPECT_EQ(reinterpret_cast<int (*)()>(first)(), 42);
    EXPECT_TRUE(dll->HasSymbol("ZRPlatformTest_Answer"));
    EXPECT_FALSE(dll->HasSymbol("NoSuchSymbol"));
    EXPECT_FALSE(dll->HasSymbol(nullptr));
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(IsLoaded(TestModule));
    dll = nullptr;
    EXPECT_FALSE(IsLoaded(TestModule));
}

TEST_F(ModuleLoading, MissingSymbolLogsFatalAndFails) {
    Core::Ptr<IDll> dll;
    ASSERT_TRUE(Platform::Windows::Module::LoadDll(TestModule, dll.GetAddressOf(), nullptr));
    Core::ErrorCode error;
    EXPECT_EQ(dll->GetSymbol("NoSuchSymbol", error.GetAddressOf()), nullptr);
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_EQ(error.GetMessage().rfind("2: [Win32(2)] ", 0), 0u) << error.GetMessage();
    EXPECT_EQ(CountLinesStartingWith("FATAL: "), 1u);
    EXPECT_EQ(CountLinesStartingWith("STACK_TRACE: "), 1u);

    Core::ErrorCode nullName;
    EXPECT_EQ(dll->GetSymbol(nullptr, nullName.GetAddressOf()), nullptr);
    EXPECT_EQ(nullName.GetMessage(), "Pointer of char must not be null!");
}

TEST_F(ModuleLoading, TakeExistingLeavesTheModuleLoaded) {
    Core::Ptr<IDll> owner;
    ASSERT_TRUE(Platform::Windows::Module::LoadDll(TestModule, owner.GetAddressOf(), nullptr));
    {
        Core::Ptr<IDll> existing;
        ASSERT_TRUE(Platform::Windows::Module::GetOrLoadDll(TestModule, existing.GetAddressOf(), nullptr));
        auto* impl = dynamic_cast<Platform::Windows::Module::impl::DllImpl*>(existing.GetRaw());
        ASSERT_NE(impl, nullptr);
        EXPECT_FALSE(impl->OwnsHandle());
        EXPECT_EQ(impl->GetLoadAttempts(), 0);
    }
    EXPECT_TRUE(IsLoaded(TestModule));
    owner = nullptr;
    EXPECT_FALSE(IsLoaded(TestModule));
}

TEST_F(ModuleLoading, UnknownNameGivesOneDebugLineThenFatal) {
    Core::Ptr<IDll> dll;
    Core::ErrorCode error;
    EXPECT_FALSE(Platform::Windows::Module::GetOrLoadDll("libZRNoSuchModule.so", dll.GetAddressOf(),
                                                         error.GetAddressOf()));
    EXPECT_TRUE(dll.IsEmpty());
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_EQ(error.GetMessage().rfind("2: Failed to load library: libZRNoSuchModule.so::[Win32(2)] ", 0), 0u)
        << error.GetMessage();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "DEBUG: Failed to load dll [libZRNoSuchModule.so] directly. Trying with "
                        "LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR [Platform::Windows::Module::impl::DllImpl::DllImpl]");
    EXPECT_EQ(lines[1].rfind("FATAL: 2: Failed to load library: libZRNoSuchModule.so::", 0), 0u);
    EXPECT_EQ(lines[2].rfind("STACK_TRACE: ", 0), 0u);
}

TEST_F(ModuleLoading, ExistingFileThatIsNoLibraryGivesBothDebugLines) {
    TempFolder folder;
    const std::string path = folder / "libNotALibrary.so";
    WriteText(path, "plain text");
    Core::Ptr<IDll> dll;
    Core::ErrorCode error;
    EXPECT_FALSE(Platform::Windows::Module::LoadDll(path.c_str(), dll.GetAddressOf(), error.GetAddressOf()));
    EXPECT_NE(error.GetMessage().find("Failed to load library: " + path + "::[Win32("), std::string::npos);
    EXPECT_EQ(CountLinesStartingWith("DEBUG: Failed to load dll [" + path + "] directly."), 1u);
    EXPECT_EQ(CountLinesStartingWith("DEBUG: Failed to load dll [" + path + "] on 2nd attempt."), 1u);
    EXPECT_EQ(CountLinesStartingWith("FATAL: "), 1u);
}

TEST_F(ModuleLoading, ModuleNameOfTheOtherPlatformNamesTheSharedLibrary) {
    Core::Ptr<IDll> dll;
    Core::ErrorCode error;
    ASSERT_TRUE(Platform::Windows::Module::GetOrLoadDll("ZR.Foundation.dll", dll.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_STREQ(dll->GetPath(), "ZR.Foundation.dll");
    EXPECT_TRUE(dll->HasSymbol("Data_CreateString"));
    EXPECT_TRUE(Lines().empty());
}

TEST(ModuleCreators, CheckTheirArguments) {
    Core::ErrorCode error;
    EXPECT_FALSE(Platform::Windows::Module::LoadDll(nullptr, nullptr, error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Pointer to a pointer of struct Platform::Interfaces::IDll must not be null! Address "
                                  "of return must be specified!");
    Core::Ptr<IDll> dll;
    Core::ErrorCode nullName;
    EXPECT_FALSE(Platform::Windows::Module::LoadDll(nullptr, dll.GetAddressOf(), nullName.GetAddressOf()));
    EXPECT_EQ(nullName.GetMessage(), "Pointer of char must not be null!");
}

TEST(ModuleNames, SharedLibraryNameOfAModule) {
    EXPECT_EQ(Platform::Windows::Module::ToSharedLibraryName("Platform.dll"), "libPlatform.so");
    EXPECT_EQ(Platform::Windows::Module::ToSharedLibraryName("ZR.Spatial.Maps.DLL"), "libZR.Spatial.Maps.so");
    EXPECT_EQ(Platform::Windows::Module::ToSharedLibraryName("ZR.Core"), "libZR.Core.so");
    const std::string folder = Platform::Windows::Module::GetProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(folder + "ZR.Platform.Tests"));
}

} // namespace
