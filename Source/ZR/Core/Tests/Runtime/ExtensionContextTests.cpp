/*
 * Tests extension contexts with small libraries built for the purpose. The search tests lay out a
 * temporary folder and let the context find the libraries, while the context tests load a library
 * themselves and add it. A search returns true even when single modules fail, so those outcomes
 * are read from the captured log. The last test replaces the global context, which outlives a
 * single test, and has to put the default back.
 */
#include "RuntimeTestSupport.h"

#include <Data/Exports.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <Data/VariantList.h>
#include <ZR/Core/Exports.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;
using ZrCoreTests::ExtensionFolder;
using ZrCoreTests::LogCapture;

namespace {

constexpr std::int32_t Info = 4;
constexpr std::int32_t Error = 6;

// These must match the ids the test libraries are built with, as the context looks implementations
// up by value.
const Data::Structures::_UUID AlphaOne = Data::Uuid::FromString("aaaaaaaa-0000-4000-8000-000000000001").GetValue();
const Data::Structures::_UUID GammaOne = Data::Uuid::FromString("cccccccc-0000-4000-8000-000000000001").GetValue();
const Data::Structures::_UUID BrokenOne = Data::Uuid::FromString("dddddddd-0000-4000-8000-000000000001").GetValue();

Core::Ptr<ZR::Interfaces::IExtensionContext> NewContext() {
    Core::Ptr<ZR::Interfaces::IExtensionContext> context;
    EXPECT_TRUE(ZRCore_CreateExtensionContext(context.GetAddressOf(), nullptr));
    return context;
}

// A search folder laid out from the built extensions: each name becomes X/X.so.
void CopyExtension(const fs::path& folder, const std::string& name) {
    // The copy throws if the target file exists, so a name can be copied only once into the same
    // folder.
    fs::create_directories(folder / name);
    fs::copy_file(ExtensionFolder() / name / (name + ".so"), folder / name / (name + ".so"));
}

// Each call hands out a handle object of its own, even for a file that is already loaded; the
// removal test relies on that.
Core::Ptr<Platform::Interfaces::IDll> Load(const fs::path& path) {
    Core::Ptr<Platform::Interfaces::IDll> dll;
    EXPECT_TRUE(Platform::Windows::Module::LoadDll(path.c_str(), dll.GetAddressOf(), nullptr));
    return dll;
}

std::size_t ModuleCount(ZR::Interfaces::IExtensionContext* context) {
    Core::Ptr<Data::Interfaces::IObjectList> modules;
    EXPECT_TRUE(context->GetModules(modules.GetAddressOf(), nullptr));
    return modules->GetCount();
}

} // namespace

// The folder holds one entry for each outcome. Alpha is loaded and Beta is skipped, while Empty
// and D.so appear in none of the three totals, which gives 1, 0 and 1.
TEST(ExtensionSearch, LoadsOnlyExtensionFoldersAndCountsEachOutcome) {
    ZrTesting::TempFolder temp;
    const fs::path root = temp.Path() / "ext";
    CopyExtension(root, "Alpha");                                           // A: valid
    CopyExtension(root, "Beta");                                            // B: no entry point
    fs::create_directories(root / "Empty");                                 // C: no library of its own
    fs::copy_file(ExtensionFolder() / "Alpha" / "Alpha.so", root / "D.so"); // loose library: never a candidate
    // The capture has to exist before the search whose messages it counts.
    LogCapture log;
    Core::Ptr<ZR::Interfaces::IExtensionContext> context = NewContext();
    ASSERT_TRUE(ZRCore_AddModulesFromPath(context.GetRaw(), root.c_str(), "", nullptr));
    EXPECT_EQ(LogCapture::Count(Info, "[MODULES] Loaded: 1, Failed: 0, Skipped: 1"), 1);
    EXPECT_TRUE(context->HasImplementation(&AlphaOne));
    // The expected text stops before the digest, which changes with each build of the library.
    EXPECT_TRUE(LogCapture::Contains(Info, "Loading module " + (root / "Alpha" / "Alpha.so").string() + " (SHA-256: "));

    // A second pass finds the library already there: failed, with the context's text.
    ASSERT_TRUE(ZRCore_AddModulesFromPath(context.GetRaw(), root.c_str(), "", nullptr));
    EXPECT_EQ(LogCapture::Count(Error, "Module " + (root / "Alpha" / "Alpha.so").string() +
                                           " is already loaded within the context!"),
              1);
    // Alpha moves from loaded to failed and Beta is skipped again. The capture still holds the
    // first pass, but that line has different totals, so the count is 1.
    EXPECT_EQ(LogCapture::Count(Info, "[MODULES] Loaded: 0, Failed: 1, Skipped: 1"), 1);
    EXPECT_EQ(ModuleCount(context.GetRaw()), 1u);
}

