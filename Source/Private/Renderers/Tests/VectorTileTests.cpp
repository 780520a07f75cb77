/*
 * Builds small vector tiles in memory, or has GDAL's command line tools write real ones, and
 * checks what VectorTileLayerImpl makes of them. Walk encodes the geometry integers, AddLayer and
 * AddFeature put them into a Tile, and Bytes or Deflate turn the serialized tile into the input of
 * AddData. Parts, Text and DescribeShape then read the shapes back for comparison. The reader
 * keeps its shapes between calls, so a test that counts or compares layers needs a new reader or
 * must reckon with earlier tiles. The peer tests and the gzip member test also need ogrinfo, and
 * the peer tests ogr2ogr, to run successfully.
 */
#include <ZR/Renderers/VectorTiles/VectorTiles.h>

#include "vector_tile.pb.h"

#include <Core/LogRecord.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using ZR::Spatial::Vector::impl::TagMap;
using ZR::Spatial::Vector::impl::VectorTileLayerImpl;
using ZR::Spatial::Vector::impl::VectorTileStyle;
using ShapeObject = ZR::Spatial::Shape::ShapeObject;
using ShapeObjectImpl = ZR::Spatial::Shape::impl::ShapeObjectImpl;
using Tile = vector_tile::Tile;

// Sphere radius of Web Mercator in metres. The projected world reaches from -pi * R to pi * R on
// both axes, about 20037508.34 each way, which is what Mercator below builds on.
constexpr double R = 6378137.0;

// A geometry command keeps its id in the low three bits and its repeat count in the 29 bits above:
// Command(1, 1) is 9, Command(2, 3) is 26 and Command(7, 1) is 15.
std::uint32_t Command(std::uint32_t id, std::uint32_t count) { return (count << 3) | id; }
// Zigzag coding, which keeps small negative deltas small: 0, -1, 1, -2 become 0, 1, 2, 3. The
// right shift of a negative value gives all ones, so the XOR flips every bit of the doubled value;
// for other values it changes nothing.
std::uint32_t Zig(std::int32_t v) { return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31); }

// Geometry integers from commands: {id, {x0, y0, x1, y1...}} with absolute positions.
struct Walk {
    // The finished stream of command and parameter integers. Tests also push raw commands here
    // when they need a count that the methods below do not write.
    std::vector<std::uint32_t> ints;
    // The cursor: the last absolute position written, from which the next delta is taken. It
    // starts at the tile's origin, as a decoder's does for each feature, so a new feature needs a
    // new Walk.
    std::int32_t cx = 0, cy = 0;
    // Several positions become one MoveTo with a count, the form of a multipoint. Move({10, 10,
    // 20, 30}) writes 17, then the zigzag deltas 20, 20, 20, 40.
    Walk& Move(std::vector<std::int32_t> xy) { return Add(1, xy); }
    Walk& Line(std::vector<std::int32_t> xy) { return Add(2, xy); }
    // Closing takes no parameters and leaves the cursor at the last vertex, not at the ring's
    // start. After a ring ending at (0, 100), Move({20, 20}) therefore writes the deltas 20 and
    // -80.
    Walk& Close() {
        ints.push_back(Command(7, 1));
        return *this;
    }
    // Expects x and y in turn. The command's count is the number of whole pairs, and the loop
    // writes just as many, so an odd value at the end would be left out of both.
    Walk& Add(std::uint32_t id, const std::vector<std::int32_t>& xy) {
        ints.push_back(Command(id, static_cast<std::uint32_t>(xy.size() / 2)));
        for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
            // Both deltas must be taken before the cursor moves on, since each position is stored
            // relative to the one before it.
            ints.push_back(Zig(xy[i] - cx));
            ints.push_back(Zig(xy[i + 1] - cy));
            cx = xy[i];
            cy = xy[i + 1];
        }
        return *this;
    }
};

// The feature belongs to the layer, and the layer to its tile, so the returned pointer serves only
// while the tile lives. Callers use it to append tags after the geometry is in place.
Tile::Feature* AddFeature(Tile::Layer* layer, Tile::GeomType type, const Walk& walk) {
    Tile::Feature* feature = layer->add_features();
    feature->set_type(type);
    for (std::uint32_t v : walk.ints)
        feature->add_geometry(v);
    return feature;
}

// Version and name are required fields of a tile layer and have to be set before a plain
// serialization. The extent is the number of grid units along a tile's side; a test passes 0 to
// get a layer whose positions cannot be scaled.
Tile::Layer* AddLayer(Tile& tile, const std::string& name, std::uint32_t extent = 4096) {
    Tile::Layer* layer = tile.add_layers();
    layer->set_version(2);
    layer->set_name(name);
    layer->set_extent(extent);
    return layer;
}

