/*
 * Opens the fixture product, or a copy edited on disk, and checks what is read from its metadata,
 * image folders and manifest. Most tests follow one path: copy the product to a temporary folder,
 * change the metadata text or the files, open it, then compare values or the error's message. The
 * edits have to come before opening, because the metadata is read then; the manifest is the
 * exception and is read on the first request for the size. The last two tests look at the
 * interface itself, at the order of its virtual functions and at how it answers null or unknown
 * arguments.
 */
#include "SentinelTestSupport.h"

#include <Core/ErrorCode.h>
#include <ZR/Interfaces/ISafe.h>
#include <ZrTesting/Exceptions.h>

#include "../../Tests/RasterTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace SentinelTesting;
using ZR::Interfaces::ISafe;

namespace {

std::string Metadata(const std::string& folder) { return folder + "/MTD_MSIL2A.xml"; }

std::vector<std::string> Texts(Data::Interfaces::IObjectList* list) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < list->GetCount(); ++i)
        texts.emplace_back(Core::Ptr<Data::Interfaces::IString>(list->GetAt(i))->GetUtf8());
    return texts;
}

// The byte offset of a virtual operation in the table of virtual functions.
template <class F>
std::ptrdiff_t Slot(F member) {
    // Relies on the Itanium C++ layout as used on x86-64, where the first word of a pointer to a
    // virtual member holds the byte offset in the table plus one. Only that word is copied. The
    // result counts entries: a stored 17 gives (17 - 1) / 8 = 2 with 8-byte pointers.
    std::ptrdiff_t value = 0;
    std::memcpy(&value, &member, sizeof value);
    return (value - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

} // namespace

TEST(SafeProduct, OpensTheFixtureProduct) {
    auto product = Open(FixtureProduct());
    EXPECT_TRUE(product->IsMetadataLoaded());
    EXPECT_EQ(std::string(product->GetIdentifier()), Identifier);
    EXPECT_EQ(std::string(product->GetTileId()), "T33TVM");
    EXPECT_EQ(std::string(product->GetProcessingLevel()), "Level-2A");
    EXPECT_EQ(std::string(product->GetProductType()), "S2MSI2A");
    EXPECT_EQ(std::string(product->GetGenerationTime()), "2023-06-15T13:14:55.000000Z");
    EXPECT_EQ(std::string(product->GetSpacecraftName()), "Sentinel-2B");
    EXPECT_EQ(std::string(product->GetMetadataFilePath()), Metadata(FixtureProduct()));
    EXPECT_EQ(std::string(product->GetMetadataText()), "");
    EXPECT_EQ(product->GetBaselineText(), "05.09");
    std::int32_t major = -1, minor = -1;
    // The text "05.09" is split at the dot and each side read as a number, so the minor part is 9.
    product->GetProcessingBaseline(&major, &minor);
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 9);
    // Either output may be left out by passing null.
    product->GetProcessingBaseline(nullptr, nullptr);
    EXPECT_EQ(product->GetBoaScale(), 10000);
    EXPECT_EQ(product->GetAotScale(), 1000);
    EXPECT_EQ(product->GetWvpScale(), 1000);
    // One offset for each of 13 bands, keyed by band name. B10 has an entry as well, although no
    // B10 file can be resolved in this product.
    ASSERT_EQ(product->AddOffsets().size(), 13u);
    EXPECT_EQ(product->AddOffsets().at("B04"), -1000);
    EXPECT_EQ(product->AddOffsets().at("B10"), -1000);

    ASSERT_EQ(product->GetFootprintPointCount(), 4u);
    const auto* points = product->GetFootprintPoints();
    // The metadata lists latitude before longitude ("46.1 ..."), while the points hold longitude
    // as x and latitude as y, with a height of 0.
    EXPECT_EQ(points[0], (Geometry::Point3<double>{14.5, 46.1, 0}));
    EXPECT_EQ(points[1], (Geometry::Point3<double>{14.6, 46.2, 0}));

    ASSERT_NE(product->GetCrs(), nullptr);
    EXPECT_EQ(product->GetCrs()->GetSrsId(), 32633);
    ASSERT_NE(product->GetTransform(), nullptr);
    // Harmonization is on for a newly opened product until the caller turns it off.
    EXPECT_TRUE(product->IsHarmonized());
    product->SetHarmonized(false);
    EXPECT_FALSE(product->IsHarmonized());
    EXPECT_EQ(product->ReservedOperation(), 0);

    EXPECT_EQ(product->GetProductSize(), 123u);
    EXPECT_EQ(product->GetProductSize(), 123u);

    Core::Ptr<Data::Interfaces::IDateTime> date;
    ASSERT_TRUE(product->GetSensingDate(date.GetAddressOf(), nullptr));
    EXPECT_EQ(date->GetYear(), 2023);
    EXPECT_EQ(date->GetMonth(), 6);
    EXPECT_EQ(date->GetDay(), 15);
    // The sensing date is cut to its day: the start time 10:05:59 comes back as hour 0.
    EXPECT_EQ(date->GetHour(), 0);

    Core::Ptr<Data::Interfaces::IString> granule;
    ASSERT_TRUE(product->GetGranuleFolderPath(granule.GetAddressOf(), nullptr));
    EXPECT_EQ(std::string(granule->GetUtf8()), FixtureProduct() + "/GRANULE/L2A_T33TVM_A032000_20230615T100559");
}

