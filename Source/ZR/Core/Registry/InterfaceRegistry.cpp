/*
 * Keeps a sorted table of the suite's interfaces, built by the compiler, and finds an entry by its
 * identifier with a binary search. An entry joins the identifier to the interface's qualified name
 * and to a cast function that asks an object for that interface. The table is constant, so it
 * needs no start-up step and no locking. The search is right only while the table is sorted, so
 * static assertions check order, uniqueness and counts, and a bad list stops the build.
 */
#include "InterfaceRegistry.h"

#include "Pending/PendingInterfaces.h"

#include <Algorithms/Interfaces.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/IAllowedValue.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IArrayContainer.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IConfiguration.h>
#include <Data/Interfaces/IConstrainedValue.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IEncoding.h>
#include <Data/Interfaces/IEnum.h>
#include <Data/Interfaces/IHashing.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/ILifetimeObject.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/IProperties1.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Interfaces/ITableHeader.h>
#include <Data/Interfaces/ITypedArray.h>
#include <Data/Interfaces/IValue.h>
#include <Data/Interfaces/IVariantDictionary.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Interfaces/IVariantPairList.h>
#include <Data/Interfaces/IXmlDocument.h>
#include <Pixmill/Interfaces.h>
#include <Platform/Interfaces/IAcceptTypes.h>
#include <Platform/Interfaces/IAppLogger.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Interfaces/IAsyncTaskStatusCallback.h>
#include <Platform/Interfaces/IConsole.h>
#include <Platform/Interfaces/IDll.h>
#include <Platform/Interfaces/IFile.h>
#include <Platform/Interfaces/IFileEvents.h>
#include <Platform/Interfaces/IFileMapping.h>
#include <Platform/Interfaces/IFileMetadata.h>
#include <Platform/Interfaces/IHttpClient.h>
#include <Platform/Interfaces/IHttpHeaders.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IHttpRequestStream.h>
#include <Platform/Interfaces/IHttpResponse.h>
#include <Platform/Interfaces/IHttpResponseStream.h>
#include <Platform/Interfaces/IStream.h>
#include <Platform/Interfaces/IThread.h>
#include <Platform/Interfaces/ITimer.h>
#include <Platform/Interfaces/IUrl.h>
#include <ZR/Core/InterfaceIds.h>
#include <ZR/Interfaces/Ext/IExtensionHost.h>
#include <ZR/Interfaces/IArcGisFeatureLayer.h>
#include <ZR/Interfaces/IArcGisMapServer.h>
#include <ZR/Interfaces/IAttributeHeader.h>
#include <ZR/Interfaces/IAttributeValue.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/IColorMap.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/ICrsTransformation.h>
#include <ZR/Interfaces/IDirectDatabaseAccessServices.h>
#include <ZR/Interfaces/IEncryption.h>
#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Interfaces/IExtensionContext.h>
#include <ZR/Interfaces/IExtensionHotReload.h>
#include <ZR/Interfaces/IFilter.h>
#include <ZR/Interfaces/IHttpContext.h>
#include <ZR/Interfaces/IHttpContractDescriptor.h>
#include <ZR/Interfaces/IHttpController.h>
#include <ZR/Interfaces/IHttpEndpoint.h>
#include <ZR/Interfaces/IHttpMessage.h>
#include <ZR/Interfaces/IHttpResult.h>
#include <ZR/Interfaces/ILineReader.h>
#include <ZR/Interfaces/INodeEngine.h>
#include <ZR/Interfaces/IPoint3dArrayContainer.h>
#include <ZR/Interfaces/IShapeHeader.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Interfaces/IShapePart.h>
#include <ZR/Interfaces/IShapeStyle.h>
#include <ZR/Interfaces/IWfsLayer.h>
#include <ZR/Interfaces/IZipStream.h>
#include <ZR/Interfaces/IZipStreamReader.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace ZR::Registry {