// Copies the text's full length, zero bytes included. A literal with a zero byte has to arrive as
// a string built with an explicit length, or it would already end at that byte.
std::vector<std::byte> Bytes(const std::string& text) {
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

// Window bits of 15 give a zlib stream, and 31 (15 + 16) a gzip member, both with the same 32 KiB
// window. The compression level of 6 also shows in the zlib header, whose second byte is then
// 0x9C.
std::vector<std::byte> Deflate(const std::string& text, int windowBits = 15) {
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream because the bound depends on its settings. With
    // that much room a single call with Z_FINISH can complete the stream, so no output loop is
    // needed.
    std::vector<std::byte> out(deflateBound(&stream, text.size()) + 32);
    // The input pointer of zlib is not const in its default build; deflate just reads through it,
    // so the caller's text stays unchanged.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // The buffer was sized for the worst case. Cutting it to the bytes written matters because
    // anything left behind would count as data after the stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A reader at level 12 with an accept-all rule for every given tile layer.
Core::Ptr<VectorTileLayerImpl> MakeReader(std::vector<std::string> layers = {"roads"}, std::int32_t level = 12,
                                          bool labels = false) {
    // Adopt takes over the new object, so the reader lives as long as the returned pointer or a
    // copy of it.
    auto reader = Core::Ptr<VectorTileLayerImpl>::Adopt(new VectorTileLayerImpl());
    ZR::Structures::_STYLE style({0.2f, 0.4f, 0.6f, 1.0f}, 2.0f, 3.0f);
    style.Symbols[ZR::Structures::_STYLE::Text].Show = labels;
    // Rules are added in the order of the names, and the rule ids follow that order: with
    // {"roads", "rail"} shapes of roads stand before shapes of rail in a layer. A null filter
    // accepts every feature.
    for (const std::string& name : layers)
        reader->Style().AddRule(name, nullptr, style);
    // The level is the top of the window of accepted tile levels. Passing -1 gives a reader that
    // takes no tile at level 12.
    reader->level = level;
    return reader;
}

// Copies the points of each part, so the result outlives changes to the shape. Hole flags are
// appended to the vector given, not replaced, and a caller who uses it again has to clear it
// first. The object must hold a ShapeObjectImpl, since the cast result is used unchecked.
std::vector<std::vector<Geometry::Point3<double>>> Parts(const ShapeObject& object, std::vector<int>* holes = nullptr) {
    auto* shape = dynamic_cast<ShapeObjectImpl*>(object.GetInterface().GetRaw());
    std::vector<std::vector<Geometry::Point3<double>>> parts;
    for (const auto& part : shape->Parts) {
        parts.push_back(part.Points);
        if (holes)
            holes->push_back(part.Hole);
    }
    return parts;
}

// The empty variant is what GetAttributeValue is given to fall back on when the shape has no such
// attribute.
std::string Text(const ShapeObject& object, const std::string& name) {
    return object.GetAttributeValue(name, Data::Variant()).ToString();
}

// Web Mercator metres of a tile position.
Geometry::Point2<double> Mercator(int z, double x, double y, double cx, double cy, double extent = 4096) {
    // Width of one tile at level z in metres: the whole world, about 40075016.69, halved z times.
    // At level 10 that is about 39135.76.
    const double span = 2 * M_PI * R / std::ldexp(1.0, z);
    // Tile rows count from the north downwards while Mercator y grows northwards, hence the
    // subtraction for y. Level 10, tile 553/364, position (2048, 2048) gives about x = 1624134 and
    // y = 5772524.
    return {-M_PI * R + (x + cx / extent) * span, M_PI * R - (y + cy / extent) * span};
}

// A tile's slot is the reader's level minus the tile's level, and three slots exist. With level
// 12, tiles of levels 12, 11 and 10 go to slots 0, 1 and 2, while 13 would give -1 and 9 would
// give 3.
TEST(VectorTileReader, LevelWindowChoosesSlotsAndSkipsOtherLevelsUnparsed) {
    Tile tile;
    AddFeature(AddLayer(tile, "roads"), Tile::POINT, Walk().Move({100, 100}));
    const std::vector<std::byte> data = Bytes(tile.SerializeAsString());
    const std::vector<std::byte> garbage = Bytes("\xff\xff\xff\xff not a tile");

    // With a level of -1 the tile of level 12 is above the window, so even well-formed data gives
    // nothing and raises no error.
    auto unset = MakeReader({"roads"}, -1);
    EXPECT_TRUE(unset->AddData(data, 1, 1, 12).empty());

    auto reader = MakeReader({"roads"}, 12);
    for (int z : {12, 11, 10}) {
        std::vector<ShapeObject> objects = reader->AddData(data, 1, 1, z);
        ASSERT_EQ(objects.size(), 1u) << z;
        // The target layer is compared by identity, which also shows that the three tiles of one
        // reader went to three different point layers.
        EXPECT_EQ(objects[0].GetShapeLayer(), reader->GetPointLayer(static_cast<std::size_t>(12 - z)).GetRaw());
    }
    EXPECT_EQ(reader->GetPointLayer(0)->GetName(), std::string("Points (0)"));
    EXPECT_EQ(reader->GetPolygonLayer(2)->GetName(), std::string("Polygons (2)"));
    // Outside the window the bytes are not even looked at.
    EXPECT_NO_THROW(EXPECT_TRUE(reader->AddData(garbage, 1, 1, 13).empty()));
    EXPECT_NO_THROW(EXPECT_TRUE(reader->AddData(garbage, 1, 1, 9).empty()));
    // The same bytes do fail at a level inside the window. This shows that the two quiet calls
    // before it skipped the data and did not just tolerate it.
    EXPECT_THROW(reader->AddData(garbage, 1, 1, 12), std::runtime_error);
}

// One serialized tile goes in as zlib, as gzip and as lookalikes. The two lookalikes must reach
// the protobuf parser, which the message tells: a failed inflation would report a compressed
// protobuf.
TEST(VectorTileReader, CompressionIsDetectedByTheFirstTwoBytes) {
    Tile tile;
    AddFeature(AddLayer(tile, "roads"), Tile::POINT, Walk().Move({5, 5}));
    const std::string plain = tile.SerializeAsString();
    auto reader = MakeReader();

    std::vector<std::byte> zlib = Deflate(plain);
    // These two checks guard the test's own input. Should zlib write another header, the calls
    // below would no longer cover the case they are meant for.
    ASSERT_EQ(static_cast<int>(zlib[0]), 0x78);
    ASSERT_EQ(static_cast<int>(zlib[1]), 0x9C);
    EXPECT_EQ(reader->AddData(zlib, 0, 0, 12).size(), 1u);
    EXPECT_EQ(reader->AddData(Deflate(plain, 31), 0, 0, 12).size(), 1u); // gzip

    // 0x78 0x20 is no zlib header: parsed as it stands, and it is no tile.
    std::vector<std::byte> fake = Bytes(std::string("\x78\x20\x01\x02", 4));
    try {
        reader->AddData(fake, 0, 0, 12);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed to parse protobuf");
    }
    // Two bytes are never inflated: 0x78 0x9C alone is parsed as a (broken) message.
    try {
        // Here 0x78 is again the tag of a varint field, but 0x9C has its continuation bit set and
        // nothing follows, so the number is incomplete.
        reader->AddData(Bytes("\x78\x9C"), 0, 0, 12);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed to parse protobuf");
    }
    // No input is not an error: an empty span and a null array both give an empty list.
    EXPECT_TRUE(reader->AddData(std::span<const std::byte>(), 0, 0, 12).empty());
    EXPECT_TRUE(reader->AddData(Data::Array(Core::Ptr<Data::Interfaces::IArray>()), 0, 0, 12).empty());
}

// Damaged compressed data must raise an exception, be logged and leave no shape behind in the
// layers.
TEST(VectorTileReader, BrokenTilesFailWithTheirMessagesAndLogs) {
    Tile tile;
    AddFeature(AddLayer(tile, "roads"), Tile::POINT, Walk().Move({5, 5}));
    const std::string plain = tile.SerializeAsString();
    auto reader = MakeReader();
    // The capture has to exist before the failing calls so that their log records are caught for
    // the checks at the end.
    ZrTesting::LogCapture log;

    // A stream cut in half: zlib's error fails the tile, no partial parse.
    std::vector<std::byte> cut = Deflate(plain + std::string(2000, 'x'));
    cut.resize(cut.size() / 2);
    try {
        reader->AddData(cut, 0, 0, 12);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed to parse compressed protobuf");
    }
    std::vector<std::byte> flipped = Deflate(plain);
    // The two changes hit different places: one byte in the middle of the stream, and the last
    // byte, which belongs to the checksum that ends a zlib stream.
    flipped[flipped.size() / 2] ^= std::byte{0x55};
    flipped[flipped.size() - 1] ^= std::byte{0xFF};
    EXPECT_THROW(reader->AddData(flipped, 0, 0, 12), std::runtime_error);
    EXPECT_FALSE(log.Messages(Platform::Logger::LevelFatal, "failed to parse compressed protobuf").empty());
    // The failures are expected in the log at two levels: the message itself as fatal, and at
    // least one record as an error.
    EXPECT_FALSE(log.Messages(Platform::Logger::LevelError, "").empty());
    EXPECT_EQ(reader->GetPointLayer(0)->GetShapeObjectCount(), 0);
}

// A gzip file of two members holds their bytes one after the other, as gzip and GDAL read
// it; a protobuf message in two pieces is the one message.
TEST(VectorTileReader, GzipMembersFollowEachOther) {
    Tile first;
    AddFeature(AddLayer(first, "roads"), Tile::POINT, Walk().Move({5, 5}));
    Tile second;
    AddFeature(AddLayer(second, "water"), Tile::POINT, Walk().Move({7, 9}));
    // Each member is a complete gzip file with its own header and trailer. Inflating has to go on
    // after the first trailer, or the water layer would be lost and one object would come back
    // instead of two.
    std::vector<std::byte> members = Deflate(first.SerializeAsString(), 31);
    const std::vector<std::byte> more = Deflate(second.SerializeAsString(), 31);
    members.insert(members.end(), more.begin(), more.end());

    ZrTesting::TempFolder folder;
    // The folders follow the level/column/row pattern, from which GDAL's driver takes the tile's
    // place when it opens a single tile file.
    const std::filesystem::path file = folder.Path() / "12" / "0" / "0.pbf";
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before
    // ogrinfo reads it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(members.data()), static_cast<std::streamsize>(members.size()));
    const ZrTesting::CommandResult listed =
        ZrTesting::RunCommand({"ogrinfo", "-ro", "-al", "-so", "-oo", "CLIP=NO", file.string()}, true);
    ASSERT_EQ(listed.status, 0) << listed.output;
    std::size_t counted = 0;
    // The condition moves to the next match and the step of 15, the length of the searched text,
    // moves past it, so every layer's count is added once. Here that is 1 for roads and 1 for
    // water.
    for (std::size_t at = 0; (at = listed.output.find("Feature Count: ", at)) != std::string::npos; at += 15)
        counted += std::stoul(listed.output.substr(at + 15));
    EXPECT_EQ(counted, 2u) << listed.output;

    auto reader = MakeReader({"roads", "water"});
    EXPECT_EQ(reader->AddData(members, 0, 0, 12).size(), counted);
    std::vector<std::byte> out;
    ASSERT_TRUE(ZR::Spatial::Vector::impl::details::zlib_decompress(members.data(), members.size(), out));
    // The sizes must add up exactly, which shows that the first member's bytes are kept when the
    // second one is inflated.
    EXPECT_EQ(out.size(), first.SerializeAsString().size() + second.SerializeAsString().size());
    // What follows a member and is no member is left, as before.
    std::vector<std::byte> trailing = Deflate(first.SerializeAsString(), 31);
    trailing.push_back(std::byte{0});
    EXPECT_EQ(MakeReader()->AddData(trailing, 0, 0, 12).size(), 1u);
}

// Checks a limit on the inflated size from both sides: 1 GiB has to be refused and 100000 bytes
// have to pass, so the test does not tie down the exact limit.
TEST(VectorTileReader, InflateStopsAtTheCap) {
    // 1 GiB of zeros compresses to about 1 MB.
    const std::uint64_t total = 1ull << 30;
    z_stream stream{};
    deflateInit(&stream, 9);
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<std::byte> bomb(1 << 21);
    stream.next_out = reinterpret_cast<Bytef*>(bomb.data());
    stream.avail_out = static_cast<uInt>(bomb.size());
    // The zeros are fed in 1024 blocks of 1 MiB, so the test does not need the full gigabyte in
    // memory. The 2 MiB output buffer is enough because zlib shrinks such data roughly a
    // thousandfold.
    for (std::uint64_t fed = 0; fed < total; fed += zeros.size()) {
        stream.next_in = zeros.data();
        stream.avail_in = static_cast<uInt>(zeros.size());
        // Z_FINISH is needed exactly once, with the last block, when fed is 1023 MiB. Without it
        // the stream would lack its end and be refused for being cut, not for its size.
        deflate(&stream, fed + zeros.size() >= total ? Z_FINISH : Z_NO_FLUSH);
    }
    bomb.resize(stream.total_out);
    deflateEnd(&stream);
    std::vector<std::byte> out;
    EXPECT_FALSE(ZR::Spatial::Vector::impl::details::zlib_decompress(bomb.data(), bomb.size(), out));
    // After a refusal the output is empty, so a caller cannot take a partly inflated tile for a
    // whole one.
    EXPECT_TRUE(out.empty());
    auto reader = MakeReader();
    EXPECT_THROW(reader->AddData(bomb, 0, 0, 12), std::runtime_error);

    std::vector<std::byte> small = Deflate(std::string(100000, 'a'));
    // The same output vector is used again, which also shows that a failed call leaves nothing in
    // it that disturbs the next.
    ASSERT_TRUE(ZR::Spatial::Vector::impl::details::zlib_decompress(small.data(), small.size(), out));
    EXPECT_EQ(out.size(), 100000u);
}

// Every geometry type goes through one tile, and the number of parts, points and hole flags is
// checked per target layer.
TEST(VectorTileReader, GeometryKindsGiveTheirParts) {
    Tile tile;
    Tile::Layer* layer = AddLayer(tile, "roads");
    AddFeature(layer, Tile::POINT, Walk().Move({10, 10, 20, 30})); // multipoint
    // The second Move starts a new part within the same feature, which gives runs of two and three
    // positions.
    AddFeature(layer, Tile::LINESTRING, Walk().Move({0, 0}).Line({10, 0}).Move({5, 5}).Line({5, 9, 6, 9}));
    AddFeature(layer, Tile::LINESTRING, Walk().Move({1, 1})); // one position
    // Exterior (clockwise on screen, y down) and a hole (the other way).
    AddFeature(layer, Tile::POLYGON,
               Walk()
                   .Move({0, 0})
                   .Line({100, 0, 100, 100, 0, 100})
                   .Close()
                   .Move({20, 20})
                   .Line({20, 80, 80, 80, 80, 20})
                   .Close());
    // Both rings wind the same way, so neither is a hole: one shape holds two outer rings. The
    // winding shows in the shoelace sum in tile units: the 100-unit outer ring above has the area
    // +10000 and its hole -3600.
    AddFeature(
        layer, Tile::POLYGON,
        Walk().Move({0, 0}).Line({10, 0, 10, 10, 0, 10}).Close().Move({50, 50}).Line({60, 50, 60, 60, 50, 60}).Close());
    AddFeature(layer, Tile::POLYGON, Walk().Move({0, 0}).Line({10, 0, 0, 10}).Close()); // triangle
    auto reader = MakeReader();
    std::vector<ShapeObject> objects = reader->AddData(Bytes(tile.SerializeAsString()), 0, 0, 12);
    ASSERT_EQ(objects.size(), 5u); // the line of one position gives nothing

    // Grouping by target layer makes the checks independent of how the three geometry kinds are
    // mixed in the returned list. Within one kind the tile's order is kept, which the indexes
    // below rely on.
    std::map<ZR::Interfaces::IShapeLayer*, std::vector<ShapeObject>> byLayer;
    for (const ShapeObject& object : objects)
        byLayer[object.GetShapeLayer()].push_back(object);
    const auto& points = byLayer[reader->GetPointLayer(0).GetRaw()];
    ASSERT_EQ(points.size(), 1u);
    ASSERT_EQ(Parts(points[0]).size(), 1u);
    // A multipoint is one part with two points, not two parts.
    EXPECT_EQ(Parts(points[0])[0].size(), 2u);

    const auto& lines = byLayer[reader->GetLineLayer(0).GetRaw()];
    ASSERT_EQ(lines.size(), 1u);
    auto lineParts = Parts(lines[0]);
    ASSERT_EQ(lineParts.size(), 2u);
    EXPECT_EQ(lineParts[0].size(), 2u);
    EXPECT_EQ(lineParts[1].size(), 3u);

    const auto& polygons = byLayer[reader->GetPolygonLayer(0).GetRaw()];
    ASSERT_EQ(polygons.size(), 3u);
    std::vector<int> holes;
    auto withHole = Parts(polygons[0], &holes);
    ASSERT_EQ(withHole.size(), 2u);
    EXPECT_EQ(holes, (std::vector<int>{0, 1}));
    // Four positions were encoded, and the ring holds five because its first point is repeated at
    // the end. In the same way the triangle below has four.
    EXPECT_EQ(withHole[0].size(), 5u);
    EXPECT_EQ(withHole[0].front(), withHole[0].back());
    // Parts appends to the vector, so the flags of the previous polygon have to go first.
    holes.clear();
    EXPECT_EQ(Parts(polygons[1], &holes).size(), 2u);
    EXPECT_EQ(holes, (std::vector<int>{0, 0}));
    auto triangle = Parts(polygons[2]);
    ASSERT_EQ(triangle.size(), 1u);
    EXPECT_EQ(triangle[0].size(), 4u);
}

// Rings and runs in unusual order: a hole before the outer ring follows that ring; a close of
// count 2 opens an empty polygon that takes the next hole with it, and so does the largest
// count, decoded in the room of the tile; a line drawn on after a close starts again from its
// last move.
TEST(VectorTileReader, UnusualRingOrdersKeepTheirParts) {
    Walk closedTwice = Walk().Move({0, 0}).Line({100, 0, 100, 100, 0, 100});
    // Written directly because Close uses a count of 1.
    closedTwice.ints.push_back(Command(7, 2));
    closedTwice.Move({20, 20}).Line({20, 80, 80, 80, 80, 20}).Close();
    Walk closedMost = Walk().Move({0, 0}).Line({100, 0, 100, 100, 0, 100});
    // The largest count that fits in 29 bits; with id 7 the integer is 0xFFFFFFFF. Decoding must
    // not reserve or loop in a way that follows this count, since no further data stands behind
    // it.
    closedMost.ints.push_back(Command(7, (1u << 29) - 1));
    closedMost.Move({20, 20}).Line({20, 80, 80, 80, 80, 20}).Close();
    const struct Case {
        const char* name;
        Tile::GeomType type;
        Walk walk;
        // Expected point count of each part in order, with the hole flags beside it. For "closed
        // twice" a single part of 5 is left: the second close ends the outer polygon's group, so
        // the hole that follows has no outer ring to belong to.
        std::vector<std::size_t> sizes;
        std::vector<int> holes;
    } cases[] = {
        {"hole first",
         Tile::POLYGON,
         Walk()
             .Move({20, 20})
             .Line({20, 80, 80, 80, 80, 20})
             .Close()
             .Move({0, 0})
             .Line({100, 0, 100, 100, 0, 100})
             .Close(),
         {5, 5},
         {0, 1}},
        {"closed twice", Tile::POLYGON, closedTwice, {5}, {0}},
        {"closed 2^29-1 times", Tile::POLYGON, closedMost, {5}, {0}},
        {"line after a close", Tile::LINESTRING, Walk().Move({0, 0}).Line({10, 0}).Close().Line({20, 0}), {4}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tile tile;
        AddFeature(AddLayer(tile, "roads"), c.type, c.walk);
        // A new reader for each case keeps the shapes of one case out of the next.
        auto reader = MakeReader();
        const std::vector<ShapeObject> objects = reader->AddData(Bytes(tile.SerializeAsString()), 0, 0, 12);
        ASSERT_EQ(objects.size(), 1u);
        std::vector<int> holes;
        const auto parts = Parts(objects[0], &holes);
        std::vector<std::size_t> sizes;
        for (const auto& part : parts)
            sizes.push_back(part.size());
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(holes, c.holes);
        // Of the cases, the one with the hole first has two parts. The outer ring's first edge
        // runs 100 units along x and the hole's 60 units along y. In the wrong order both
        // differences would be 0 and the comparison would fail.
        if (c.holes.size() == 2) {
            // The outer ring (0 to 100) comes first, the hole (20 to 80) after it.
            EXPECT_GT(std::abs(parts[0][1].x - parts[0][0].x), std::abs(parts[1][1].y - parts[1][0].y));
        }
    }
}

// Compares a tile's middle and its lower left corner with positions worked out independently by
// Mercator, to within a millimetre.
TEST(VectorTileReader, PositionsAreLinearInMercatorMetres) {
    Tile tile;
    AddFeature(AddLayer(tile, "roads"), Tile::POINT, Walk().Move({2048, 2048, 0, 4096}));
    auto reader = MakeReader({"roads"}, 10);
    // The column is 553 and the row 364. The two arguments stand in that order, before the level.
    std::vector<ShapeObject> objects = reader->AddData(Bytes(tile.SerializeAsString()), 553, 364, 10);
    ASSERT_EQ(objects.size(), 1u);
    auto points = Parts(objects[0])[0];
    const auto middle = Mercator(10, 553, 364, 2048, 2048);
    EXPECT_NEAR(points[0].x, middle.x, 1e-3);
    EXPECT_NEAR(points[0].y, middle.y, 1e-3);
    EXPECT_EQ(points[0].z, 0.0);
    // A y of 4096 is the tile's lower edge, the same line as the upper edge of row 365, so
    // positions on the border are kept and not cut.
    const auto corner = Mercator(10, 553, 364, 0, 4096);
    EXPECT_NEAR(points[1].x, corner.x, 1e-3);
    EXPECT_NEAR(points[1].y, corner.y, 1e-3);
}

// Damage inside a well-formed message is skipped piece by piece and does not fail the tile, unlike
// bytes that cannot be parsed.
TEST(VectorTileReader, CutCommandsBadTagsAndEmptyExtentsAreSkipped) {
    Tile tile;
    Tile::Layer* layer = AddLayer(tile, "roads");
    layer->add_keys("name");
    layer->add_values()->set_string_value("A");
    Tile::Feature* cut = layer->add_features();
    cut->set_type(Tile::LINESTRING);
    // The LineTo announces three positions, six integers, but two follow. The command must be
    // dropped whole: if its one pair were kept, the line would have two positions and count as a
    // second object below.
    for (std::uint32_t v : {Command(1, 1), Zig(1), Zig(1), Command(2, 3), Zig(2), Zig(2)})
        cut->add_geometry(v); // LineTo of three positions holding one
    Tile::Feature* tags = AddFeature(layer, Tile::POINT, Walk().Move({1, 1}));
    // One key and one value exist, so the pairs read as: (0, 0) valid, (5, 0) with no such key,
    // (0, 9) with no such value, and a last key without a value.
    for (std::uint32_t v : {0u, 0u, 5u, 0u, 0u, 9u, 0u})
        tags->add_tags(v);
    // Positions are divided by the extent, so a layer with extent 0 has no place for its features.
    AddFeature(AddLayer(tile, "roads", 0), Tile::POINT, Walk().Move({1, 1}));
    auto reader = MakeReader();
    std::vector<ShapeObject> objects = reader->AddData(Bytes(tile.SerializeAsString()), 0, 0, 12);
    ASSERT_EQ(objects.size(), 1u); // the cut line has one position; the extent-0 layer is skipped
    EXPECT_EQ(objects[0].GetShapeLayer(), reader->GetPointLayer(0).GetRaw());
}

// Shows how the reader's own attributes meet tags of the same name: a Level tag replaces the
// level, whereas source-layer-id keeps the computed value.
TEST(VectorTileReader, AttributesAndDisplayNames) {
    Tile tile;
    Tile::Layer* layer = AddLayer(tile, "places");
    // Tags refer to keys and values by index, so the order of this list matters: Level is 0,
    // source-layer-id 1, Display 2, _name_en 3, x_name_sl 4 and other 5.
    for (const char* key : {"Level", "source-layer-id", "Display", "_name_en", "x_name_sl", "other"})
        layer->add_keys(key);
    layer->add_values()->set_int_value(99);             // 0
    layer->add_values()->set_string_value("");          // 1
    layer->add_values()->set_string_value("Ljubljana"); // 2
    layer->add_values()->set_double_value(2.5);         // 3
    Tile::Feature* a = AddFeature(layer, Tile::POINT, Walk().Move({1, 1}));
    // Read in pairs: Level = 99, source-layer-id = 99, Display = Ljubljana, _name_en = empty text
    // and x_name_sl = Ljubljana. The empty _name_en must not end up as the display name.
    for (std::uint32_t v : {0u, 0u, 1u, 0u, 2u, 2u, 3u, 1u, 4u, 2u})
        a->add_tags(v);
    Tile::Feature* b = AddFeature(layer, Tile::POINT, Walk().Move({2, 2}));
    // _name_en = 2.5, a number used as a name. It comes out as text with six decimals, "2.500000".
    for (std::uint32_t v : {3u, 3u})
        b->add_tags(v);
    Tile::Feature* c = AddFeature(layer, Tile::POINT, Walk().Move({3, 3}));
    // The one tag, other = Ljubljana, is not a name key, so this feature's Display reads as empty
    // text.
    for (std::uint32_t v : {5u, 2u})
        c->add_tags(v);
    auto reader = MakeReader({"places"}, 12, true);
    std::vector<ShapeObject> objects = reader->AddData(Bytes(tile.SerializeAsString()), 7, 9, 12);
    ASSERT_EQ(objects.size(), 3u);
    std::map<std::string, const ShapeObject*> byX;
    for (const ShapeObject& object : objects) {
        EXPECT_EQ(Text(object, "source-layer"), "places");
        EXPECT_EQ(Text(object, "X"), "7");
        EXPECT_EQ(Text(object, "Y"), "9");
        // One rule (id 0) and rule count 1: id + z * count.
        EXPECT_EQ(Text(object, "source-layer-id"), "12");
    }
    // Finds the first feature by its Level of 99. The other two carry no Level tag and cannot
    // match.
    const ShapeObject* first = nullptr;
    for (const ShapeObject& object : objects)
        if (Text(object, "Level") == "99")
            first = &object;
    ASSERT_NE(first, nullptr) << "a Level tag replaces the level";
    EXPECT_EQ(Text(*first, "Display"), "Ljubljana");
    std::vector<std::string> displays;
    for (const ShapeObject& object : objects)
        displays.push_back(Text(object, "Display"));
    // Sorting leaves the returned order out of this check. The empty text comes first, then
    // digits, then letters.
    std::sort(displays.begin(), displays.end());
    EXPECT_EQ(displays, (std::vector<std::string>{"", "2.500000", "Ljubljana"}));
}

// Pins the variant type as well as the text of every value kind. The type matters because, for
// instance, true becomes the 32-bit integer 1 and a value with no field set the 32-bit integer 0.
TEST(VectorTileReader, ValueKindsAndDisplayChoice) {
    struct Case {
        // Fills a new Tile::Value; kind and text are what the converted variant must then report.
        // The largest unsigned value is among the cases because it would read as -1 if it passed
        // through a signed type.
        std::function<void(Tile::Value&)> set;
        Data::Structures::ValueType kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {[](Tile::Value& v) { v.set_string_value("abc"); }, Data::Structures::ValueType::String, "abc"},
        {[](Tile::Value& v) { v.set_int_value(-5); }, Data::Structures::ValueType::Int64, "-5"},
        {[](Tile::Value& v) { v.set_double_value(1.5); }, Data::Structures::ValueType::Double, "1.500000"},
        {[](Tile::Value& v) { v.set_float_value(0.25f); }, Data::Structures::ValueType::Float, "0.250000"},
        {[](Tile::Value& v) { v.set_bool_value(true); }, Data::Structures::ValueType::Int32, "1"},
        {[](Tile::Value& v) { v.set_sint_value(-7); }, Data::Structures::ValueType::Int64, "-7"},
        {[](Tile::Value& v) { v.set_uint_value(18446744073709551615ull); }, Data::Structures::ValueType::UInt64,
         "18446744073709551615"},
        {[](Tile::Value&) {}, Data::Structures::ValueType::Int32, "0"},
        // The first field present in the table's order wins.
        {[](Tile::Value& v) {
             v.set_uint_value(3);
             v.set_int_value(4);
         },
         Data::Structures::ValueType::Int64, "4"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Tile::Value value;
        cases[i].set(value);
        const Data::Variant variant = VectorTileLayerImpl::TileValueToVariant(value);
        EXPECT_EQ(variant.GetType(), cases[i].kind) << i;
        EXPECT_EQ(variant.ToString(), cases[i].text) << i;
    }
    TagMap tags;
    tags.Set("a_name_sl", Data::Variant::FromString("first"));
    tags.Set("b_name_en", Data::Variant::FromString("second"));
    // Setting a key again replaces its value but keeps its place, so a_name_sl is still the first
    // entry and is chosen before b_name_en.
    tags.Set("a_name_sl", Data::Variant::FromString("again"));
    EXPECT_EQ(VectorTileLayerImpl::SelectDisplayName(tags), "again");
    // The exact key _name_en wins over the longer keys although it was added last. Its number is
    // turned into text.
    tags.Set("_name_en", Data::Variant(static_cast<std::int64_t>(42)));
    EXPECT_EQ(VectorTileLayerImpl::SelectDisplayName(tags), "42");
    EXPECT_EQ(VectorTileLayerImpl::SelectDisplayName(TagMap()), "");
}

// Few tags are searched in turn, many through an index: both keep first-seen order and the
// last value, also across the change from one to the other.
TEST(VectorTileReader, TagMapsKeepFirstSeenOrderAtAnySize) {
    // The sizes surround the number of entries at which the lookup changes, with one tiny and one
    // large map besides.
    for (int count : {1, 5, 16, 17, 18, 60}) {
        TagMap tags;
        std::vector<std::string> order;
        for (int round = 0; round < 3; ++round)
            for (int k = count - 1; k >= 0; --k) {
                // 7 shares no factor with any of the counts, so each round meets every key exactly
                // once, in a mixed order. With 5 keys the order is k3, k1, k4, k2, k0.
                const std::string key = "k" + std::to_string((k * 7) % count);
                if (round == 0)
                    order.push_back(key);
                // The value tells the round and the step. The last round is 2, and entry i was set
                // at k = count - 1 - i, so with 5 keys the first entry must end as 2004.
                tags.Set(key, Data::Variant(static_cast<std::int64_t>(round * 1000 + k)));
            }
        ASSERT_EQ(tags.Entries().size(), static_cast<std::size_t>(count)) << count;
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(tags.Entries()[i].first, order[i]) << count;
            const Data::Variant* found = tags.Find(order[i]);
            ASSERT_NE(found, nullptr) << order[i];
            // Find must point into the entries themselves, not at a copy. The pointer is used
            // before the next Set, which may move the entries.
            EXPECT_EQ(found, &tags.Entries()[i].second) << order[i];
            EXPECT_EQ(found->ToString(), std::to_string(2000 + count - 1 - static_cast<int>(i))) << count;
        }
        EXPECT_EQ(tags.Find("missing"), nullptr) << count;
    }
}

// Covers the choice of a rule by source layer and filter, and the widths and colours that a style
// takes from its stops at a given level.
TEST(VectorTileReader, RulesFiltersAndLevelStops) {
    VectorTileStyle style;
    ZR::Structures::_STYLE base({1, 0, 0, 1}, 1, 1);
    style.AddRule("roads",
                  Core::MakeObject<ZR::Data::impl::FilterImpl>("kind", ZR::Data::impl::FilterImpl::ParseOperator("="),
                                                               Data::Variant::FromString("motorway")),
                  base, {{9, 9.0f}});
    style.AddRule("water", nullptr, base, {{9, -1.0f}});
    style.AddRule("roads", nullptr, base, {{14, 2.0f}, {10, 10.0f}}, {{14, {0, 1, 0, 1}}, {10, {0, 0, 1, 1}}});
    EXPECT_EQ(style.ruleCount, 3);
    // The base index belongs to the source layer and is set by its first rule. The later roads
    // rule does not move it from 0, even though water was added in between.
    EXPECT_EQ(style.baseIndexBySourceLayer.at("roads"), 0);
    EXPECT_EQ(style.baseIndexBySourceLayer.at("water"), 1);

    TagMap motorway;
    motorway.Set("kind", Data::Variant::FromString("motorway"));
    TagMap path;
    path.Set("kind", Data::Variant::FromString("path"));
    // Rules of a source layer are tried in order. The motorway also satisfies the second,
    // unfiltered rule, but the first match wins.
    EXPECT_EQ(style.Match("roads", motorway)->ruleId, 0);
    // The id counts on from the base index of roads: 0 + 1. The water rule added in between does
    // not push it to 2.
    EXPECT_EQ(style.Match("roads", path)->ruleId, 1);
    EXPECT_FALSE(style.Match("rail", path).has_value());

    // A stop applies from its level upwards until a higher one takes over. At level 12 the stops
    // at 9 and 10 are in force and the one at 14 is not, whatever order they were given in.
    style.ApplyLevelStops(12);
    const auto outline = ZR::Structures::_STYLE::Outline;
    // The stop asks for 9 and the result is 6, the upper limit for widths. The -1 of the water
    // rule ends at the lower limit, 0.
    EXPECT_EQ(style.rulesBySourceLayer["roads"][0].style.Symbols[outline].Size, 6.0f);
    EXPECT_EQ(style.rulesBySourceLayer["water"][0].style.Symbols[outline].Size, 0.0f);
    EXPECT_EQ(style.rulesBySourceLayer["roads"][1].style.Symbols[outline].Size, 6.0f); // 10 clamped
    EXPECT_EQ(style.rulesBySourceLayer["roads"][1].style.Symbols[outline].Color.b, 1.0f);
    // Width 4 lies under the upper limit, so the next check can tell which stop was used.
    style.rulesBySourceLayer["roads"][1].widthStops = {{14, 2.0f}, {10, 4.0f}};
    // Level 8 is below every stop, and the lowest one, at 10, is used: width 4. Level 15 is above
    // all of them and takes the stop at 14: width 2.
    style.ApplyLevelStops(8);
    EXPECT_EQ(style.rulesBySourceLayer["roads"][1].style.Symbols[outline].Size, 4.0f);
    style.ApplyLevelStops(15);
    EXPECT_EQ(style.rulesBySourceLayer["roads"][1].style.Symbols[outline].Size, 2.0f);
}

TEST(VectorTileReader, EmptyRuleSetKeepsOnlyNothingAndLayersAreOrdered) {
    Tile tile;
    AddFeature(AddLayer(tile, "roads"), Tile::POINT, Walk().Move({1, 1}));
    auto reader = Core::Ptr<VectorTileLayerImpl>::Adopt(new VectorTileLayerImpl());
    reader->level = 12;
    // A tile layer without a rule gives no shapes, so a reader without rules gives none at all.
    EXPECT_TRUE(reader->AddData(Bytes(tile.SerializeAsString()), 0, 0, 12).empty());
    auto current = reader->GetCurrentLayers();
    // The current layers are the one for unknowns and the three kinds of slot 0.
    ASSERT_EQ(current.size(), 4u);
    EXPECT_EQ(current[0]->GetName(), std::string("Unknowns"));
    EXPECT_EQ(current[3]->GetName(), std::string("Polygons (0)"));
    reader->visible = false;
    EXPECT_TRUE(reader->GetCurrentLayers().empty());
    // Rotating by one moves slot 0 to slot 1 and the last slot to the front. Names move with their
    // layers, so the number in a name no longer equals the slot. The list is built anew afterwards
    // and shows three layers per slot: index 0 is slot 0 and index 3 is slot 1.
    reader->RotateSlots(1);
    reader->RebuildLayerList();
    EXPECT_EQ(reader->GetLayerList()[0]->GetName(), std::string("Points (2)"));
    EXPECT_EQ(reader->GetLayerList()[3]->GetName(), std::string("Points (0)"));
}

// A layer's shapes stand by rule after every tile, a later tile's lower rule before an
// earlier tile's higher one, equal rules in arrival order; the objects come back in the
// tile's own order.
TEST(VectorTileReader, ShapesStandByRuleAcrossTiles) {
    auto reader = MakeReader({"roads", "rail"});
    // Every feature gets a tile layer of its own, even when the name repeats, so the order of the
    // tile layers is the order of the list.
    auto tileOf = [](std::vector<std::pair<std::string, std::int32_t>> features) {
        Tile tile;
        for (const auto& [name, x] : features)
            AddFeature(AddLayer(tile, name), Tile::POINT, Walk().Move({x, 100}));
        return Bytes(tile.SerializeAsString());
    };
    auto firstX = [](const ShapeObject& object) {
        auto* shape = dynamic_cast<ZR::Spatial::Shape::impl::ShapeObjectImpl*>(object.GetInterface().GetRaw());
        return shape->Parts.at(0).Points.at(0).x;
    };
    // roads has rule 0 and rail rule 1. After both tiles the layer must hold the features with x =
    // 30, 50, 10, 20, 40: first the two roads, then the rails by arrival.
    const auto first = reader->AddData(tileOf({{"rail", 10}, {"rail", 20}}), 0, 0, 12);
    const auto second = reader->AddData(tileOf({{"roads", 30}, {"rail", 40}, {"roads", 50}}), 0, 0, 12);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 3u);
    // Rising x values show that the returned list keeps 30, 40, 50, although the layer puts 40
    // last.
    EXPECT_LT(firstX(second[0]), firstX(second[1]));
    EXPECT_LT(firstX(second[1]), firstX(second[2]));
    const auto& points = reader->GetPointLayer(0);
    ASSERT_EQ(points->GetShapeObjectCount(), 5);
    std::vector<double> order;
    for (std::uint64_t i = 0; i < 5; ++i)
        order.push_back(points->GetShapeObjectAt(i)->Parts.at(0).Points.at(0).x);
    auto xOf = [&](const ShapeObject& object) { return firstX(object); };
    // Exact comparison of doubles works here because both sides read the same stored points.
    EXPECT_EQ(order,
              (std::vector<double>{xOf(second[0]), xOf(second[2]), xOf(first[0]), xOf(first[1]), xOf(second[1])}));
}

// Handing the returned objects back to RemoveObjects must leave the point layer empty.
TEST(VectorTileReader, ObjectsAreRemovedAndUnknownsAreReturned) {
    Tile tile;
    Tile::Layer* layer = AddLayer(tile, "roads");
    AddFeature(layer, Tile::POINT, Walk().Move({1, 1}));
    AddFeature(layer, Tile::UNKNOWN, Walk().Move({1, 1}));
    auto reader = MakeReader();
    std::vector<ShapeObject> objects;
    ASSERT_NO_THROW(objects = reader->AddData(Bytes(tile.SerializeAsString()), 0, 0, 12));
    ASSERT_EQ(objects.size(), 1u); // an unknown feature has no parts
    reader->RemoveObjects(objects);
    EXPECT_EQ(reader->GetPointLayer(0)->GetShapeObjectCount(), 0);
}

// A large tile of many layers (parsed layer by layer) reads as the same tile read in one
// parse (a field after the layers keeps it whole): shapes, order, points and values; a broken
// layer or a cut length among many fails the whole tile.
TEST(VectorTileReader, LargeTilesOfManyLayersReadAsOneParse) {
    Tile tile;
    // A constant seed gives the same tile on every run.
    std::mt19937 random(7);
    for (int l = 0; l < 40; ++l) {
        Tile::Layer* layer = AddLayer(tile, l % 3 == 0 ? "rail" : "roads");
        layer->add_keys("Level");
        layer->add_values()->set_int_value(l);
        for (int f = 0; f < 120; ++f) {
            Walk walk;
            std::vector<std::int32_t> xy;
            // Twelve positions: the first goes to the MoveTo and the other eleven to the LineTo.
            // Point features get the same commands and still have to give one object each, as the
            // total of 4800 below demands.
            for (int p = 0; p < 24; ++p)
                xy.push_back(static_cast<std::int32_t>(random() % 4096));
            walk.Move({xy[0], xy[1]}).Line(std::vector<std::int32_t>(xy.begin() + 2, xy.end()));
            Tile::Feature* feature = AddFeature(layer, f % 5 == 0 ? Tile::POINT : Tile::LINESTRING, walk);
            if (f % 7 == 0) {
                feature->add_tags(0);
                feature->add_tags(0);
            }
        }
    }
    const std::string plain = tile.SerializeAsString();
    // The tile must be large enough to be read layer by layer; a smaller one could take the same
    // path as its counterpart and the comparison would show nothing.
    ASSERT_GT(plain.size(), 200u << 10);
    // Field 20 (a varint) after the layers: no longer a tile of layers alone.
    const std::string whole = plain + std::string("\xA0\x01\x05", 3);
    // Turns each object into one line of text so that whole lists compare at once. The stream
    // prints coordinates with six significant digits; the exact points of the line layers are
    // compared separately below.
    auto describe = [](const std::vector<ShapeObject>& objects) {
        std::vector<std::string> lines;
        for (const ShapeObject& object : objects) {
            std::ostringstream line;
            line << Text(object, "source-layer") << ' ' << Text(object, "Level") << ' '
                 << Text(object, "source-layer-id");
            for (const auto& part : Parts(object))
                for (const auto& point : part)
                    line << ' ' << point.x << ',' << point.y;
            lines.push_back(line.str());
        }
        return lines;
    };
    auto split = MakeReader({"roads", "rail"});
    auto one = MakeReader({"roads", "rail"});
    const auto a = split->AddData(Bytes(plain), 3, 5, 12);
    const auto b = one->AddData(Bytes(whole), 3, 5, 12);
    ASSERT_EQ(a.size(), 40u * 120u);
    EXPECT_EQ(describe(a), describe(b));
    for (std::size_t slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(split->GetPointLayer(slot)->GetShapeObjectCount(), one->GetPointLayer(slot)->GetShapeObjectCount());
        EXPECT_EQ(split->GetLineLayer(slot)->GetShapeObjectCount(), one->GetLineLayer(slot)->GetShapeObjectCount());
    }
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(split->GetLineLayer(0)->GetShapeObjectCount()); ++i)
        EXPECT_EQ(split->GetLineLayer(0)->GetShapeObjectAt(i)->Parts.at(0).Points,
                  one->GetLineLayer(0)->GetShapeObjectAt(i)->Parts.at(0).Points);

    // A layer without its name among the others, and a last layer cut short.
    Tile nameless;
    // The name is a required field, so the layer has to be written with the partial serialization,
    // which does not insist on it. Parsing does.
    nameless.add_layers()->set_version(2);
    const std::string broken = plain + nameless.SerializePartialAsString();
    // 0x1A is field 3 with a length, a tile layer. It announces 127 bytes, but one follows.
    const std::string cut = plain + std::string("\x1A\x7F\x08", 3);
    ZrTesting::LogCapture log;
    for (const std::string& bad : {broken, cut}) {
        auto reader = MakeReader({"roads", "rail"});
        try {
            reader->AddData(Bytes(bad), 3, 5, 12);
            ADD_FAILURE() << "a broken large tile was read";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "failed to parse protobuf");
        }
        // The 40 good layers before the broken one must leave nothing behind either.
        EXPECT_EQ(reader->GetLineLayer(0)->GetShapeObjectCount(), 0);
        EXPECT_THROW(reader->AddData(Deflate(bad), 3, 5, 12), std::runtime_error);
    }
}