TEST(SafeProduct, BandMapKeysTheFilesWithoutRegardToCase) {
    ZrTesting::TempFolder folder;
    std::string product = CopyProduct(folder);
    // A lower-case key in the file name, and a later entry of the same key that wins.
    std::string granule = "GRANULE/L2A_T33TVM_A032000_20230615T100559/IMG_DATA/";
    std::filesystem::rename(product + "/" + granule + "R10m/T33TVM_20230615T100559_B03_10m.jp2",
                            product + "/" + granule + "R10m/t33tvm_b03_10m.jp2");
    // The entry in the metadata has to follow the renamed file. The lower-case name must still
    // give the key "B03_10m", while the path keeps the spelling on disk.
    Replace(Metadata(product), "R10m/T33TVM_20230615T100559_B03_10m<", "R10m/t33tvm_b03_10m<");
    Replace(Metadata(product), "</Granule>",
            "<IMAGE_FILE>" + granule + "R20m/T33TVM_20230615T100559_B04_20m</IMAGE_FILE></Granule>");
    // Has to change the original entry and leave the one just added before </Granule>, since both
    // B05_20m and B04_20m are looked up below.
    Replace(Metadata(product), "R20m/T33TVM_20230615T100559_B04_20m<", "R20m/T33TVM_20230615T100559_B05_20m<");

    auto safe = Open(product);
    const auto& files = safe->BandFiles();
    // The metadata names images relative to the product and without an extension; the map holds
    // them with the product folder in front and ".jp2" behind.
    EXPECT_EQ(files.at("B03_10m"), product + "/" + granule + "R10m/t33tvm_b03_10m.jp2");
    EXPECT_EQ(files.at("B05_20m"), product + "/" + granule + "R20m/T33TVM_20230615T100559_B05_20m.jp2");
    EXPECT_EQ(files.at("B04_20m"), product + "/" + granule + "R20m/T33TVM_20230615T100559_B04_20m.jp2");
    EXPECT_EQ(files.at("SCL_20m"), product + "/" + granule + "R20m/T33TVM_20230615T100559_SCL_20m.jp2");
    // Quality masks: ".jp2" only, so the 60 m snow mask in capitals is not there.
    EXPECT_EQ(files.at("MSK_CLDPRB_20m"),
              product + "/GRANULE/L2A_T33TVM_A032000_20230615T100559/QI_DATA/MSK_CLDPRB_20m.jp2");
    EXPECT_EQ(files.count("MSK_SNWPRB_60m"), 0u);
    EXPECT_EQ(safe->MaskFiles().size(), 2u);

    Core::Ptr<Data::Interfaces::IObjectList> keys;
    ASSERT_TRUE(safe->GetBandKeys(keys.GetAddressOf(), nullptr));
    std::vector<std::string> texts = Texts(keys.GetRaw());
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
    // Equal sizes mean that the quality masks are listed among the band keys too, because the file
    // map contains them.
    EXPECT_EQ(texts.size(), files.size());
    EXPECT_EQ(texts.front(), "AOT_10m");

    Core::Ptr<Data::Interfaces::IObjectList> indexNames;
    // A product without index files answers with success and an empty list, not with an error.
    ASSERT_TRUE(safe->GetIndexNames(indexNames.GetAddressOf(), nullptr));
    EXPECT_EQ(indexNames->GetCount(), 0u);
    EXPECT_FALSE(safe->HasIndexFile("NDVI"));
}