TEST(ExtensionSearch, MissingFolderFailsAndNullReservedTextFails) {
    Core::ErrorCode error;
    Core::Ptr<ZR::Interfaces::IExtensionContext> context;
    EXPECT_FALSE(
        ZRCore_CreateExtensionContextFromPath("/nonexistent/zr-ext", "", context.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Failed load extensions from the folder /nonexistent/zr-ext as it does not exists");
    EXPECT_TRUE(context.IsEmpty());
    // The folder and the context are valid here, which leaves the null text as the only possible
    // reason for the refusal.
    Core::ErrorCode nullText;
    EXPECT_FALSE(
        ZRCore_AddModulesFromPath(NewContext().GetRaw(), ExtensionFolder().c_str(), nullptr, nullText.GetAddressOf()));
    EXPECT_EQ(nullText.GetMessage(), "Pointer of char must not be null!");
}

TEST(ExtensionSearch, RefusesLibrariesOthersCouldReplace) {
    ZrTesting::TempFolder temp;
    const fs::path root = temp.Path() / "ext";
    CopyExtension(root, "Alpha");
    ::chmod((root / "Alpha").c_str(), 0775); // group-writable folder
    LogCapture log;
    Core::Ptr<ZR::Interfaces::IExtensionContext> context = NewContext();
    // The search itself succeeds; only the module is refused, and the totals and the log show it.
    ASSERT_TRUE(ZRCore_AddModulesFromPath(context.GetRaw(), root.c_str(), "", nullptr));
    EXPECT_EQ(LogCapture::Count(Info, "[MODULES] Loaded: 0, Failed: 1, Skipped: 0"), 1);
    EXPECT_TRUE(LogCapture::Contains(Error, "is writable by group or others"));
    EXPECT_FALSE(context->HasImplementation(&AlphaOne));

    // A link from the search folder to a library outside it.
    ::chmod((root / "Alpha").c_str(), 0755);
    // With the mode back at 0755 Alpha is acceptable again, so in the second pass the link is the
    // only entry left to refuse.
    const fs::path other = temp.Path() / "other";
    CopyExtension(other, "Gamma");
    // By name the link has the expected layout, Gamma/Gamma.so, but it resolves into the sibling
    // folder other. The check must therefore look at the resolved path.
    fs::create_directory_symlink(other / "Gamma", root / "Gamma");
    ASSERT_TRUE(ZRCore_AddModulesFromPath(context.GetRaw(), root.c_str(), "", nullptr));
    EXPECT_TRUE(LogCapture::Contains(Error, "outside the search folder"));
    EXPECT_FALSE(context->HasImplementation(&GammaOne));
    // Refusing one entry must not keep the others from loading.
    EXPECT_TRUE(context->HasImplementation(&AlphaOne));
}

TEST(ExtensionContext, DuplicateImplementationIsWrittenOnceAndFirstWins) {
    LogCapture log;
    Core::Ptr<ZR::Interfaces::IExtensionContext> context = NewContext();
    Core::Ptr<Platform::Interfaces::IDll> alpha = Load(ExtensionFolder() / "Alpha" / "Alpha.so");
    Core::Ptr<Platform::Interfaces::IDll> gamma = Load(ExtensionFolder() / "Gamma" / "Gamma.so");
    // The order decides the outcome: Alpha registers the id first, so the copy in Gamma is
    // dropped. Adding Gamma still succeeds, and its own GammaOne is registered.
    ASSERT_TRUE(context->AddModule(alpha.GetRaw(), nullptr));
    ASSERT_TRUE(context->AddModule(gamma.GetRaw(), nullptr));
    EXPECT_EQ(LogCapture::Count(Info, "Implementation 'aaaaaaaa-0000-4000-8000-000000000001' with name 'GammaCopy' "
                                      "is already loaded within current context."),
              1);
    Core::Ptr<Data::Interfaces::IString> name;
    Core::Ptr<Platform::Interfaces::IDll> module;
    // Null is passed for the outputs that are not needed here.
    ASSERT_TRUE(context->GetImplementation(&AlphaOne, nullptr, name.GetAddressOf(), nullptr, module.GetAddressOf(),
                                           nullptr, nullptr));
    EXPECT_STREQ(name->GetUtf8(), "AlphaOne");
    EXPECT_EQ(module.GetRaw(), alpha.GetRaw());
    EXPECT_TRUE(context->HasImplementation(&GammaOne));

    // Removal through a second handle of the same file finds the module by its handle.
    Core::Ptr<Platform::Interfaces::IDll> second = Load(ExtensionFolder() / "Alpha" / "Alpha.so");
    // The two handle objects differ although the file is the same, so a removal that compared
    // object pointers would not find the module.
    ASSERT_NE(second.GetRaw(), alpha.GetRaw());
    ASSERT_TRUE(context->RemoveModule(second.GetRaw(), nullptr));
    // The id is gone altogether: the copy that Gamma offered was dropped when it was added and
    // does not take over now.
    EXPECT_FALSE(context->HasImplementation(&AlphaOne));
    EXPECT_TRUE(context->HasImplementation(&GammaOne));
    EXPECT_EQ(ModuleCount(context.GetRaw()), 1u);
}

// The library offers BrokenOne and BrokenTwo, and only the description of BrokenTwo fails.
// BrokenOne must not stay behind, since its module is not part of the context.
TEST(ExtensionContext, FailedLoadRollsBackWhatItRegistered) {
    Core::Ptr<ZR::Interfaces::IExtensionContext> context = NewContext();
    Core::Ptr<Platform::Interfaces::IDll> broken = Load(ExtensionFolder() / "Broken" / "Broken.so");
    Core::ErrorCode error;
    EXPECT_FALSE(context->AddModule(broken.GetRaw(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "No description for BrokenTwo");
    EXPECT_FALSE(context->HasImplementation(&BrokenOne));
    EXPECT_EQ(ModuleCount(context.GetRaw()), 0u);
}

TEST(ExtensionContext, UnknownIdsAndOutPointers) {
    Core::Ptr<ZR::Interfaces::IExtensionContext> context = NewContext();
    Core::Ptr<Platform::Interfaces::IDll> alpha = Load(ExtensionFolder() / "Alpha" / "Alpha.so");
    ASSERT_TRUE(context->AddModule(alpha.GetRaw(), nullptr));
    // With every output null the call still succeeds for a known id, so it can serve as a plain
    // lookup.
    EXPECT_TRUE(context->GetImplementation(&AlphaOne, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    Core::ErrorCode unknown;
    EXPECT_FALSE(
        context->GetImplementation(&GammaOne, nullptr, nullptr, nullptr, nullptr, nullptr, unknown.GetAddressOf()));
    EXPECT_EQ(unknown.GetMessage(),
              "Implementation with cccccccc-0000-4000-8000-000000000001 id does not exisits within any bound modules!");
    Core::ErrorCode create;
    Core::Ptr<Core::IObject> instance;
    EXPECT_FALSE(context->CreateInstance(&GammaOne, instance.GetAddressOf(), create.GetAddressOf()));
    EXPECT_EQ(create.GetMessage(),
              "Failed to create instance! Implementation with cccccccc-0000-4000-8000-000000000001 "
              "id does not exisits within any bound modules! Make sure that your extension is "
              "added to the context. Double check the path if it exists.");
    Core::ErrorCode nullOut;
    EXPECT_FALSE(context->CreateInstance(&AlphaOne, nullptr, nullOut.GetAddressOf()));
    EXPECT_EQ(nullOut.GetMessage(), "Pointer to a pointer of struct Core::IObject must not be null! Address of return "
                                    "must be specified!");
    // Reuses the pointer from the refused call above, which must still be empty for this call to
    // fill it.
    EXPECT_TRUE(context->CreateInstance(&AlphaOne, instance.GetAddressOf(), nullptr));
    EXPECT_FALSE(instance.IsEmpty());
    Core::ErrorCode twice;
    // The same handle object is added again; the message names the path the library was loaded
    // from.
    EXPECT_FALSE(context->AddModule(alpha.GetRaw(), twice.GetAddressOf()));
    EXPECT_EQ(twice.GetMessage(), "Module " + (ExtensionFolder() / "Alpha" / "Alpha.so").string() +
                                      " is already loaded within the context!");
}

TEST(ExtensionContext, GlobalContextSwapsAndRestoresTheDefault) {
    // Held to the end for the comparison. As long as this reference exists, a newly made context
    // cannot have the same address.
    Core::Ptr<ZR::Interfaces::IExtensionContext> initial;
    ASSERT_TRUE(ZRCore_GetGlobalExtensionContext(initial.GetAddressOf(), nullptr));
    Core::Ptr<ZR::Interfaces::IExtensionContext> mine = NewContext();
    ZRCore_SetGlobalExtensionContext(mine.GetRaw(), nullptr);
    Core::Ptr<ZR::Interfaces::IExtensionContext> current;
    ASSERT_TRUE(ZRCore_GetGlobalExtensionContext(current.GetAddressOf(), nullptr));
    EXPECT_EQ(current.GetRaw(), mine.GetRaw());
    ZRCore_SetGlobalExtensionContext(nullptr, nullptr);
    // A second reset must change nothing: null selects the default context and does not step back
    // through earlier ones.
    ZRCore_SetGlobalExtensionContext(nullptr, nullptr);
    Core::Ptr<ZR::Interfaces::IExtensionContext> restored;
    ASSERT_TRUE(ZRCore_GetGlobalExtensionContext(restored.GetAddressOf(), nullptr));
    // Comparing pointers shows that the very same default object returns, not a fresh one made on
    // reset.
    EXPECT_EQ(restored.GetRaw(), initial.GetRaw());
}
