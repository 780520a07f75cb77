#include <Outside/Gdi/Images.h>
#include <Outside/GdiPlus/GdiPlusFlat.h>
#include <Outside/Resources/GlobalMemory.h>
#include <Outside/Resources/Internal/ResourceDirectory.h>
#include <Outside/Resources/Resources.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Outside::Resources::ResourceDirectory;
using Outside::Resources::ResourceKey;

std::vector<std::uint8_t> ReadFixture(const std::string& name) {
    std::ifstream in("TestingData/Gui/Resources/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Bytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    const HRSRC resource = FindResourceW(module, name, type);
    if (resource == nullptr)
        return {};
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, resource)));
    return {data, data + SizeofResource(module, resource)};
}

TEST(Modules, TheProgramIsTheModuleOfItsOwnCode) {
    const HMODULE program = GetModuleHandleW(nullptr);
    ASSERT_NE(program, nullptr);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(VirtualQuery(reinterpret_cast<LPCVOID>(&ReadFixture), &info, sizeof info), sizeof info);
    EXPECT_EQ(info.AllocationBase, program);
    // A shared library is a module of its own, found by its file name.
    ASSERT_EQ(VirtualQuery(reinterpret_cast<LPCVOID>(&GdipCreateBitmapFromStream), &info, sizeof info), sizeof info);
    EXPECT_EQ(info.AllocationBase, GetModuleHandleW(u"libOutside.GdiPlus.so"));
    EXPECT_NE(info.AllocationBase, program);
    EXPECT_EQ(GetModuleHandleW(u"libNoSuchModule.so"), nullptr);
    EXPECT_EQ(VirtualQuery(nullptr, &info, sizeof info), 0u);
}

TEST(Resources, FindsResourcesByNumberTextAndType) {
    EXPECT_EQ(Bytes(nullptr, MAKEINTRESOURCEW(103), u"PNG"), ReadFixture("star.png"));
    EXPECT_EQ(Bytes(nullptr, MAKEINTRESOURCEW(103), u"png"), ReadFixture("star.png"));
    EXPECT_EQ(Bytes(nullptr, u"#103", u"Png"), ReadFixture("star.png"));
    EXPECT_EQ(Bytes(nullptr, u"logo", RT_RCDATA), ReadFixture("star.png"));
    EXPECT_EQ(Bytes(nullptr, MAKEINTRESOURCEW(106), u"IMAGES"), ReadFixture("star.png"));
    const std::vector<std::uint8_t> bitmap = ReadFixture("leaf.bmp");
    EXPECT_EQ(Bytes(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101), RT_BITMAP),
              std::vector<std::uint8_t>(bitmap.begin() + 14, bitmap.end()));
    // An empty resource is found, with 0 bytes.
    const HRSRC empty = FindResourceW(nullptr, MAKEINTRESOURCEW(105), u"PNG");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, empty), 0u);

    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(103), RT_BITMAP), nullptr);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(999), u"PNG"), nullptr);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(103), u""), nullptr);
    EXPECT_EQ(FindResourceW(nullptr, nullptr, u"PNG"), nullptr);
    // A library without resources has none; a handle that is no module finds nothing.
    EXPECT_EQ(FindResourceW(GetModuleHandleW(u"libOutside.GdiPlus.so"), MAKEINTRESOURCEW(103), u"PNG"), nullptr);
    EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(0x1000), MAKEINTRESOURCEW(103), u"PNG"), nullptr);
    // A resource handle of another module is refused.
    const HRSRC star = FindResourceW(nullptr, MAKEINTRESOURCEW(103), u"PNG");
    EXPECT_EQ(SizeofResource(GetModuleHandleW(u"libOutside.GdiPlus.so"), star), 0u);
    EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(0x10)), nullptr);
}

TEST(Resources, LoadsStringsOfTheStringTables) {
    char16_t buffer[64];
    EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 64), 5);
    EXPECT_EQ(std::u16string(buffer), u"First");
    EXPECT_EQ(LoadStringW(nullptr, 2, buffer, 64), 18);
    EXPECT_EQ(std::u16string(buffer), u"Quote \"q\" and tab\t");
    EXPECT_EQ(LoadStringW(nullptr, 17, buffer, 64), 9);
    EXPECT_EQ(std::u16string(buffer), u"Block two");
    EXPECT_EQ(LoadStringW(nullptr, 40000, buffer, 64), 6); // a surrogate pair counts two units
    EXPECT_EQ(std::u16string(buffer), u"Zoë 🌳");
    // Truncated to the buffer, always terminated.
    EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 3), 2);
    EXPECT_EQ(std::u16string(buffer), u"Fi");
    // Buffer size 0: a pointer to the text itself.
    const char16_t* text = nullptr;
    EXPECT_EQ(LoadStringW(nullptr, 17, reinterpret_cast<LPWSTR>(&text), 0), 9);
    EXPECT_EQ(std::u16string(text, 9), u"Block two");
    // Missing strings: in an existing block, in a missing block.
    buffer[0] = u'x';
    EXPECT_EQ(LoadStringW(nullptr, 3, buffer, 64), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(LoadStringW(nullptr, 500, buffer, 64), 0);
}