TEST(SafeProduct, MetadataVariants) {
    // Each case replaces one piece of text and gives the baseline and the number of offsets
    // expected afterwards. An empty logged text means that the log is not checked, not that
    // nothing was written.
    struct Case {
        std::string from, to;
        std::int32_t major, minor;
        std::size_t offsets;
        std::string logged;
    };
    // All of these products still open. A baseline without a dot, "05", reads as 0.0 and so falls
    // below 4, leaving no offsets. Band id 13 is beyond the known ids 0 to 12, so that entry is
    // dropped and 12 remain. The extra 14.0 shifts the coordinate pairs, which costs the footprint
    // but none of the 13 offsets.
    const Case cases[] = {
        {"<PROCESSING_BASELINE>05.09", "<PROCESSING_BASELINE>05", 0, 0, 0, ""},
        {"<PROCESSING_BASELINE>05.09", "<PROCESSING_BASELINE>00.01", 0, 1, 0, ""},
        // Below baseline 4 the offsets are never looked for.
        {"<PROCESSING_BASELINE>05.09", "<PROCESSING_BASELINE>03.01", 3, 1, 0, ""},
        {"<BOA_ADD_OFFSET_VALUES_LIST>", "<OTHER_LIST>", 5, 9, 0,
         "6 ZR::Spatial::Raster::Sentinel::impl::SafeImpl::LoadMetadata BOA_ADD_OFFSET_VALUES_LIST not found. Please "
         "contact ESA and ask them to investigate product " +
             Identifier},
        {"band_id=\"12\">-1000", "band_id=\"13\">-1000", 5, 9, 12, ""},
        {"<EXT_POS_LIST>  46.1", "<EXT_POS_LIST>  14.0 46.1", 5, 9, 13, "Footprint not found in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        ZrTesting::TempFolder folder;
        std::string product = CopyProduct(folder);
        std::string text = ReadText(Metadata(product));
        // Changes the first occurrence only. If the text is absent from the fixture, find returns
        // npos and replace throws, so an outdated case cannot pass unnoticed.
        text.replace(text.find(c.from), c.from.size(), c.to);
        // The closing tag, 29 characters long, is renamed along with the opening one to keep the
        // document well-formed. The list is then missing, not broken.
        if (c.to == "<OTHER_LIST>")
            text.replace(text.find("</BOA_ADD_OFFSET_VALUES_LIST>"), 29, "</OTHER_LIST>");
        WriteText(Metadata(product), text);
        // Has to exist before the product is opened, because the messages are written while the
        // metadata is loaded.
        RasterTesting::LogCapture log;
        auto safe = Open(product);
        std::int32_t major = -1, minor = -1;
        safe->GetProcessingBaseline(&major, &minor);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(safe->AddOffsets().size(), c.offsets);
        if (!c.logged.empty()) {
            const auto& lines = RasterTesting::LogCapture::Joined(" ");
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.find(c.logged) != std::string::npos; }));
        }
        // A missing footprint shows as a null pointer on a product that is otherwise usable.
        if (c.logged.find("Footprint") != std::string::npos) {
            EXPECT_EQ(safe->GetFootprintPoints(), nullptr);
        }
    }
}