// A filter of a kind of its own (derived): it notes the threads it runs on and may fail.
class NotingFilter final : public ZR::Data::impl::FilterImpl {
public:
    // Accepts features whose kind differs from "reed". A text given here becomes the message of
    // the exception that every evaluation then throws.
    explicit NotingFilter(std::string failure = {})
        : FilterImpl("kind", ParseOperator("<>"), Data::Variant::FromString("reed")), m_failure(std::move(failure)) {}

    // The lock covers the notes and is released before the evaluation, so callers on several
    // threads would not wait for each other's filtering. The call is counted before a failure is
    // thrown, so failed evaluations count too.
    bool EvaluateNode(Data::Interfaces::IVariantDictionary* row) override {
        {
            std::lock_guard lock(m_mutex);
            m_threads.insert(std::this_thread::get_id());
            ++m_calls;
        }
        if (!m_failure.empty())
            throw std::runtime_error(m_failure);
        return FilterImpl::EvaluateNode(row);
    }
    // Returns a copy made under the lock, so the caller can look through it while the filter goes
    // on being used.
    std::set<std::thread::id> Threads() {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }
    int Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::string m_failure;
    // Guards m_threads and m_calls. m_failure needs no lock because it is set in the constructor
    // and afterwards just read.
    std::mutex m_mutex;
    std::set<std::thread::id> m_threads;
    int m_calls = 0;
};