TEST(Resources, LoadsBitmapsAndSharedIcons) {
    const HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(101));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 16);
    EXPECT_EQ(info.bmHeight, 32);
    EXPECT_EQ(info.bmBitsPixel, 32);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(103)), nullptr);

    const HICON icon = ZRResources_LoadIcon(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(102));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(ZRGdi_IsIcon(icon));
    EXPECT_EQ(ZRResources_LoadIcon(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(102)), icon);
    // The standard size is chosen: the 32 x 32 image (opaque blue) of the two.
    auto* surface = static_cast<cairo_surface_t*>(ZRGdi_GetBitmapSurface(icon));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(surface), 32);
    std::uint32_t pixel;
    std::memcpy(&pixel, cairo_image_surface_get_data(surface), 4);
    EXPECT_EQ(pixel, 0xFF0000FFu);
    cairo_surface_destroy(surface);
    EXPECT_EQ(ZRResources_LoadIcon(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(103)), nullptr);
}

TEST(Resources, CompilesDialogTemplates) {
    const std::vector<std::uint8_t> dialog = Bytes(nullptr, MAKEINTRESOURCEW(200), RT_DIALOG);
    ASSERT_GE(dialog.size(), 26u);
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(dialog[at] | (dialog[at + 1] << 8)); };
    const auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | (u16(at + 2) << 16)); };
    EXPECT_EQ(u16(0), 1);      // version
    EXPECT_EQ(u16(2), 0xFFFF); // extended template
    EXPECT_EQ(u32(12), 0x80C80040u);
    EXPECT_EQ(u16(16), 6); // controls
    EXPECT_EQ(u16(22), 200);
    EXPECT_EQ(u16(24), 100);
    // No menu, no class, then the caption.
    EXPECT_EQ(u16(26), 0);
    EXPECT_EQ(u16(28), 0);
    std::u16string caption;
    for (std::size_t at = 30; u16(at) != 0; at += 2)
        caption += static_cast<char16_t>(u16(at));
    EXPECT_EQ(caption, u"Find");
}

// Directories from outside: every fault is refused before anything is read past the end.
TEST(ResourceDirectory, RefusesFaultyDirectories) {
    const auto u32 = [](std::uint32_t v) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    };
    const auto build = [&](std::uint32_t version, std::uint32_t count, std::vector<std::uint32_t> entries,
                           std::vector<std::uint8_t> tail) {
        std::vector<std::uint8_t> out = {'Z', 'R', 'R', 'S'};
        for (std::uint32_t v : {version, count})
            for (auto b : u32(v))
                out.push_back(b);
        for (std::uint32_t v : entries)
            for (auto b : u32(v))
                out.push_back(b);
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    const struct {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
        const char* Message;
    } cases[] = {
        {"short", {'Z', 'R', 'R'}, "no directory header"},
        {"magic", {'Z', 'R', 'R', 'X', 1, 0, 0, 0, 0, 0, 0, 0}, "no directory header"},
        {"version", build(2, 0, {}, {}), "version 2"},
        {"count", build(1, 0x10000000, {}, {}), "more than its bytes hold"},
        {"type 0", build(1, 1, {0, 1, 28, 0}, {}), "type number 0 is out of range"},
        {"name large", build(1, 1, {2, 0x10000, 28, 0}, {}), "name number 65536 is out of range"},
        {"text beyond", build(1, 1, {0x80000000u | 27, 1, 28, 0}, {}), "type text lies beyond"},
        {"text count", build(1, 1, {0x80000000u | 28, 1, 28, 0}, {5, 0, 'A', 0}), "type text lies beyond"},
        {"data beyond", build(1, 1, {2, 1, 28, 1}, {}), "lies beyond the end"},
        {"data huge", build(1, 1, {2, 1, 28, 0xFFFFFFFF}, {0, 0, 0, 0}), "lies beyond the end"},
        {"misaligned", build(1, 1, {2, 1, 29, 0}, {0, 0, 0, 0}), "multiple of 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            ResourceDirectory directory(c.Bytes.data(), c.Bytes.size());
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
    // A good one: the texts are compared without case, "#n" is a number.
    const auto good = build(1, 1, {0x80000000u | 28, 7, 36, 2}, {3, 0, 'p', 0, 'N', 0, 'g', 0, 'h', 'i', 0, 0});
    const ResourceDirectory directory(good.data(), good.size());
    const auto* entry = directory.Find(ResourceKey::FromArgument(u"#7"), ResourceKey::FromArgument(u"PNG"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry->Data), entry->Size), "hi");
    EXPECT_EQ(directory.FromRecord(good.data() + 12), entry);
    EXPECT_EQ(directory.FromRecord(good.data() + 13), nullptr);
}

TEST(GlobalMemory, StreamsOverABlockFreeItWhenReleased) {
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 4u);
    std::memcpy(GlobalLock(block), "abcd", 4);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
    char read[8] = {};
    ULONG count = 0;
    EXPECT_EQ(stream->Read(read, 8, &count), S_FALSE);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(read, 4), "abcd");
    LARGE_INTEGER back{-2};
    ULARGE_INTEGER position{};
    EXPECT_EQ(stream->Seek(back, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 2u);
    EXPECT_EQ(stream->Write("XYZ", 3, &count), S_OK);
    EXPECT_EQ(GlobalSize(block), 5u);
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(block)), 5), "abXYZ");
    LARGE_INTEGER before{-10};
    EXPECT_NE(stream->Seek(before, STREAM_SEEK_CUR, nullptr), S_OK);
    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_EQ(GlobalSize(block), 0u); // freed with the stream
    EXPECT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), E_INVALIDARG);
}

} // namespace