TEST(SafeProduct, BrokenProductsFailToOpen) {
    // The message is compared by its beginning. An empty one accepts any exception, for cases
    // where the wording is not pinned down here.
    struct Case {
        std::string from, to, message;
    };
    // The path cases refuse the form of the entry, not just its destination: "./GRANULE" would
    // resolve to a folder inside the product and is turned down all the same. A band file name
    // without a resolution, "B02" in place of "B02_10m", fails as a missing key.
    const Case cases[] = {
        {"<PRODUCT_URI>", "<PRODUCT_UR>", "Attribute does not exist"},
        {"<SPACECRAFT_NAME>Sentinel-2B</SPACECRAFT_NAME>", "", "Attribute does not exist"},
        {"<BOA_ADD_OFFSET band_id=\"3\">", "<BOA_ADD_OFFSET>", "Attribute does not exist"},
        {"<BOA_QUANTIFICATION_VALUE unit=\"none\">10000", "<BOA_QUANTIFICATION_VALUE unit=\"none\">ten",
         "invalid stod argument"},
        {"_T33TVM_20230615T131455.SAFE</PRODUCT_URI>", ".SAFE</PRODUCT_URI>", ""},
        {"R10m/T33TVM_20230615T100559_B02_10m<", "R10m/T33TVM_20230615T100559_B02<", "invalid unordered_map<K, T> key"},
        // Band paths that would leave the product folder.
        {"<IMAGE_FILE>GRANULE", "<IMAGE_FILE>../GRANULE", "Product file path leaves the product folder: ../GRANULE"},
        {"<IMAGE_FILE>GRANULE", "<IMAGE_FILE>/etc/GRANULE",
         "Product file path leaves the product folder: /etc/GRANULE"},
        {"<IMAGE_FILE>GRANULE", "<IMAGE_FILE>./GRANULE", "Product file path leaves the product folder: ./GRANULE"},
        {"</n1:Level-2A_User_Product>", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        // A new copy for each case, so that one edit cannot hide or cause the failure of the next.
        ZrTesting::TempFolder folder;
        std::string product = CopyProduct(folder);
        Replace(Metadata(product), c.from, c.to);
        if (c.message.empty())
            EXPECT_ANY_THROW(Open(product));
        else
            EXPECT_THAT(ZrTesting::ErrorOf([&] { Open(product); }), ::testing::StartsWith(c.message));
    }

    // A short product name is refused naming the metadata file and the value.
    {
        ZrTesting::TempFolder folder;
        std::string product = CopyProduct(folder);
        // Cuts the name after the orbit part, leaving S2B, MSIL2A, the start time, N0509 and
        // R022.SAFE: five parts, where the tile would be the sixth.
        Replace(Metadata(product), "_T33TVM_20230615T131455.SAFE</PRODUCT_URI>", ".SAFE</PRODUCT_URI>");
        EXPECT_THAT(ZrTesting::ErrorOf([&] { Open(product); }),
                    ::testing::AllOf(::testing::StartsWith(Metadata(product) + ": PRODUCT_URI \"S2"),
                                     ::testing::EndsWith(".SAFE\" has 5 parts separated by '_', too few to name "
                                                         "the tile in the sixth")));
    }

    ZrTesting::TempFolder folder;
    std::string product = CopyProduct(folder);
    // The metadata stays intact here and only the images are gone, which gives the message about
    // the format.
    std::filesystem::remove_all(product + "/GRANULE/L2A_T33TVM_A032000_20230615T100559/IMG_DATA");
    ZR_EXPECT_THROW_MESSAGE(Open(product), "SAFE format is invalid or incomplete");
    // Now both the images and the metadata file are missing. The message changes to the failed key
    // lookup, so the metadata file is looked for before the images are checked.
    std::filesystem::remove(Metadata(product));
    ZR_EXPECT_THROW_MESSAGE(Open(product), "invalid unordered_map<K, T> key");
}

TEST(SafeProduct, OversizedMetadataIsNotRead) {
    ZrTesting::TempFolder folder;
    std::string product = CopyProduct(folder);
    std::string text = ReadText(Metadata(product));
    // 17 << 20 is 17825792 spaces, above the limit of 16777216 (16 << 20). Blanks between elements
    // leave the XML well-formed, so the size alone is the reason for the refusal.
    text.insert(text.find("<n1:General_Info>"), std::string(17 << 20, ' '));
    WriteText(Metadata(product), text);
    ZR_EXPECT_THROW_MESSAGE(Open(product), "Document is larger than 16777216 bytes: " + Metadata(product));
}

TEST(SafeProduct, QualityFilesOutsideTheFolderAreRefused) {
    ZrTesting::TempFolder folder;
    std::string product = CopyProduct(folder);
    // The target is a real file, so the refusal cannot come from a dangling link.
    WriteText(folder / "elsewhere.jp2", "x");
    std::filesystem::create_symlink(folder / "elsewhere.jp2",
                                    product + "/GRANULE/L2A_T33TVM_A032000_20230615T100559/QI_DATA/MSK_CLDPRB_60m.jp2");
    // The link itself lies in QI_DATA and only its target is outside, so links are followed before
    // the path is compared with the folder. The message names the link, not the target.
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Open(product); }),
              "Product file path leaves the product folder: " + product +
                  "/GRANULE/L2A_T33TVM_A032000_20230615T100559/QI_DATA/MSK_CLDPRB_60m.jp2");
}