Core::Ptr<ZR::Data::impl::FilterImpl> KindFilter(const char* op, const char* kind) {
    return Core::MakeObject<ZR::Data::impl::FilterImpl>("kind", ZR::Data::impl::FilterImpl::ParseOperator(op),
                                                        Data::Variant::FromString(kind));
}

// A large tile of many layers of every kind: points, lines, polygons with holes and unknowns,
// with kind, Level and name tags of several value types, in five tile layers of 60 each.
std::string MixedLargeTile() {
    Tile tile;
    std::mt19937 random(11);
    const char* names[] = {"roads", "rail", "places", "water", "unstyled"};
    // The 60 tile layers go through the five names in turn, so each name comes up 12 times, with
    // 60 features in each tile layer. Layer l has the name at l % 5, which the failure cases later
    // use to tell which filter fails first.
    for (int l = 0; l < 60; ++l) {
        Tile::Layer* layer = AddLayer(tile, names[l % 5]);
        for (const char* key : {"kind", "Level", "_name_en", "x_name_sl", "width"})
            layer->add_keys(key);
        layer->add_values()->set_string_value("motorway");                    // 0
        layer->add_values()->set_string_value("path");                        // 1
        layer->add_values()->set_int_value(l);                                // 2
        layer->add_values()->set_string_value("Name " + std::to_string(l));   // 3
        layer->add_values()->set_double_value(l * 0.5);                       // 4
        layer->add_values()->set_string_value("reed");                        // 5
        layer->add_values()->set_string_value("Sl " + std::to_string(l % 7)); // 6
        for (int f = 0; f < 60; ++f) {
            // Positions stay below 3800, and the largest offset of 150 keeps them inside the 4096
            // grid to the right and below. The line's y - 5 may fall just above the tile.
            const auto at = [&] { return static_cast<std::int32_t>(random() % 3800); };
            const std::int32_t x = at(), y = at();
            Walk walk;
            Tile::GeomType type = Tile::UNKNOWN;
            // Draws the geometry kind. The default case keeps the type unknown, so such features
            // are among the input as well.
            switch (random() % 4) {
            case 0:
                type = Tile::POINT;
                walk.Move({x, y, x + 7, y + 3});
                break;
            case 1:
                type = Tile::LINESTRING;
                walk.Move({x, y}).Line({x + 40, y + 9, x + 80, y - 5}).Move({x + 100, y}).Line({x + 150, y + 50});
                break;
            case 2:
                type = Tile::POLYGON;
                walk.Move({x, y}).Line({x + 90, y, x + 90, y + 90, x, y + 90}).Close();
                // Winds the other way from the ring before it, which makes it that ring's hole.
                walk.Move({x + 20, y + 20}).Line({x + 20, y + 60, x + 60, y + 60, x + 60, y + 20}).Close();
                break;
            default: walk.Move({x, y}); break;
            }
            Tile::Feature* feature = AddFeature(layer, type, walk);
            // Index into the values above: motorway, path and reed in turn, so every filter meets
            // features it takes and features it refuses.
            const std::uint32_t kind = f % 3 == 0 ? 0u : f % 3 == 1 ? 1u : 5u;
            for (std::uint32_t tag : {0u, kind})
                feature->add_tags(tag);
            // The tag pairs are {key, value} indexes. {1, 2} sets Level to l, {2, 3} _name_en to
            // "Name l", {3, 6} x_name_sl to "Sl" with l % 7, and {4, 4} width to l / 2. The
            // different divisors mix the combinations.
            if (f % 4 == 0)
                for (std::uint32_t tag : {1u, 2u})
                    feature->add_tags(tag);
            if (f % 5 < 2)
                for (std::uint32_t tag : {2u, 3u})
                    feature->add_tags(tag);
            if (f % 7 == 0)
                for (std::uint32_t tag : {3u, 6u})
                    feature->add_tags(tag);
            if (f % 2 == 0)
                for (std::uint32_t tag : {4u, 4u})
                    feature->add_tags(tag);
        }
    }
    return tile.SerializeAsString();
}

