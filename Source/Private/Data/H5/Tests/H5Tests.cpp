/*
 * Checks the exported HDF5 reading functions end to end, on files made by a Python script and on
 * damaged copies of sound ones. Most tests go the same way: MakeFile writes a file, Open and Root
 * give its top node, Node or Dataset goes down a path, and Values turns the raw bytes into
 * numbers. The expected results are literals or what h5dump, h5ls and h5py say of the same file,
 * so the layer is measured against independent readers. The fixture makes one sample file for the
 * whole suite, and tests that need other files write them under other names into the same folder.
 * The checks inside the helpers do not end a test, so a failed helper still returns, possibly with
 * an empty pointer.
 */
#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <ZR/Data/H5/Exports.h>
#include <ZrTesting/RealData.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Data::Structures::ValueType;
using ZR::Interfaces::H5::IDataset;
using ZR::Interfaces::H5::IFile;
using ZR::Interfaces::H5::INode;

namespace {

// The script is named by a relative path, so the tests must run from the directory that holds
// TestingData. The options follow the output path on the command line. A failing script throws
// with its output, so that no test goes on with a file that was not written.
std::string MakeFile(const ZrTesting::TempFolder& folder, const std::string& kind, const std::string& name,
                     const std::vector<std::string>& options = {}) {
    const std::string path = (folder.Path() / name).string();
    std::vector<std::string> command = {"/usr/bin/python3", "TestingData/NetCdf/make_files.py", kind, path};
    command.insert(command.end(), options.begin(), options.end());
    const auto result = ZrTesting::RunCommand(command, true);
    if (result.status != 0)
        throw std::runtime_error("make_files.py failed: " + result.output);
    return path;
}

// A failed open is recorded with the library's message and the empty pointer is returned. A test
// that loops over several files asserts on the pointer before using it.
Core::Ptr<IFile> Open(const std::string& path) {
    Core::Ptr<IFile> file;
    Core::ErrorCode error;
    EXPECT_TRUE(ZRDataH5_OpenFile(path.c_str(), file.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    return file;
}

Core::Ptr<INode> Root(const Core::Ptr<IFile>& file) {
    Core::Ptr<INode> root;
    EXPECT_TRUE(file->GetRoot(root.GetAddressOf(), nullptr));
    return root;
}

Core::Ptr<INode> Node(const Core::Ptr<INode>& from, const std::string& path) {
    Core::Ptr<INode> node;
    Core::ErrorCode error;
    EXPECT_TRUE(from->OpenNode(path.c_str(), node.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    return node;
}

// Also checks that a refused open leaves the out pointer empty. The message is copied into a
// string because the error object that holds it ends with this function.
std::string ErrorOfOpenNode(const Core::Ptr<INode>& from, const char* path) {
    Core::Ptr<INode> node;
    Core::ErrorCode error;
    EXPECT_FALSE(from->OpenNode(path, node.GetAddressOf(), error.GetAddressOf()));
    EXPECT_TRUE(node.IsEmpty());
    return std::string(error.GetMessage());
}

Data::Variant Attribute(const Core::Ptr<INode>& node, const char* name) {
    Data::Variant value;
    Core::ErrorCode error;
    EXPECT_TRUE(node->ReadAttribute(name, &value, error.GetAddressOf())) << error.GetMessage();
    return value;
}

// Asks by index from 0 upwards, so the order of the names is the order in which the layer hands
// out the children; tests compare it as it stands, without sorting.
std::vector<std::string> ChildNames(const Core::Ptr<INode>& node) {
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < node->GetChildCount(); ++i) {
        Core::Ptr<INode> child;
        EXPECT_TRUE(node->GetChild(i, child.GetAddressOf(), nullptr));
        names.emplace_back(child->GetName());
    }
    return names;
}

Core::Ptr<IDataset> Dataset(const Core::Ptr<INode>& root, const std::string& path) {
    Core::Ptr<IDataset> dataset;
    Core::ErrorCode error;
    EXPECT_TRUE(ZRDataH5_OpenDataset(root.GetRaw(), path.c_str(), dataset.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    return dataset;
}

// The values h5dump prints for a dataset (-y: without indices).
std::vector<double> H5DumpValues(const std::string& file, const std::string& dataset) {
    // A width of 0 keeps h5dump from wrapping its lines at a fixed column.
    const auto result = ZrTesting::RunCommand({"h5dump", "-y", "-w", "0", "-d", dataset, file});
    EXPECT_EQ(result.status, 0);
    // The marker is 6 characters long, so the body runs from start + 6 up to the first closing
    // brace. "DATA { 1.5, 2 }" gives " 1.5, 2 ", and with its comma blanked the stream yields 1.5
    // and 2. Reading stops at the first token that is not a number, so this serves numeric
    // datasets alone.
    const std::size_t start = result.output.find("DATA {");
    const std::size_t end = result.output.find('}', start);
    std::string body = result.output.substr(start + 6, end - start - 6);
    for (char& c : body)
        if (c == ',')
            c = ' ';
    std::istringstream in(body);
    std::vector<double> values;
    double value = 0;
    while (in >> value)
        values.push_back(value);
    return values;
}

// T must be the stored element type: the stride is sizeof(T), not the dataset's own element size,
// and nothing here compares the two. Copying each element with memcpy makes no demand on the
// alignment of the buffer. A scalar dataset has an element count of 1 and gives one value.
template <class T>
std::vector<double> Values(const IDataset& dataset) {
    std::vector<double> values;
    const auto* data = static_cast<const unsigned char*>(dataset.GetData());
    for (std::uint64_t i = 0; i < dataset.GetElementCount(); ++i) {
        T sample;
        std::memcpy(&sample, data + i * sizeof(T), sizeof(T));
        values.push_back(static_cast<double>(sample));
    }
    return values;
}

// The folder and the sample file are made once and shared by the tests, which must leave the
// sample file unchanged. A test that needs damage writes a copy under a name of its own.
class H5Layer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder has to exist before MakeFile can build a path in it.
        folder = new ZrTesting::TempFolder();
        layerPath = new std::string(MakeFile(*folder, "layer", "layer.h5"));
    }
    static void TearDownTestSuite() {
        delete layerPath;
        delete folder;
    }
    static ZrTesting::TempFolder* folder;
    static std::string* layerPath;
};

ZrTesting::TempFolder* H5Layer::folder = nullptr;
std::string* H5Layer::layerPath = nullptr;

// The expected order is not alphabetical (zeta comes before alpha), so a listing sorted by name
// would fail. A soft link whose target exists counts as a child, here "soft", while "dangling" and
// "outside" are left out of the list.
TEST_F(H5Layer, ChildrenComeInCreationOrderWithoutExternalOrDanglingLinks) {
    const auto file = Open(*layerPath);
    EXPECT_EQ(std::string(file->GetPath()), *layerPath);
    const auto root = Root(file);
    // Kind 0 is a group and 1 a dataset; ReadEverything chooses by this number whether to read a
    // node or go down into it.
    EXPECT_EQ(root->GetKind(), 0);
    EXPECT_STREQ(root->GetName(), "");
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"zeta", "alpha", "i8", "u32", "i64", "f64", "scalar", "names",
                                                          "vlen", "soft"}));
    EXPECT_EQ(ChildNames(Node(root, "zeta")), (std::vector<std::string>{"om:featureOfInterest", "b", "a"}));
    // A dataset answers that it has no children instead of failing, so a walk may ask any node.
    EXPECT_EQ(Node(root, "alpha")->GetChildCount(), 0u);
}

TEST_F(H5Layer, NestedPathsAndNamesWithColonsRoundTripThroughGroupPaths) {
    const auto root = Root(Open(*layerPath));
    const auto node = Node(root, "zeta/om:featureOfInterest");
    EXPECT_STREQ(node->GetName(), "om:featureOfInterest");
    EXPECT_STREQ(node->GetGroupPath(), "zeta");
    EXPECT_EQ(Attribute(node, "gml:posList").ToString(), "1 2 3 4");
    const auto zeta = Node(root, "/zeta");
    const auto child = Node(zeta, "om:featureOfInterest");
    EXPECT_STREQ(child->GetGroupPath(), "zeta");
    // The group path has no leading slash and leaves out the node's own name. Joined again, "zeta"
    // and "om:featureOfInterest" give a path that resolves from the root; the colon is an ordinary
    // character of the name.
    const std::string back = std::string(child->GetGroupPath()) + "/" + child->GetName();
    EXPECT_TRUE(root->HasNode(back.c_str()));
    // Empty components are dropped, so a doubled slash means the same as one. A leading slash
    // starts at the root even when the question is put to another node, as with "/alpha" asked of
    // zeta.
    EXPECT_TRUE(root->HasNode("zeta//b"));
    EXPECT_TRUE(zeta->HasNode("/alpha"));
    EXPECT_TRUE(root->HasNode("soft"));
    EXPECT_EQ(Node(root, "soft")->GetKind(), 1);
    // The expected answer is true for the empty path, which means the node itself, and false for
    // the rest. A path that breaks off at a missing group in the middle is also answered with
    // false, not with an error.
    for (const char* missing : {"nowhere", "zeta/nowhere/deeper", "dangling", "outside", ""})
        EXPECT_EQ(root->HasNode(missing), std::strlen(missing) == 0) << missing;
    EXPECT_FALSE(root->HasNode(nullptr));
}

TEST_F(H5Layer, ElementTypesMapToValueTypes) {
    const auto root = Root(Open(*layerPath));
    struct Case {
        const char* path;
        ValueType type;
        std::uint64_t elementSize;
        std::vector<std::uint64_t> dimensions;
    };
    // A scalar has rank 0 and no dimensions. For fixed-length texts the element size is the width
    // of one text, 4 bytes here, whatever the length of the text in it.
    const Case cases[] = {
        {"zeta/a", ValueType::Float, 4, {2, 3, 4}}, {"zeta/b", ValueType::Int16, 2, {2, 3}},
        {"alpha", ValueType::Byte, 1, {3}},         {"i8", ValueType::SByte, 1, {3}},
        {"u32", ValueType::UInt32, 4, {1}},         {"i64", ValueType::Int64, 8, {1}},
        {"f64", ValueType::Double, 8, {1, 2}},      {"scalar", ValueType::Double, 8, {}},
        {"names", ValueType::String, 4, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto dataset = Dataset(root, c.path);
        ASSERT_FALSE(dataset.IsEmpty());
        EXPECT_EQ(dataset->GetValueType(), c.type);
        EXPECT_EQ(dataset->GetElementSize(), c.elementSize);
        ASSERT_EQ(dataset->GetRank(), static_cast<std::int32_t>(c.dimensions.size()));
        for (std::size_t d = 0; d < c.dimensions.size(); ++d)
            EXPECT_EQ(dataset->GetDimension(static_cast<std::int32_t>(d), 0), c.dimensions[d]);
        // Index 7 is beyond the rank of each case, the largest being 3; such an index answers 0
        // instead of failing.
        EXPECT_EQ(dataset->GetDimension(7, 0), 0u);
    }
    const auto names = Dataset(root, "names");
    // Two texts of 4 bytes lie one after the other, filled up with zero bytes. The explicit length
    // 8 is needed on both sides, since a string built without it would end at the first zero,
    // after "ab".
    EXPECT_EQ(std::string(static_cast<const char*>(names->GetData()), 8), std::string("ab\0\0cde\0", 8));
    Core::Ptr<IDataset> vlen;
    Core::ErrorCode error;
    EXPECT_FALSE(ZRDataH5_OpenDataset(root.GetRaw(), "vlen", vlen.GetAddressOf(), error.GetAddressOf()));
    EXPECT_NE(error.GetMessage().find("variable-length"), std::string_view::npos) << error.GetMessage();
}

TEST_F(H5Layer, DatasetsReadRowMajorAsH5DumpPrintsThem) {
    const auto root = Root(Open(*layerPath));
    // The comparison is exact, and h5dump's decimal text is parsed as a double. That works for
    // floats whose printed decimal is exact, like 5.75, the last value of this dataset. A float
    // nearest to 0.1 would differ from the double 0.1, which is why the chunked granule's printed
    // values are first narrowed to float.
    EXPECT_EQ(Values<float>(*Dataset(root, "zeta/a")), H5DumpValues(*layerPath, "/zeta/a"));
    EXPECT_EQ(Values<std::int16_t>(*Dataset(root, "zeta/b")), H5DumpValues(*layerPath, "/zeta/b"));
    EXPECT_EQ(Values<std::uint8_t>(*Dataset(root, "alpha")), H5DumpValues(*layerPath, "/alpha"));
    EXPECT_EQ(Values<std::int8_t>(*Dataset(root, "i8")), H5DumpValues(*layerPath, "/i8"));
    EXPECT_EQ(Values<std::uint32_t>(*Dataset(root, "u32")), H5DumpValues(*layerPath, "/u32"));
    EXPECT_EQ(Values<double>(*Dataset(root, "f64")), H5DumpValues(*layerPath, "/f64"));
    EXPECT_EQ(Values<double>(*Dataset(root, "scalar")), (std::vector<double>{42.5}));
}

TEST_F(H5Layer, AttributesReadAsNumbersOrTexts) {
    const auto root = Root(Open(*layerPath));
    EXPECT_TRUE(root->HasAttribute("title"));
    EXPECT_FALSE(root->HasAttribute("absent"));
    EXPECT_FALSE(root->HasAttribute(nullptr));
    EXPECT_EQ(Attribute(root, "title").ToString(), "layer");
    EXPECT_EQ(Attribute(root, "fixed").ToString(), "fixed text");
    const auto count = Attribute(root, "count");
    EXPECT_EQ(count.GetType(), ValueType::Int32);
    EXPECT_EQ(count.ToInt32(), -7);
    const auto ratio = Attribute(root, "ratio");
    EXPECT_EQ(ratio.GetType(), ValueType::Float);
    EXPECT_EQ(ratio.ToDouble(), 0.25);
    // This is the largest unsigned 64-bit value. A detour through a signed integer or a double
    // would change it, so the test shows that the value stays unsigned all the way.
    EXPECT_EQ(Attribute(root, "big").ToUInt64(), 18446744073709551615ULL);
    // An attribute with several elements becomes one text, joined with a comma and a blank, and
    // whole numbers are written without decimals.
    EXPECT_EQ(Attribute(root, "many").ToString(), "1.5, 2, -3.25");

    Data::Variant value;
    Core::ErrorCode error;
    EXPECT_FALSE(root->ReadAttribute("absent", &value, error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "HDF5 attribute not found: absent of /");
    // A failed read leaves the caller's value Null, so it cannot be mistaken for an attribute that
    // was read.
    EXPECT_EQ(value.GetType(), ValueType::Null);
}

TEST_F(H5Layer, FailuresAreErrorsWithTheirReason) {
    Core::Ptr<IFile> file;
    Core::ErrorCode error;
    // A path that does not exist gets the same message as a file of another format. Each failing
    // call has an error object of its own, so that the message checked belongs to that call.
    EXPECT_FALSE(ZRDataH5_OpenFile((folder->Path() / "missing.nc").c_str(), file.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "File is not an HDF5 or netCDF-4 file: " + (folder->Path() / "missing.nc").string());
    Core::ErrorCode nullPath;
    EXPECT_FALSE(ZRDataH5_OpenFile(nullptr, file.GetAddressOf(), nullPath.GetAddressOf()));
    EXPECT_EQ(nullPath.GetMessage(), "Pointer of char must not be null!");

    const auto root = Root(Open(*layerPath));
    EXPECT_EQ(ErrorOfOpenNode(root, "nowhere"), "HDF5 node not found: /nowhere");
    EXPECT_EQ(ErrorOfOpenNode(root, "outside"), "HDF5 node not found: /outside");
    // The message quotes the path as the caller gave it, whereas the "not found" messages above
    // give the absolute path.
    EXPECT_EQ(ErrorOfOpenNode(root, "zeta/../alpha"), "HDF5 paths do not go up with \"..\": zeta/../alpha");
    Core::Ptr<IDataset> dataset;
    Core::ErrorCode groupError;
    EXPECT_FALSE(Node(root, "zeta")->AsDataset(dataset.GetAddressOf(), groupError.GetAddressOf()));
    EXPECT_EQ(groupError.GetMessage(), "HDF5 node is not a dataset: /zeta");
    Core::Ptr<INode> child;
    Core::ErrorCode range;
    EXPECT_FALSE(root->GetChild(99, child.GetAddressOf(), range.GetAddressOf()));
    EXPECT_EQ(range.GetMessage(), "Child index 99 is out of range for /");
    auto held = Node(root, "alpha");
    // The raw pointer is borrowed and the reference stays with held. An out pointer that already
    // points to something must be refused and left as it was; overwriting it would lose the object
    // that the caller still holds there.
    INode* raw = held.GetRaw();
    Core::ErrorCode notEmpty;
    EXPECT_FALSE(root->OpenNode("zeta", &raw, notEmpty.GetAddressOf()));
    EXPECT_EQ(raw, held.GetRaw());
    EXPECT_EQ(notEmpty.GetMessage(),
              "Pointer of struct ZR::Interfaces::H5::INode must be null in order to avoid memory leaks!");
}

// A copy of a file with bytes changed: {offset, value} each.
std::string Damaged(const ZrTesting::TempFolder& folder, const std::string& from, const std::string& name,
                    const std::vector<std::pair<std::size_t, unsigned char>>& changes) {
    // The offsets that callers pass fit the exact bytes the generator writes, so a change to the
    // granule's layout means finding them again. An offset past the end throws from at() instead
    // of lengthening the copy.
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& [offset, value] : changes)
        bytes.at(offset) = static_cast<char>(value);
    const std::string path = (folder.Path() / name).string();
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the caller opens the path.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Every group and dataset below a node, as absolute paths.
void WalkPaths(const Core::Ptr<INode>& node, const std::string& path, std::set<std::string>& paths) {
    // The top node comes in with an empty path and is recorded as "/". Keeping it empty for the
    // recursion makes its children "/zeta" and not "//zeta", the form h5ls prints.
    paths.insert(path.empty() ? "/" : path);
    for (std::uint64_t i = 0; i < node->GetChildCount(); ++i) {
        Core::Ptr<INode> child;
        // A child that cannot be opened is passed over, so it shows up as a path missing from the
        // set when that is compared with the h5ls listing.
        if (node->GetChild(i, child.GetAddressOf(), nullptr))
            WalkPaths(child, path + "/" + child->GetName(), paths);
    }
}

// The groups and datasets h5ls -r lists.
std::set<std::string> H5LsPaths(const std::string& file) {
    const auto result = ZrTesting::RunCommand({"h5ls", "-r", file});
    std::set<std::string> paths;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) {
        // The line "/zeta/b    Dataset {2, 3}" is cut at the last " Dataset {", and a group's line
        // must end in " Group". Lines of other kinds, such as links, leave the position at npos
        // and are skipped. Searching from the end keeps a name that itself contains such a word
        // whole.
        std::size_t at = line.rfind(" Dataset {");
        if (at == std::string::npos && line.size() >= 6 && line.compare(line.size() - 6, 6, " Group") == 0)
            at = line.size() - 6;
        // The position is that of the blank before the word. Going back over the padding from
        // there gives the last character of the path, and one more is its length.
        if (at != std::string::npos)
            paths.insert(line.substr(0, line.find_last_not_of(' ', at) + 1));
    }
    return paths;
}

// Damaged granules: a changed byte of a link table is walked as h5ls walks it, link by
// link, and so is one of a group's object header, whose group is left out (the root's
// refuses the root); a variable-length text
// whose heap entry is broken (which makes the library read wild memory, or hang) is refused
// with a message naming the file, in bounded time. None leaks.
TEST_F(H5Layer, DamagedFilesAreWalkedOrRefusedByName) {
    const std::string granule = MakeFile(*folder, "granule", "granule.nc");
    const struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, unsigned char>> changes;
        const char* refusal; // empty: walked as h5ls walks it; "/": the root is refused
    } cases[] = {
        {"link-table", {{17905, 0x80}}, ""},
        {"group-header", {{557, 0xF1}}, ""},
        {"root-header", {{1466, 0x9D}}, "/"},
        {"text-length",
         {{2277, 0xCD}, {2278, 0xE2}},
         "is damaged: reading its groups and attributes failed with exit code "},
        // A walk without end is stopped by its bound, which does not say the file is damaged.
        {"text-heap",
         {{2600, 0x00}, {2601, 0x01}},
         "cannot be read: reading its groups and attributes took more than 4 s of processor time (VetSeconds)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Damaged(*folder, granule, std::string(c.name) + ".nc", c.changes);
        const auto start = std::chrono::steady_clock::now();
        Core::Ptr<IFile> file;
        Core::ErrorCode error;
        // The result is kept instead of asserted, because the cases differ in what they expect: a
        // damaged root header still lets the file open and is refused by GetRoot.
        const bool opened = ZRDataH5_OpenFile(path.c_str(), file.GetAddressOf(), error.GetAddressOf());
        // The reading child is bounded by 4 s of processor time, which a busy machine
        // stretches, and by 16 s of waiting: the open ends before the waiting bound.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        if (std::string(c.refusal) == "/") {
            ASSERT_TRUE(opened) << error.GetMessage();
            Core::Ptr<INode> root;
            Core::ErrorCode rootError;
            EXPECT_FALSE(file->GetRoot(root.GetAddressOf(), rootError.GetAddressOf()));
            EXPECT_EQ(rootError.GetMessage(), "HDF5 node / of " + path + " has a damaged object header");
        } else if (*c.refusal == '\0') {
            ASSERT_TRUE(opened) << error.GetMessage();
            std::set<std::string> walked;
            WalkPaths(Root(file), "", walked);
            std::set<std::string> listed = H5LsPaths(path);
            EXPECT_EQ(walked, listed);
        } else {
            ASSERT_FALSE(opened);
            const std::string prefix = "HDF5 file " + path + " ";
            // The message is cut to the length of the expected text, since what follows it, such
            // as the exit code, may vary.
            EXPECT_EQ(std::string(error.GetMessage()).substr(0, prefix.size() + std::strlen(c.refusal)),
                      prefix + c.refusal);
        }
    }
}

// Damaged chunks of a gzip-compressed granule (chunks of 1 x 60 x 60): a stored size, a
// chunk dimension, the dataspace's rank, a shorter zlib stream and a filter mask changed.
// None takes the process down or grows without bound; each is refused naming the file,
// and no value the file's own lengths contradict is handed out. The sound granule reads
// what h5dump prints.
TEST_F(H5Layer, DamagedChunksAreRefusedNamingTheFile) {
    const std::string sound =
        MakeFile(*folder, "granule", "chunked.nc", {"--chunked", "--scanlines", "60", "--pixels", "60"});
    const std::string no2 = "PRODUCT/nitrogendioxide_tropospheric_column";
    {
        const Core::Ptr<IDataset> dataset = Dataset(Root(Open(sound)), no2);
        ASSERT_TRUE(dataset);
        std::vector<double> printed = H5DumpValues(sound, "/" + no2);
        // The dataset holds floats while the printed text was parsed as doubles. Narrowing each
        // value to float and widening it again gives exactly what Values<float> returns, so the
        // vectors can be compared for equality.
        for (double& value : printed)
            value = static_cast<float>(value); // as stored
        EXPECT_EQ(Values<float>(*dataset), printed);
    }
    const struct Case {
        const char* damage;
        const char* reason; // after "HDF5 file <path> is damaged: "
    } cases[] = {
        {"size", "reading dataset /PRODUCT/nitrogendioxide_tropospheric_column: a chunk's compressed data"},
        {"dimension", ""}, // the dataset's header is refused when the file is walked
        {"rank", "reading dataset /PRODUCT/nitrogendioxide_tropospheric_column: its chunks have 3 dimensions and "
                 "its dataspace 2"},
        {"short", "reading dataset /PRODUCT/nitrogendioxide_tropospheric_column: a chunk inflates to 240 bytes "
                  "instead of 14400"},
        {"mask", "reading dataset /PRODUCT/nitrogendioxide_tropospheric_column: a chunk's record skips filters"},
    };
    // The sizes in the "short" case follow from the chunk: 1 x 60 x 60 floats of 4 bytes are 14400
    // bytes, and 240 bytes are just 60 of those floats.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        const std::string path = (folder->Path() / (std::string(c.damage) + ".nc")).string();
        const auto made = ZrTesting::RunCommand(
            {"/usr/bin/python3", "TestingData/NetCdf/make_files.py", "damaged", path, c.damage}, true);
        ASSERT_EQ(made.status, 0) << made.output;
        const auto start = std::chrono::steady_clock::now();
        // The file must open in each case, even with a damaged dataset header: the damage is
        // reported when that dataset is asked for, so the other objects stay within reach.
        Core::Ptr<IFile> file = Open(path);
        ASSERT_TRUE(file);
        Core::Ptr<IDataset> dataset;
        Core::ErrorCode error;
        EXPECT_FALSE(
            ZRDataH5_OpenDataset(Root(file).GetRaw(), no2.c_str(), dataset.GetAddressOf(), error.GetAddressOf()));
        EXPECT_TRUE(dataset.IsEmpty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        const std::string message(error.GetMessage());
        if (*c.reason == '\0') {
            EXPECT_NE(message.find(path), std::string::npos) << message;
        } else {
            const std::string expected = "HDF5 file " + path + " is damaged: " + c.reason;
            EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
        }
    }
}

// 35,000 groups beside a dataset, in each layout of a group's links: the walk that vets the
// file grows with its links, and every link is a child, in the order h5ls lists them.
TEST_F(H5Layer, ManyGroupsOpenInEveryLayoutOfLinks) {
    for (const char* layout : {"stab", "latest", "tracked"}) {
        SCOPED_TRACE(layout);
        const std::string path = MakeFile(*folder, "groups", std::string("groups-") + layout + ".h5", {layout});
        const Core::Ptr<IFile> file = Open(path);
        ASSERT_TRUE(file);
        const Core::Ptr<INode> root = Root(file);
        // The 35,000 groups and the one dataset make 35,001 children, so index 35000 is the last,
        // and it must be the dataset in each layout.
        ASSERT_EQ(root->GetChildCount(), 35001u);
        Core::Ptr<INode> last;
        ASSERT_TRUE(root->GetChild(35000, last.GetAddressOf(), nullptr));
        EXPECT_STREQ(last->GetName(), "values");
        EXPECT_EQ(Values<float>(*Dataset(root, "values")), H5DumpValues(path, "/values"));
    }
}

// A 12 x 6 dataset in 5 x 5 deflated chunks whose partial edge chunks are stored unfiltered,
// as the dataset's option says and their records do not: read as stored, as h5dump reads it.
TEST_F(H5Layer, PartialEdgeChunksStoredUnfilteredReadAsStored) {
    const std::string path = MakeFile(*folder, "edge", "edge.h5");
    const Core::Ptr<INode> root = Root(Open(path));
    const std::vector<double> expected = H5DumpValues(path, "/values");
    // Six chunks cover the 12 x 6 values: rows 0-4, 5-9 and 10-11 by columns 0-4 and 5. Two of
    // them are full and four are partial, so both ways of storing are read. The size check keeps
    // two empty lists from passing as equal.
    ASSERT_EQ(expected.size(), 72u);
    EXPECT_EQ(Values<float>(*Dataset(root, "values")), expected);
}

// Every group and dataset below a node, each dataset read; false at the first failure, which
// every read reports with an error (none throws through, none answers nothing).
bool ReadEverything(const Core::Ptr<INode>& node, const std::string& path, std::set<std::string>& paths) {
    paths.insert(path.empty() ? "/" : path);
    // A dataset counts as read when the call succeeds and also leaves no message behind.
    if (node->GetKind() == 1) {
        Core::Ptr<IDataset> dataset;
        Core::ErrorCode error;
        return node->AsDataset(dataset.GetAddressOf(), error.GetAddressOf()) && !error.GetMessage()[0];
    }
    std::uint64_t count = 0;
    try {
        // GetChildCount has no error parameter and reports a failed listing by throwing, so the
        // exception is turned into the same false as the other failures.
        count = node->GetChildCount();
    } catch (const std::exception&) {
        return false;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        Core::Ptr<INode> child;
        // The child is used after GetChild has succeeded, which the order of the two conditions
        // ensures. Unlike WalkPaths, a child that fails ends the whole walk.
        if (!node->GetChild(i, child.GetAddressOf(), nullptr) ||
            !ReadEverything(child, path + "/" + child->GetName(), paths))
            return false;
    }
    return true;
}

// Damaged copies of a real netCDF-4 file (stars' lcc_km.nc, from Debian's r-cran-stars):
// bytes of its metadata changed, or the file cut. A copy read here without any error lists
// and reads what h5py lists and reads without error: none opens as empty or loses a node.
TEST_F(H5Layer, DamagedRealFilesReadWholeOrFailAsH5pyReadsThem) {
    std::ifstream in(ZrTesting::RealData("stars/nc/lcc_km.nc"), std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The script reads each dataset in full, as ReadEverything does, and prints the sorted paths.
    // If h5py fails, its output is an error line instead, which cannot equal the set of paths and
    // so fails the comparison.
    const std::string script = R"(
import sys, h5py
try:
    with h5py.File(sys.argv[1], "r") as f:
        paths = ["/"]
        def walk(group, path):
            for name in group.keys():
                item = group[name]
                paths.append(path + "/" + name)
                if isinstance(item, h5py.Dataset):
                    item[()]
                else:
                    walk(item, path + "/" + name)
        walk(f, "")
    print("\n".join(sorted(paths)))
except Exception as error:
    print("error", error)
)";
    // The fixed seed and the plain remainders give the same damaged copies on each run, so a
    // failing seed can be repeated.
    std::mt19937 random(246);
    int whole = 0;
    for (int seed = 0; seed < 40; ++seed) {
        std::string bytes = original;
        // Ten of the 40 copies are cut, seeds 3, 7 and so on up to 39. The new length is at least
        // a quarter of the original and less than the whole: 8000 bytes would become 2000 to 7999.
        // The other copies get one to three random bytes written into their first 4096.
        if (seed % 4 == 3) {
            bytes.resize(original.size() / 4 + random() % (original.size() * 3 / 4));
        } else {
            for (std::uint32_t n = 1 + random() % 3; n > 0; --n)
                bytes[random() % 4096] = static_cast<char>(random());
        }
        SCOPED_TRACE(seed);
        const std::string path = (folder->Path() / ("lcc-" + std::to_string(seed) + ".nc")).string();
        std::ofstream(path, std::ios::binary) << bytes;
        Core::Ptr<IFile> file;
        Core::Ptr<INode> root;
        Core::ErrorCode error;
        std::set<std::string> paths;
        const bool read = ZRDataH5_OpenFile(path.c_str(), file.GetAddressOf(), error.GetAddressOf()) &&
                          file->GetRoot(root.GetAddressOf(), nullptr) && ReadEverything(root, "", paths);
        // Refusing a damaged copy is a valid outcome; what must not happen is a reading without
        // error that differs from h5py's.
        if (!read)
            continue;
        ++whole;
        const ZrTesting::CommandResult peer = ZrTesting::RunPython(script, {path});
        std::set<std::string> listed;
        std::istringstream lines(peer.output);
        for (std::string line; std::getline(lines, line);)
            listed.insert(line);
        EXPECT_EQ(paths, listed) << peer.output;
    }
    // Without this check the test would pass if each copy were refused and nothing had been
    // compared.
    EXPECT_GT(whole, 0);
}

// Each element class the layer does not read, as a dataset and as an attribute: refused
// naming the object, the file and the class, as the README lists them.
TEST_F(H5Layer, UnsupportedElementTypesAreRefusedNamingTheFileAndTheClass) {
    const std::string path = MakeFile(*folder, "types", "types.h5");
    const Core::Ptr<INode> root = Root(Open(path));
    // Each pair is the object's name in the file and the word the message uses for its class; they
    // differ for "sequence".
    const std::pair<const char*, const char*> cases[] = {
        {"compound", "compound"},
        {"array", "array"},
        {"enum", "enum"},
        {"reference", "reference"},
        {"opaque", "opaque"},
        {"bitfield", "bitfield"},
        {"sequence", "variable-length sequence"},
    };
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(name);
        // Opening the node must succeed: the element type is refused when the elements are read,
        // not when the object is reached.
        const Core::Ptr<INode> node = Node(root, name);
        Core::Ptr<IDataset> dataset;
        Core::ErrorCode error;
        EXPECT_FALSE(node->AsDataset(dataset.GetAddressOf(), error.GetAddressOf()));
        EXPECT_EQ(std::string(error.GetMessage()), "Unsupported element type of dataset /" + std::string(name) +
                                                       " in HDF5 file " + path + ": " + kind +
                                                       " elements are not read");
        Data::Variant value;
        Core::ErrorCode attributeError;
        EXPECT_FALSE(node->ReadAttribute("a", &value, attributeError.GetAddressOf()));
        EXPECT_EQ(std::string(attributeError.GetMessage()), "Unsupported element type of attribute a of /" +
                                                                std::string(name) + " in HDF5 file " + path + ": " +
                                                                kind + " elements are not read");
    }
    // h5py reads the file whole: the refusals are this layer's, not damage.
    EXPECT_EQ(
        ZrTesting::RunPython("import sys, h5py\nh5py.File(sys.argv[1], 'r').visititems(lambda n, o: None)", {path})
            .status,
        0);
}

TEST_F(H5Layer, DatasetsKeepTheirNodeAndFileAlive) {
    Core::Ptr<IDataset> dataset;
    {
        const auto root = Root(Open(*layerPath));
        // After this block the dataset is the one object the test still holds. It keeps its node,
        // and the node keeps the file, so the name, the group path and the way back to the node
        // still work.
        dataset = Dataset(root, "zeta/a");
    }
    Core::Ptr<INode> node;
    ASSERT_TRUE(ZRDataH5_OpenNodeFromDataset(dataset.GetRaw(), node.GetAddressOf(), nullptr));
    EXPECT_STREQ(node->GetName(), "a");
    EXPECT_STREQ(dataset->GetName(), "a");
    EXPECT_STREQ(node->GetGroupPath(), "zeta");
    // The dataset has 2 x 3 x 4 = 24 elements; the last, at index 23, is 5.75.
    EXPECT_EQ(Values<float>(*dataset).back(), 23.0 / 4);
}

TEST_F(H5Layer, ThreadsReadOneFileAtOnce) {
    std::vector<std::thread> threads;
    // Each thread counts in an element of its own, so the counters need no lock, and they are
    // compared after all threads have been joined. A failed step leaves its round uncounted, so a
    // full score is 20 for each of the six.
    std::vector<int> good(6, 0);
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                Core::Ptr<IFile> file;
                Core::Ptr<INode> root;
                Core::Ptr<IDataset> dataset;
                if (ZRDataH5_OpenFile(layerPath->c_str(), file.GetAddressOf(), nullptr) &&
                    file->GetRoot(root.GetAddressOf(), nullptr) &&
                    ZRDataH5_OpenDataset(root.GetRaw(), "zeta/a", dataset.GetAddressOf(), nullptr) &&
                    dataset->GetElementCount() == 24)
                    ++good[static_cast<std::size_t>(t)];
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good, std::vector<int>(6, 20));
}

} // namespace