TEST(SafeProduct, ManifestSize) {
    ZrTesting::TempFolder folder;
    std::string product = CopyProduct(folder);
    // Opened once, before the manifest is changed. The later edits are still seen because the size
    // is read on request.
    auto safe = Open(product);
    std::string manifest = product + "/manifest.safe";
    std::string original = ReadText(manifest);
    // An empty value, digits followed by a letter, and a number of 20 digits above the 64-bit
    // maximum of 18446744073709551615. None of them is read in part or clamped.
    for (const char* broken : {"size=\"\"", "size=\"12a\"", "size=\"99999999999999999999\""}) {
        std::string text = original;
        text.replace(text.find("size=\"23\""), 9, broken);
        WriteText(manifest, text);
        ZR_EXPECT_THROW_MESSAGE(safe->GetProductSize(), "Parsing failed!");
    }
    // A failed attempt is not remembered: the same object reads the restored manifest and gets its
    // size.
    WriteText(manifest, original);
    EXPECT_EQ(safe->GetProductSize(), 123u);
    // Cached: the manifest is not read again.
    std::filesystem::remove(manifest);
    EXPECT_EQ(safe->GetProductSize(), 123u);
    // A new object has nothing cached, and a missing manifest gives a size of 0 and no exception.
    EXPECT_EQ(Open(product)->GetProductSize(), 0u);
}