// Rules of every kind over the mixed tile: a filter before an accept-all rule, labels, a plain
// filter with an alternative, a derived filter and a tile layer without rules. A failure
// names the tile layer whose filter fails ("plain" for a plain filter's own error).
Core::Ptr<VectorTileLayerImpl> MixedReader(const Core::Ptr<NotingFilter>& water, const std::string& failingPlain = {}) {
    auto reader = Core::Ptr<VectorTileLayerImpl>::Adopt(new VectorTileLayerImpl());
    reader->level = 12;
    ZR::Structures::_STYLE plain({0.2f, 0.4f, 0.6f, 1.0f}, 2.0f, 3.0f);
    ZR::Structures::_STYLE labelled({0.9f, 0.1f, 0.1f, 1.0f}, 1.0f, 1.5f);
    labelled.Symbols[ZR::Structures::_STYLE::Text].Show = true;
    // An operator code of the spatial range fails the plain filter's evaluation.
    const auto failing = Core::MakeObject<ZR::Data::impl::FilterImpl>("kind", 4096, Data::Variant::FromString("x"));
    // Puts the failing filter in place of the regular one for the tile layer named by
    // failingPlain. With an empty name every filter stays as it is.
    const auto filterOf = [&](const std::string& name, Core::Ptr<ZR::Data::impl::FilterImpl> filter) {
        return name == failingPlain ? failing : filter;
    };
    reader->Style().AddRule("roads", filterOf("roads", KindFilter("=", "motorway")), plain);
    // Takes the roads features that the motorway rule before it refuses; the other way round, that
    // rule would not be reached.
    reader->Style().AddRule("roads", nullptr, labelled);
    reader->Style().AddRule("rail", filterOf("rail", nullptr), labelled);
    // Accepts path or reed. Motorway features of places match no rule and give no shape.
    Core::Ptr<ZR::Data::impl::FilterImpl> places = KindFilter("=", "path");
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return places->AddOrFilter(KindFilter("=", "reed").GetRaw(), error); });
    reader->Style().AddRule("places", filterOf("places", places), labelled);
    // The filter is shared with the caller, who reads its notes after the tile has been added.
    reader->Style().AddRule("water", water, plain);
    return reader;
}

