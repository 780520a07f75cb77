/*
 * Reads one granule's metadata in the constructor and answers later dataset queries by opening the
 * file again. The constructor goes from the root's attributes to the granule description, the
 * coordinate system and the footprint, whose numbers are folded into the m_min and m_max members.
 * Time and extent queries are answered from these stored members, while dataset queries go through
 * OpenFile or OpenRoot. Methods with an error parameter run their body in Core::CallBoundary, so
 * the helpers simply throw.
 */
#include "ProductImpl.h"

#include "NetCdfAccess.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/String.h>
#include <ZR/Data/H5/Exports.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterUtils.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace ZR::Spatial::Raster::Sentinel::Sentinel5::impl {

using namespace ZR::Spatial::Raster::NetCdf;

namespace {

// The last node on this path carries the "gml:posList" attribute that the constructor reads.
constexpr const char* FootprintPath =
    "METADATA/EOP_METADATA/om:featureOfInterest/eop:multiExtentOf/gml:surfaceMembers/gml:exterior";

// The pieces of a text between single spaces; a text without any gives itself.
std::vector<std::string> SplitAtSpaces(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        // Repeated spaces give no empty piece: in "46.1  13.2" the second search starts at 5 and
        // finds its space at 5, so nothing is pushed and the scan goes on at 6.
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // An empty or all-space text comes back as one piece. That odd count makes the constructor
    // refuse an empty position list instead of keeping the starting extent.
    if (pieces.empty())
        pieces.push_back(text);
    return pieces;
}

// The leading decimal number of a piece; a piece that does not begin with one fails.
double LeadingNumber(const std::string& piece) {
    const char* begin = piece.data();
    const char* end = begin + piece.size();
    // std::from_chars takes a minus sign but no plus sign, so a plus is stepped over first.
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0;
    // Parsing stops at the first character that does not fit, so "13.2abc" gives 13.2 while
    // "x13.2" fails. The text "nan" parses too, and the constructor filters it out.
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)
        throw std::runtime_error("Bounds coordinates not found");
    return value;
}

Core::Ptr<::Data::Interfaces::IObjectList> TextList(const std::vector<std::string>& texts) {
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    Data_CreateObjectList(list.GetAddressOf());
    for (const std::string& text : texts) {
        ::Data::String item(text);
        list->Add(item.GetInterface().GetRaw());
    }
    return list;
}

} // namespace

GranuleDescription ReadGranuleDescription(ZR::Interfaces::H5::INode& root) {
    const auto node = OpenNodeAt(root, "METADATA/GRANULE_DESCRIPTION");
    GranuleDescription granule;
    auto text = [&](const char* name) { return node->HasAttribute(name) ? AttributeText(*node, name) : std::string(); };
    // A date that is present but cannot be parsed throws, which stops the product from being made;
    // only an absent date is tolerated.
    if (node->HasAttribute("GranuleStart"))
        granule.GranuleStart = ::Data::DateTime::FromIso8601(AttributeText(*node, "GranuleStart"));
    if (node->HasAttribute("GranuleEnd"))
        granule.GranuleEnd = ::Data::DateTime::FromIso8601(AttributeText(*node, "GranuleEnd"));
    granule.InstrumentName = text("InstrumentName");
    granule.MissionName = text("MissionName");
    granule.MissionShortName = text("MissionShortName");
    granule.ProcessLevel = text("ProcessLevel");
    granule.ProcessingMode = text("ProcessingMode");
    granule.ProcessorVersion = text("ProcessorVersion");
    granule.ProductFormatVersion = text("ProductFormatVersion");
    granule.ProductShortName = text("ProductShortName");
    return granule;
}