// Callers built against the interface reach an operation by its position in the table, so the
// order is part of the contract. Dropping ReservedOperation, for instance, would move
// GetProcessingBaseline and everything behind it forward by one, and such callers would land in
// the wrong function.
TEST(SafeProduct, InterfaceOrderKeepsItsReservedSlots) {
    const std::ptrdiff_t first = Slot(&ISafe::GetBandImage);
    EXPECT_EQ(first - Slot(&Core::IObject::Unlock), 3); // the destructor's two entries sit between
    // Has to list the operations in the order of their declaration, since the index in this list
    // is the expected distance from GetBandImage.
    const std::vector<std::ptrdiff_t> slots = {
        Slot(&ISafe::GetBandImage),
        Slot(&ISafe::GetIndexImage),
        Slot(&ISafe::GetBandImageByName),
        Slot(&ISafe::GetResampledBandImage),
        Slot(&ISafe::GetBandOrIndexImage),
        Slot(&ISafe::GetImage),
        Slot(&ISafe::GetBandTransform),
        Slot(&ISafe::HasBandFile),
        Slot(&ISafe::ContainsBand),
        Slot(&ISafe::HasIndexFile),
        Slot(&ISafe::ResolveBandName),
        Slot(&ISafe::GetBandKeys),
        Slot(&ISafe::GetIndexResolution),
        Slot(&ISafe::GetIndexNames),
        Slot(&ISafe::GetFolderPath),
        Slot(&ISafe::GetGranuleFolderPath),
        Slot(&ISafe::GetMetadataFilePath),
        Slot(&ISafe::GetMetadataText),
        Slot(&ISafe::GetIdentifier),
        Slot(&ISafe::GetProcessingLevel),
        Slot(&ISafe::GetProductType),
        Slot(&ISafe::GetGenerationTime),
        Slot(&ISafe::GetSensingDate),
        Slot(&ISafe::GetSpacecraftName),
        Slot(&ISafe::GetTileId),
        Slot(&ISafe::GetFootprintPointCount),
        Slot(&ISafe::GetFootprintPoints),
        Slot(&ISafe::GetCrs),
        Slot(&ISafe::IsMetadataLoaded),
        Slot(&ISafe::ReservedOperation),
        Slot(&ISafe::GetProcessingBaseline),
        Slot(&ISafe::IsHarmonized),
        Slot(&ISafe::SetHarmonized),
        Slot(&ISafe::HarmonizeImage),
        Slot(&ISafe::GetImages),
        Slot(&ISafe::GetImageWithOptions),
    };
    // The number in the message counts from 6 for GetBandImage, so index 29, ReservedOperation, is
    // reported as operation 35.
    for (std::size_t i = 0; i < slots.size(); ++i)
        EXPECT_EQ(slots[i], first + static_cast<std::ptrdiff_t>(i)) << "operation " << i + 6;
}

TEST(SafeProduct, InterfaceChecksItsArguments) {
    auto product = Open(FixtureProduct());
    ISafe* safe = product.GetRaw();
    Core::Ptr<Pixmill::ITiffImage> image;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(safe->GetBandImage(nullptr, image.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(std::string(error->GetMessage()), "Pointer of char must not be null!");
    // Cleared between calls so that the next message can only come from the next call.
    error = nullptr;
    EXPECT_FALSE(safe->GetBandImage("B04_10m", nullptr, error.GetAddressOf()));
    EXPECT_EQ(
        std::string(error->GetMessage()),
        "Pointer to a pointer of struct Pixmill::ITiffImage must not be null! Address of return must be specified!");
    EXPECT_EQ(error->GetCode(), 2);
    // These queries have no error parameter, so a null name simply gives false.
    EXPECT_FALSE(safe->HasBandFile(nullptr));
    EXPECT_FALSE(safe->ContainsBand(nullptr));
    Core::Ptr<Data::Interfaces::IString> resolved;
    EXPECT_FALSE(safe->ResolveBandName("B10", resolved.GetAddressOf()));
    // A bare band name is completed with a resolution that the product has: "B08" becomes
    // "B08_10m".
    ASSERT_TRUE(safe->ResolveBandName("B08", resolved.GetAddressOf()));
    EXPECT_EQ(std::string(resolved->GetUtf8()), "B08_10m");
    error = nullptr;
    // An unknown index gives 0 along with the error, so a caller that passes no error pointer can
    // still notice the failure by the 0.
    EXPECT_EQ(safe->GetIndexResolution("NDVIX", error.GetAddressOf()), 0.0f);
    EXPECT_EQ(std::string(error->GetMessage()), "Index NDVIX does not exists!");
    // The resolution depends on the index name and not on a file, so it is available although this
    // product has no index files.
    EXPECT_EQ(safe->GetIndexResolution("LANDSLIDE", nullptr), 20.0f);
    error = nullptr;
    // Asking for the image does need the file, and the message speaks of the current dataset,
    // unlike the one for an unknown name.
    EXPECT_FALSE(safe->GetIndexImage("NDVI", image.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(std::string(error->GetMessage()), "Index does not exists [NDVI] in the current dataset!");
}
