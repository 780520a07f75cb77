// A test extension library. Its implementations come from ZR_TEST_IMPLEMENTATIONS:
// "interface-id:implementation-id:name|..." ; ZR_TEST_FAIL_INFO names an implementation
// whose description the host fails to give; without ZR_TEST_ENTRY_POINT the library
// exports no entry point.

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Data/Exports.h>
#include <Data/ExportsProperties.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/Ext/IDataProcessor.h>
#include <ZR/Interfaces/Ext/IExtensionHost.h>

#include <string>
#include <vector>

namespace {

// One item of the configured text. Several items may share an interfaceId, while id is what a
// single implementation is looked up by.
struct Implementation {
    Data::Structures::_UUID interfaceId;
    Data::Structures::_UUID id;
    std::string name;
};

// Splits the text at '|' and each item at its first two colons. In "A:B:one|C:D:two" the first
// item is characters 0 to 6 and the next search starts at 8. Each item needs both colons; the name
// is all that follows the second, so it may contain colons itself.
std::vector<Implementation> Implementations() {
    std::vector<Implementation> list;
    const std::string text = ZR_TEST_IMPLEMENTATIONS;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('|', start);
        // The last item has no '|' after it and runs to the end of the text. A trailing '|' adds
        // no empty item, because start then equals the size and the loop ends.
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        const std::size_t first = item.find(':');
        const std::size_t second = item.find(':', first + 1);
        list.push_back({Data::Uuid::FromString(item.substr(0, first)).GetValue(),
                        Data::Uuid::FromString(item.substr(first + 1, second - first - 1)).GetValue(),
                        item.substr(second + 1)});
        start = end + 1;
    }
    return list;
}

// Every implementation answers as a data processor with empty property sets.
class Instance final : public Core::impl::ObjectImpl<ZR::Interfaces::Ext::IDataProcessor> {
public:
    bool GetInputs(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] { return Data_CreateProperties(out, nullptr); });
    }
    bool GetOutputs(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] { return Data_CreateProperties(out, nullptr); });
    }
    // Reports success without touching either property set, which is enough for tests that only
    // create instances.
    bool Process(Data::Interfaces::IProperties*, Data::Interfaces::IProperties*, Core::IErrorCode**) override {
        return true;
    }
};

// Answers each query from the one list parsed at construction, in the order of the configured
// text. The methods only read that list, so repeated queries give the same answers.
class Host final : public Core::impl::ObjectImpl<ZR::Interfaces::Ext::IExtensionHost> {
public:
    bool GetInterfaces(Data::Interfaces::IVariantList** out, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Data_CreateVariantList(out);
            // An interface with two implementations must be listed once. A caller that asks for
            // the implementations of each listed interface would otherwise receive the same ids
            // twice.
            std::vector<Data::Uuid> seen;
            for (const Implementation& item : m_items) {
                bool known = false;
                for (const Data::Uuid& id : seen)
                    known = known || id == Data::Uuid(item.interfaceId);
                if (known)
                    continue;
                seen.emplace_back(item.interfaceId);
                const Data::Variant value(item.interfaceId);
                (*out)->Add(&value);
            }
            return true;
        });
    }
    // Returns false and leaves the error pointer untouched, so no message explains the result.
    bool ReservedSlot(Core::IErrorCode**) override { return false; }
    // An interface without implementations gives an empty list and true, not an error.
    bool GetImplementations(const Data::Structures::_UUID* interfaceId, Data::Interfaces::IVariantList** out,
                            Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Data_CreateVariantList(out);
            for (const Implementation& item : m_items) {
                if (Data::Uuid(item.interfaceId) == Data::Uuid(*interfaceId)) {
                    const Data::Variant value(item.id);
                    (*out)->Add(&value);
                }
            }
            return true;
        });
    }
    // An id that is not in the list also returns true, with name and description left as they
    // were.
    bool GetImplementationInfo(const Data::Structures::_UUID* id, Data::Interfaces::IString** name,
                               Data::Interfaces::IString** description, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            for (const Implementation& item : m_items) {
                if (!(Data::Uuid(item.id) == Data::Uuid(*id)))
                    continue;
                // Thrown before either string is created, so a failing description leaves both
                // outputs untouched. The rollback test of the extension context expects exactly
                // this text back from AddModule.
                if (item.name == ZR_TEST_FAIL_INFO)
                    throw std::runtime_error("No description for " + item.name);
                Data_CreateString(name);
                (*name)->SetUtf8(item.name.data(), item.name.size());
                Data_CreateString(description);
                const std::string text = "About " + item.name;
                (*description)->SetUtf8(text.data(), text.size());
            }
            return true;
        });
    }
    // Both ids are ignored: whatever is asked for, the caller gets a new Instance, and the host
    // keeps no pointer to it.
    bool CreateInstance(const Data::Structures::_UUID*, const Data::Structures::_UUID*, Core::IObject** out,
                        Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            *out = new Instance();
            return true;
        });
    }

private:
    std::vector<Implementation> m_items = Implementations();
};

} // namespace

#ifdef ZR_TEST_ENTRY_POINT
// Each call makes a new host, which parses the configured text again.
ZR_EXPORT bool ZRExt_CreateExtensionHost(ZR::Interfaces::Ext::IExtensionHost** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        *out = new Host();
        return true;
    });
}
#else
// Gives the library an export of some other name, so that it loads normally and lacks nothing but
// the entry point.
ZR_EXPORT bool ZRTest_NotAnExtension() { return true; }
#endif