// The file is needed only during construction; afterwards m_path is what the product opens it by.
ProductImpl::ProductImpl(ZR::Interfaces::H5::IFile& file) : m_path(file.GetPath()) {
    const auto root = RootOf(file);
    m_granule = ReadGranuleDescription(*root);
    // The summary is optional: if reading it fails it counts as absent, whereas a failure in the
    // other steps ends construction.
    try {
        if (root->HasAttribute("summary"))
            m_summary = AttributeText(*root, "summary");
    } catch (const std::exception&) {
        m_summary.clear();
    }
    m_crs = ZR::Spatial::Projection::CrsFromEpsg(4326);
    if (m_crs.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IEpsg>());

    const auto footprint = OpenNodeAt(*root, FootprintPath);
    // A missing attribute is treated as an empty list and so ends in the same error below.
    const std::string list = footprint->HasAttribute("gml:posList") ? AttributeText(*footprint, "gml:posList") : "";
    const std::vector<std::string> pieces = SplitAtSpaces(list);
    // Numbers come in pairs, so an odd count is refused; this also guarantees that pieces[i + 1]
    // exists in the loop.
    if (pieces.size() % 2 != 0)
        throw std::runtime_error("Bounds coordinates not found");
    for (std::size_t i = 0; i < pieces.size(); i += 2) {
        // The first number of a pair is x and the second y: "46.1 13.2 46.3 13.9" gives x from
        // 46.1 to 46.3 and y from 13.2 to 13.9.
        const double x = LeadingNumber(pieces[i]);
        const double y = LeadingNumber(pieces[i + 1]);
        // One not-a-number drops the whole pair. Without this, the 2 in "nan 2" would become the
        // smallest y.
        if (std::isnan(x) || std::isnan(y))
            continue;
        m_minX = std::min(m_minX, x);
        m_minY = std::min(m_minY, y);
        m_maxX = std::max(m_maxX, x);
        m_maxY = std::max(m_maxY, y);
    }
}

Core::Ptr<ZR::Interfaces::H5::IFile> ProductImpl::OpenFile() const { return OpenH5File(m_path); }

// The file pointer is a temporary released when this statement ends; callers hold only the node.
Core::Ptr<ZR::Interfaces::H5::INode> ProductImpl::OpenRoot() const { return RootOf(*OpenFile()); }

const char* ProductImpl::ReservedText1() { throw std::runtime_error("Not implemented"); }
const char* ProductImpl::ReservedText2() { throw std::runtime_error("Not implemented"); }
bool ProductImpl::ReservedCall1() { throw std::runtime_error("Not implemented"); }
bool ProductImpl::ReservedCall2() { throw std::runtime_error("Not implemented"); }

bool ProductImpl::GetFile(ZR::Interfaces::H5::IFile** out, Core::IErrorCode** error) {
    // Detach gives up the smart pointer's hold without releasing it, so the caller owns the opened
    // file.
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = OpenFile().Detach();
        return true;
    });
}

// There is no error parameter and no call boundary here, so a null path or a file that cannot be
// opened throws to the caller.
bool ProductImpl::HasDataset(const char* path) {
    Core::CheckNotNull(path);
    const auto root = OpenRoot();
    if (!root->HasNode(path))
        return false;
    // Kind 1 is what WalkDatasets lists as a dataset, so the path of a group gives false.
    return OpenNodeAt(*root, path)->GetKind() == 1;
}

bool ProductImpl::OpenDataset(const char* path, ZR::Interfaces::H5::IDataset** out, Core::IErrorCode** error) {
    // Root and node are temporaries of one statement, so both live until DatasetOf has returned.
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        *out = DatasetOf(*OpenNodeAt(*OpenRoot(), path)).Detach();
        return true;
    });
}