// A shape as its target layer, style, parts with their hole flags and every column's value.
std::string DescribeShape(const ShapeObjectImpl& shape) {
    std::ostringstream line;
    line << shape.Layer->GetName();
    const ZR::Structures::_STYLE& style = ZR::Spatial::Shape::StyleRecordOf(shape.Style);
    line << " style " << style.Symbols[ZR::Structures::_STYLE::Outline].Size << ' '
         << style.Symbols[ZR::Structures::_STYLE::Outline].Color.r << ' '
         << style.Symbols[ZR::Structures::_STYLE::Text].Show;
    // A slot without a header is written with a question mark instead of a name.
    for (const auto& slot : shape.Values)
        line << " | " << (slot.Header ? slot.Header->GetName() : "?") << '=' << slot.Value.ToString() << ':'
             << static_cast<int>(slot.Value.GetType());
    for (const auto& part : shape.Parts) {
        line << " [" << static_cast<int>(part.Hole);
        for (const auto& point : part.Points)
            line << ' ' << point.x << ',' << point.y;
        line << ']';
    }
    return line.str();
}

// The large mixed tile decoded layer by layer side by side gives what its one parse, decoded
// in turn, gives: the same objects in the same order with the same parts, styles, ids and
// values, and the same order in every target layer. A derived filter runs on the calling
// thread only. A failing filter fails the tile with the first failing tile layer's error, as
// in turn, and leaves nothing in.
TEST(VectorTileReader, LargeMixedTilesDecodeSideBySideAsInTurn) {
    const std::string plain = MixedLargeTile();
    ASSERT_GT(plain.size(), 64u << 10);
    // Field 20 (a varint) after the layers: one parse, and every layer decoded in turn.
    const std::string whole = plain + std::string("\xA0\x01\x05", 3);
    const auto describeAll = [](const std::vector<ShapeObject>& objects) {
        std::vector<std::string> lines;
        for (const ShapeObject& object : objects)
            lines.push_back(DescribeShape(*dynamic_cast<ShapeObjectImpl*>(object.GetInterface().GetRaw())));
        return lines;
    };
    // Lists the shapes as they stand in the layers, the unknowns included, in contrast to the
    // returned objects, which come in the tile's order.
    const auto describeLayers = [](VectorTileLayerImpl& reader) {
        std::vector<std::string> lines;
        std::vector<VectorTileLayerImpl::LayerPtr> layers = reader.GetLayerList();
        layers.push_back(reader.GetUnknownsLayer());
        for (const auto& layer : layers)
            for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(layer->GetShapeObjectCount()); ++i)
                lines.push_back(DescribeShape(*layer->GetShapeObjectAt(i)));
        return lines;
    };
    // Each reader has its own water filter, so the calls and threads of the two ways can be told
    // apart.
    const auto sideWater = Core::MakeObject<NotingFilter>();
    const auto turnWater = Core::MakeObject<NotingFilter>();
    auto side = MixedReader(sideWater);
    auto turn = MixedReader(turnWater);
    std::vector<std::vector<std::string>> sideTiles, turnTiles;
    // A second tile at another position and level meets the shapes of the first.
    for (const auto& [x, z] : {std::pair{3, 12}, std::pair{4, 11}}) {
        sideTiles.push_back(describeAll(side->AddData(Bytes(plain), x, 5, z)));
        turnTiles.push_back(describeAll(turn->AddData(Deflate(whole), x, 5, z)));
    }
    ASSERT_GT(sideTiles[0].size(), 1000u);
    EXPECT_EQ(sideTiles, turnTiles);
    EXPECT_EQ(describeLayers(*side), describeLayers(*turn));
    // Every kind of shape and value is among them.
    const std::string all = [&] {
        std::string text;
        for (const std::string& line : sideTiles[0])
            text += line + "\n";
        return text;
    }();
    // "Level=47:" can come from a tag alone, since the tile's own level is 12. "Display=Sl 3:"
    // shows that the second name key is used where _name_en is missing.
    for (const char* seen : {"Points (0)", "Lines (0)", "Polygons (0)", "[1 ", "Display=Name 7:", "Display=Sl 3:",
                             "Level=12:", "Level=47:", "source-layer=water", "source-layer=places"})
        EXPECT_NE(all.find(seen), std::string::npos) << seen;
    EXPECT_EQ(all.find("source-layer=unstyled"), std::string::npos);
    EXPECT_GT(sideWater->Calls(), 0);
    EXPECT_EQ(sideWater->Calls(), turnWater->Calls());
    // The set holds just the calling thread, so no evaluation of the derived filter ran on a
    // helper thread.
    EXPECT_EQ(sideWater->Threads(), std::set<std::thread::id>{std::this_thread::get_id()});

    // The first failing tile layer's error in tile order, whichever filter fails first.
    struct Case {
        // plainFails names the tile layer whose ordinary filter fails, derivedFails is the text
        // thrown by the water filter, and message is the error that must come out. An empty text
        // means that this filter does not fail.
        std::string plainFails, derivedFails, message;
    };
    const std::vector<Case> cases = {
        {"places", "", "Spatial implementation was lost"}, // tile layer 2, decoded side by side
        {"places", "water failed", "Spatial implementation was lost"},
        {"", "water failed", "water failed"},             // tile layer 3, in turn
        {"roads", "", "Spatial implementation was lost"}, // tile layer 0
        {"rail", "water failed", "Spatial implementation was lost"},
    };
    ZrTesting::LogCapture log;
    for (const Case& c : cases) {
        // Both ways of decoding have to report the same error for the same rules.
        for (const std::string* bytes : {&plain, &whole}) {
            const auto water = Core::MakeObject<NotingFilter>(c.derivedFails);
            auto reader = MixedReader(water, c.plainFails);
            try {
                reader->AddData(Bytes(*bytes), 3, 5, 12);
                ADD_FAILURE() << c.plainFails << " / " << c.derivedFails;
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
            if (!c.plainFails.empty()) {
                // The plain failures sit in tile layers 0, 1 and 2, and water first comes at 3.
                // Decoding has to stop before it, so its filter is not called once.
                EXPECT_EQ(water->Calls(), 0) << "the derived filter's layers follow the failing one";
            }
            // Tile layers that were decoded before the failure must not have put their shapes in.
            EXPECT_TRUE(describeLayers(*reader).empty()) << c.plainFails << " / " << c.derivedFails;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// GDAL's MVT driver as the peer: tiles it writes read back with its own coordinates.

std::string WriteFile(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // another program opens the file.
    std::ofstream(path) << text;
    return path.string();
}

// Every coordinate pair of the WKT lines of ogrinfo -al, per feature in order.
std::vector<std::vector<Geometry::Point2<double>>> OgrCoordinates(const std::string& listing) {
    // One entry per geometry line, with all parts and rings of the feature joined into one list of
    // points, as the tests do with the reader's parts.
    std::vector<std::vector<Geometry::Point2<double>>> features;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        // The geometry words are matched in capitals, as WKT writes them. MULTIPOINT,
        // MULTILINESTRING and MULTIPOLYGON contain them and pass too.
        if (line.find("POINT") == std::string::npos && line.find("POLYGON") == std::string::npos &&
            line.find("LINESTRING") == std::string::npos)
            continue;
        for (char& c : line)
            if (c == '(' || c == ')' || c == ',')
                c = ' ';
        std::istringstream words(line);
        std::vector<double> numbers;
        std::string word;
        // Once brackets and commas are blanks, a word that starts with a digit or a minus is a
        // coordinate, and the geometry's name drops out.
        while (words >> word)
            if (!word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-'))
                numbers.push_back(std::stod(word));
        std::vector<Geometry::Point2<double>> points;
        // Takes the numbers two by two, so the listing has to be two-dimensional; a z value would
        // shift every pair after it.
        for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
            points.push_back({numbers[i], numbers[i + 1]});
        features.push_back(points);
    }
    return features;
}

TEST(VectorTilePeer, GdalTilesReadBackAsOgrinfoSeesThem) {
    ZrTesting::TempFolder folder;
    // The three shapes have 4, 10 and 2 positions, closing points and the hole's ring included. As
    // the counts differ, each object can be matched to its feature by count.
    const std::string geojson = WriteFile(folder.Path() / "shapes.geojson", R"({"type":"FeatureCollection","features":[
 {"type":"Feature","properties":{"name":"triangle"},"geometry":{"type":"Polygon","coordinates":[[[14.50,46.05],[14.52,46.05],[14.51,46.06],[14.50,46.05]]]}},
 {"type":"Feature","properties":{"name":"square"},"geometry":{"type":"Polygon","coordinates":[[[14.55,46.00],[14.60,46.00],[14.60,46.03],[14.55,46.03],[14.55,46.00]],[[14.56,46.01],[14.56,46.02],[14.58,46.02],[14.58,46.01],[14.56,46.01]]]}},
 {"type":"Feature","properties":{"name":"points"},"geometry":{"type":"MultiPoint","coordinates":[[14.45,46.04],[14.46,46.045]]}}]})");
    const std::string out = (folder.Path() / "tiles").string();
    ZrTesting::CommandResult made =
        ZrTesting::RunCommand({"ogr2ogr", "-f", "MVT", "-dsco", "MINZOOM=10", "-dsco", "MAXZOOM=10", "-dsco",
                               "COMPRESS=YES", "-dsco", "FORMAT=DIRECTORY", "-nln", "shapes", out, geojson},
                              true);
    ASSERT_EQ(made.status, 0) << made.output;
    // At level 10 column 553 spans roughly longitudes 14.41 to 14.77, which holds all three
    // shapes, so one tile is enough.
    const std::filesystem::path tilePath = std::filesystem::path(out) / "10" / "553" / "364.pbf";
    ASSERT_TRUE(std::filesystem::exists(tilePath));
    std::ifstream in(tilePath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // CLIP=NO makes ogrinfo list the geometry as stored, including what reaches over the tile's
    // edge, as the reader does.
    ZrTesting::CommandResult listed =
        ZrTesting::RunCommand({"ogrinfo", "-ro", "-al", "-oo", "CLIP=NO", tilePath.string()}, true);
    ASSERT_EQ(listed.status, 0) << listed.output;
    auto expected = OgrCoordinates(listed.output);

    auto reader = MakeReader({"shapes"}, 10);
    std::vector<ShapeObject> objects = reader->AddData(Bytes(bytes), 553, 364, 10);
    ASSERT_EQ(objects.size(), 3u);
    ASSERT_EQ(expected.size(), 3u) << listed.output;
    // Each object's points, all parts in order, matched to the ogrinfo feature of the same count.
    std::vector<std::vector<Geometry::Point2<double>>> ours;
    for (const ShapeObject& object : objects) {
        std::vector<Geometry::Point2<double>> points;
        for (const auto& part : Parts(object))
            for (const auto& p : part)
                points.push_back({p.x, p.y});
        ours.push_back(points);
    }
    for (const auto& want : expected) {
        bool found = false;
        for (const auto& have : ours) {
            if (have.size() != want.size())
                continue;
            bool same = true;
            // Goes through the positions in order, so the starting point and direction of a ring
            // have to agree as well, not just its outline.
            for (std::size_t i = 0; i < want.size() && same; ++i)
                same = std::abs(have[i].x - want[i].x) < 1e-3 && std::abs(have[i].y - want[i].y) < 1e-3;
            found = found || same;
        }
        EXPECT_TRUE(found) << "no object with the " << want.size() << " positions of ogrinfo\n" << listed.output;
    }
}

// A corridor of 1,000 lines and 1,000 polygons at levels 12-14: every tile GDAL writes
// reads back here with the coordinates ogrinfo gives for it, within 1 mm.
TEST(VectorTilePeer, CorridorTilesAtThreeLevelsMatchOgrinfo) {
    ZrTesting::TempFolder folder;
    std::mt19937 random(21);
    std::uniform_real_distribution<double> along(14.40, 14.60), across(-0.01, 0.01), step(-0.002, 0.002),
        size(0.0002, 0.003);
    std::string features;
    // One buffer serves every call of point below, which returns its own string before the next
    // call writes over it.
    char number[64];
    const auto point = [&](double lon, double lat) {
        // Seven decimals of a degree are about a centimetre. The rounding does no harm because
        // both readers start from the tiles made from this text, not from the numbers here.
        std::snprintf(number, sizeof number, "[%.7f,%.7f]", lon, lat);
        return std::string(number);
    };
    for (int i = 0; i < 2000; ++i) {
        // The corridor rises with the longitude: its middle runs from latitude 46.05 at 14.40 to
        // 46.09 at 14.60, with 0.01 degrees to either side.
        const double lon = along(random), lat = 46.05 + across(random) + (lon - 14.40) * 0.2;
        std::string coordinates;
        if (i % 2 == 0) {
            double x = lon, y = lat;
            // Lines have 2 to 10 vertices. Each vertex is a small random step from the one before
            // it.
            const int vertices = 2 + i % 9;
            for (int k = 0; k < vertices; ++k, x += step(random), y += step(random))
                coordinates += (k ? "," : "") + point(x, y);
            coordinates = "{\"type\":\"LineString\",\"coordinates\":[" + coordinates + "]}";
        } else {
            const double w = size(random), h = size(random);
            // A four-cornered ring, leaning to the left, whose first point is written again at the
            // end because GeoJSON requires closed rings.
            coordinates = "{\"type\":\"Polygon\",\"coordinates\":[[" + point(lon, lat) + "," + point(lon + w, lat) +
                          "," + point(lon + w * 0.8, lat + h) + "," + point(lon - w * 0.2, lat + h * 0.6) + "," +
                          point(lon, lat) + "]]}";
        }
        features += (i ? ",\n" : "") + std::string("{\"type\":\"Feature\",\"properties\":{\"n\":") + std::to_string(i) +
                    "},\"geometry\":" + coordinates + "}";
    }
    const std::string geojson = WriteFile(folder.Path() / "corridor.geojson",
                                          "{\"type\":\"FeatureCollection\",\"features\":[" + features + "]}");
    const std::string out = (folder.Path() / "tiles").string();
    const ZrTesting::CommandResult made =
        ZrTesting::RunCommand({"ogr2ogr", "-f", "MVT", "-dsco", "MINZOOM=12", "-dsco", "MAXZOOM=14", "-dsco",
                               "COMPRESS=YES", "-dsco", "FORMAT=DIRECTORY", "-nln", "corridor", out, geojson},
                              true);
    ASSERT_EQ(made.status, 0) << made.output;

    std::map<int, int> tilesPerLevel;
    std::size_t compared = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        // The output folder also holds files that are not tiles, such as the driver's metadata,
        // and those are passed over.
        if (entry.path().extension() != ".pbf")
            continue;
        // Level, column and row are read back from the path level/column/row.pbf, starting at its
        // end.
        const int y = std::stoi(entry.path().stem().string());
        const int x = std::stoi(entry.path().parent_path().filename().string());
        const int z = std::stoi(entry.path().parent_path().parent_path().filename().string());
        SCOPED_TRACE(entry.path().string());
        ++tilesPerLevel[z];
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const ZrTesting::CommandResult listed =
            ZrTesting::RunCommand({"ogrinfo", "-ro", "-al", "-oo", "CLIP=NO", entry.path().string()}, true);
        ASSERT_EQ(listed.status, 0) << listed.output;
        const auto expected = OgrCoordinates(listed.output);

        // A new reader whose level is the tile's own puts every tile in slot 0 and keeps the tiles
        // apart.
        auto reader = MakeReader({"corridor"}, z);
        const std::vector<ShapeObject> objects = reader->AddData(Bytes(bytes), x, y, z);
        ASSERT_EQ(objects.size(), expected.size());
        std::vector<std::vector<Geometry::Point2<double>>> ours;
        for (const ShapeObject& object : objects) {
            std::vector<Geometry::Point2<double>> points;
            for (const auto& part : Parts(object))
                for (const auto& p : part)
                    points.push_back({p.x, p.y});
            ours.push_back(std::move(points));
        }
        // Each ogrinfo feature is one of ours, each of ours used once.
        std::vector<bool> used(ours.size(), false);
        for (const auto& want : expected) {
            bool found = false;
            for (std::size_t o = 0; o < ours.size() && !found; ++o) {
                const auto& have = ours[o];
                if (used[o] || have.size() != want.size())
                    continue;
                bool same = true;
                for (std::size_t i = 0; i < want.size() && same; ++i)
                    same = std::abs(have[i].x - want[i].x) < 1e-3 && std::abs(have[i].y - want[i].y) < 1e-3;
                if (same)
                    used[o] = found = true;
            }
            EXPECT_TRUE(found) << "no object with the " << want.size() << " positions of an ogrinfo feature";
            ++compared;
        }
    }
    EXPECT_GE(tilesPerLevel[12], 1);
    // Each further level halves the tile size, so the same corridor must cover more tiles. This
    // also shows that all three levels were really written.
    EXPECT_GT(tilesPerLevel[13], tilesPerLevel[12]);
    EXPECT_GT(tilesPerLevel[14], tilesPerLevel[13]);
    // Every feature is in at least one tile of each level.
    EXPECT_GE(compared, 3u * 2000u);
}

} // namespace