namespace {

// Asks an object at run time whether it implements T. The result is null if it does not, or if the
// object is null. The pointer is typed as IObject but addresses the T part of the object, which
// may differ from the address passed in. No reference is added, so the caller's own reference must
// keep the object alive.
template <class T>
::Core::IObject* CastTo(::Core::IObject* object) {
    if constexpr (std::is_same_v<T, ::Core::IObject>) {
        return object;
    } else {
        // The interface pointer itself: its first slots are those of Core::IObject.
        return reinterpret_cast<::Core::IObject*>(dynamic_cast<T*>(object));
    }
}

// Turns one line of the identifier list into an entry. sizeof counts the closing zero, hence the
// minus one: "Core::IObject" takes 14 bytes and has length 13. CastTo is instantiated for every
// interface, and dynamic_cast needs the complete type, so a newly listed interface also needs its
// header included above.
#define ZR_REGISTRY_ENTRY(ns, name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)                                        \
    {{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}, &CastTo<::ns::name>, #ns "::" #name, sizeof(#ns "::" #name) - 1},

// Entries keep the order of the list, so a new interface must be inserted there at its sorted
// place.
constexpr RegistryEntry g_registry[] = {ZR_CORE_INTERFACE_IDS(ZR_REGISTRY_ENTRY)};

#undef ZR_REGISTRY_ENTRY

// Compares the fields as numbers, which differs from comparing raw bytes. On a little-endian
// machine, Data1 = 0x100 is stored as 00 01 00 00 and Data1 = 2 as 02 00 00 00, so memcmp would
// put 0x100 first, while this puts 2 first. Equal identifiers give false, on which the uniqueness
// check relies.
constexpr bool Before(const Data::Structures::_UUID& a, const Data::Structures::_UUID& b) noexcept {
    if (a.Data1 != b.Data1)
        return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2)
        return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3)
        return a.Data3 < b.Data3;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return a.Data4[i] < b.Data4[i];
    return false;
}

// Strictly ascending: sorted, and no identifier twice.
constexpr bool IsStrictlyAscending() {
    // Comparing neighbours is enough, because the order is transitive. Two equal neighbours fail
    // as well, since neither comes before the other.
    for (std::size_t i = 1; i < std::size(g_registry); ++i)
        if (!Before(g_registry[i - 1].Id, g_registry[i].Id))
            return false;
    return true;
}

// Counts exact matches, without nested namespaces: "ZR::Interfaces::Ext::IExtensionHost" is cut at
// its last "::" and counts for "ZR::Interfaces::Ext", not for "ZR::Interfaces".
constexpr std::size_t CountInNamespace(std::string_view prefix) {
    std::size_t count = 0;
    for (const RegistryEntry& entry : g_registry) {
        const std::string_view name(entry.Name, entry.NameLength);
        // The namespace is everything before the last "::".
        if (name.substr(0, name.rfind("::")) == prefix)
            ++count;
    }
    return count;
}

// Catches one interface listed under two different identifiers, which the ordering check would
// accept.
constexpr bool NamesAreUnique() {
    for (std::size_t i = 0; i < std::size(g_registry); ++i)
        for (std::size_t j = i + 1; j < std::size(g_registry); ++j)
            if (std::string_view(g_registry[i].Name) == std::string_view(g_registry[j].Name))
                return false;
    return true;
}

static_assert(std::size(g_registry) == InterfaceIdCount, "the registry holds exactly 182 interfaces");
static_assert(IsStrictlyAscending(), "registry identifiers must be sorted and unique");
static_assert(NamesAreUnique(), "an interface is registered once");
// The eight counts add up to 182 (4 + 31 + 37 + 85 + 8 + 4 + 6 + 7), so no entry can belong to
// another namespace. Adding an interface means raising its namespace's count here and
// InterfaceIdCount as well.
static_assert(CountInNamespace("Core") == 4 && CountInNamespace("Data::Interfaces") == 31 &&
                  CountInNamespace("Platform::Interfaces") == 37 && CountInNamespace("ZR::Interfaces") == 85 &&
                  CountInNamespace("ZR::Interfaces::Ext") == 8 && CountInNamespace("ZR::Interfaces::H5") == 4 &&
                  CountInNamespace("Algorithms") == 6 && CountInNamespace("Pixmill") == 7,
              "every namespace of the suite is complete");

} // namespace

std::span<const RegistryEntry> GetRegistry() noexcept { return g_registry; }

// Returns a pointer into the static table, which stays valid for the life of the program and must
// not be freed, or null for an unknown identifier.
const RegistryEntry* FindInterface(const Data::Structures::_UUID& id) noexcept {
    const Data::Structures::_UUID key = id;
    std::size_t first = 0;
    std::size_t count = std::size(g_registry);
    // Throughout the loop, entries before first are less than the key, and those from first +
    // count on are not. With 182 entries, half and mid are 91; if that entry is less than the key,
    // the search goes on at 92 with 90 left.
    while (count > 0) {
        const std::size_t half = count / 2;
        const std::size_t mid = first + half;
        if (Before(g_registry[mid].Id, key)) {
            first = mid + 1;
            count = count - half - 1;
        } else {
            // The middle entry may itself be the match. It leaves the range, but first still ends
            // on it if everything before it is less.
            count = half;
        }
    }
    // A key greater than every entry leaves first at the table's size, so the bound is tested
    // before the entry is read. memcmp is enough here because only equality matters, not order.
    if (first < std::size(g_registry) && std::memcmp(&g_registry[first].Id, &key, sizeof key) == 0)
        return &g_registry[first];
    return nullptr;
}

} // namespace ZR::Registry