// Walks the tree depth first with its own stack instead of recursion. Children are pushed in order
// and taken from the back, so the last child of a group is visited first.
std::vector<std::string> ProductImpl::WalkDatasets(bool variablesOnly) const {
    std::vector<std::string> paths;
    std::vector<Core::Ptr<ZR::Interfaces::H5::INode>> stack;
    stack.push_back(OpenRoot());
    while (!stack.empty()) {
        // The node is moved out before pop_back destroys its slot and before later pushes can
        // reallocate the stack.
        const Core::Ptr<ZR::Interfaces::H5::INode> node = std::move(stack.back());
        stack.pop_back();
        // Kind 1 is listed and kind 0 is descended into; a node of another kind is passed over.
        if (node->GetKind() == 1) {
            if (!variablesOnly || node->HasAttribute("coordinates"))
                paths.push_back(std::string(node->GetGroupPath()) + "/" + node->GetName());
        } else if (node->GetKind() == 0) {
            const std::uint64_t count = node->GetChildCount();
            for (std::uint64_t i = 0; i < count; ++i) {
                Core::Ptr<ZR::Interfaces::H5::INode> child;
                Core::CallChecked([&](Core::IErrorCode** error) { node->GetChild(i, child.GetAddressOf(), error); });
                stack.push_back(std::move(child));
            }
        }
    }
    return paths;
}

bool ProductImpl::GetVariableNames(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = TextList(WalkDatasets(true)).Detach();
        return true;
    });
}

bool ProductImpl::GetDatasetNames(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = TextList(WalkDatasets(false)).Detach();
        return true;
    });
}

// Returns the pointer m_crs holds without detaching it, so the product keeps its own reference.
ZR::Interfaces::ICrs* ProductImpl::GetCrs() {
    if (m_crs.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::ICrs>());
    return m_crs.GetRaw();
}

bool ProductImpl::CreatePixelLayer(::Data::Interfaces::IObjectList* variables, ZR::Interfaces::IBoundingBox2d* box,
                                   ::Data::Interfaces::IDateTime* from, ::Data::Interfaces::IDateTime* to,
                                   ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
    // BuildPixelLayer can give an empty pointer, for example for a box outside the granule. The
    // call still returns true, so callers must check the layer as well.
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = BuildPixelLayer(variables, box, from, to).Detach();
        return true;
    });
}

bool ProductImpl::GetBoundingBox(ZR::Interfaces::IBoundingBox2d** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        // The smart pointer holds the box until it is filled, so an exception on the way releases
        // it.
        Core::Ptr<ZR::Interfaces::IBoundingBox2d> created;
        if (!ZRSpatial_CreateBoundingBox2d(created.GetAddressOf()))
            throw std::runtime_error("Cannot create a bounding box");
        ZR::Interfaces::IBoundingBox2d::Box extent;
        extent.min.x = m_minX;
        extent.min.y = m_minY;
        extent.max.x = m_maxX;
        extent.max.y = m_maxY;
        created->SetBox(&extent);
        *out = created.Detach();
        return true;
    });
}

bool ProductImpl::GetTimeRange(::Data::Interfaces::IDateTime** start, ::Data::Interfaces::IDateTime** end,
                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(start);
        Core::CheckOutPointer(end);
        // An absent date is no failure: nothing is written for it here and the call still returns
        // true.
        if (!m_granule.GranuleStart.IsEmpty()) {
            // The caller gets a clone, so the date kept in m_granule is not shared.
            Core::Ptr<::Data::Interfaces::IDateTime> copy = m_granule.GranuleStart.Clone().GetInterface();
            *start = copy.Detach();
        }
        if (!m_granule.GranuleEnd.IsEmpty()) {
            Core::Ptr<::Data::Interfaces::IDateTime> copy = m_granule.GranuleEnd.Clone().GetInterface();
            *end = copy.Detach();
        }
        return true;
    });
}

bool ProductImpl::ContainsTime(::Data::Interfaces::IDateTime* time, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(time);
        // Without both ends the granule's span is unknown: it holds no time.
        if (m_granule.GranuleStart.IsEmpty() || m_granule.GranuleEnd.IsEmpty())
            return false;
        // Both ends are inclusive: a granule ending at 10:50:00 contains 10:50:00.
        return m_granule.GranuleStart->CompareTo(time) <= 0 && m_granule.GranuleEnd->CompareTo(time) >= 0;
    });
}

} // namespace ZR::Spatial::Raster::Sentinel::Sentinel5::impl
