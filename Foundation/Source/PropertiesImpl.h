#pragma once

#include <Core/ObjectImpl.h>
#include <Data/ExportsProperties.h>
#include <Data/Interfaces/IProperties1.h>
#include <Data/Variant.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Data::impl {

// Property names compare equal when they match after folding the ASCII letters
// A to Z to lower case; the hash is the FNV-1a hash of the folded name.
struct PropertyNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept;
};

struct PropertyNameEqual {
    using is_transparent = void;
    bool operator()(std::string_view left, std::string_view right) const noexcept;
};

// The property set. Every registered property has one entry holding its name (the
// registration spelling), value and attributes, kept in the order the names are listed;
// sets of more than a few entries also keep an index by folded name. The three rarely set
// texts live in a record made only when one of them is not empty. Not locked: callers that
// share a set bracket their calls with Lock and Unlock.
// A clone of a set whose values hold no object a clone copies shares the entries
// until either set is changed: the one changed copies them first.
class PropertiesImpl final : public Core::impl::ObjectImpl<Interfaces::IProperties1> {
public:
    PropertiesImpl();
    ~PropertiesImpl() override;

    bool GetNames(Interfaces::IVariantList** names, Core::IErrorCode** error) override;
    bool SetValue(const char* name, const Structures::_VARIANT* value, Core::IErrorCode** error) override;
    bool GetValue(const char* name, Structures::_VARIANT* value, Core::IErrorCode** error) override;
    bool GetRawValue(const char* name, Structures::_VARIANT* value, Core::IErrorCode** error) override;
    bool GetDescription(const char* name, Interfaces::IString** text, Core::IErrorCode** error) override;
    std::int32_t GetValueType(const char* name, Core::IErrorCode** error) override;
    bool GetClassType(const char* name, Interfaces::IString** text, Core::IErrorCode** error) override;
    bool GetInterfaceType(const char* name, Interfaces::IString** text, Core::IErrorCode** error) override;
    bool Exists(const char* name) override;
    bool RegisterProperty(const char* name, const char* description, std::int32_t valueType, const char* classType,
                          const char* interfaceType, bool isRequired, Core::IErrorCode** error) override;
    bool Clone(Interfaces::IProperties** copy, Core::IErrorCode** error) override;
    bool IsRequired(const char* name, Core::IErrorCode** error) override;
    bool SetRawValue(const char* name, const Structures::_VARIANT* value, Core::IErrorCode** error) override;

    bool Clear() override;
    bool Rename(const char* name, const char* newName, Core::IErrorCode** error) override;
    bool Remove(const char* name, Core::IErrorCode** error) override;
    bool SetDescription(const char* name, const char* description, Core::IErrorCode** error) override;
    bool SetType(const char* name, std::int32_t valueType, const char* classType, const char* interfaceType,
                 Core::IErrorCode** error) override;
    bool SetRequired(const char* name, bool isRequired, Core::IErrorCode** error) override;

    // Takes the entries and values a clone of the source would have, in place, while the
    // caller's reference is the only one to this set; false, with nothing changed, while
    // another is held (its holder keeps the values it sees).
    bool ResetTo(const PropertiesImpl& source);

    // SetValue and GetRawValue through a hint of where the name was found.
    bool SetValueAt(const char* name, Data_PropertyHint& hint, const Structures::_VARIANT* value,
                    Core::IErrorCode** error);
    bool GetRawValueAt(const char* name, Data_PropertyHint& hint, Structures::_VARIANT* value, std::int32_t* type,
                       Core::IErrorCode** error);

private:
    struct Texts {
        std::string Description;
        std::string ClassType;
        std::string InterfaceType;
    };
    // The texts of an entry: none when all are empty, else a record that entries with the same
    // texts made one after another share (texts never change in place).
    class TextsHolder {
    public:
        const std::string& Get(std::string Texts::*field) const;
        void Assign(std::string description, std::string classType, std::string interfaceType);
        void Set(std::string Texts::*field, std::string text);
        bool SameAs(const TextsHolder& other) const noexcept { return m_texts == other.m_texts; }

    private:
        std::shared_ptr<const Texts> m_texts;
    };
    struct Property {
        std::string Name;
        Variant Value;
        TextsHolder Extra;
        std::uint16_t ValueType = 0;
        bool Required = false;
    };

    static constexpr std::size_t NoEntry = ~std::size_t{0};
    // Entries from which the index by name is kept.
    static constexpr std::size_t IndexedFrom = 9;

    // The entries and their index, counted by the sets that share them.
    struct State {
        std::vector<Property> properties;
        // Open addressing over positions + 1 (0 is free), a power of two at least twice the
        // entries; empty while the set is small.
        std::vector<std::uint32_t> index;
        std::atomic<std::int32_t> sharers{1};
        // Names this list of names alone has; copies of the list keep it, every change of
        // the names or their order takes a new one.
        std::uint64_t layout = NewLayout();

        // The position of a registered name, or NoEntry.
        std::size_t Position(std::string_view name) const noexcept;
        void RebuildIndex();
        void IndexAt(std::size_t position) noexcept;
    };

    // A set that shares the entries of another.
    explicit PropertiesImpl(State* shared) noexcept : m_state(shared) {
        m_state->sharers.fetch_add(1, std::memory_order_relaxed);
    }

    static std::uint64_t NewLayout() noexcept;
    // The position of name, through the hint while its list is the set's.
    std::size_t HintedPosition(const char* name, Data_PropertyHint& hint) const noexcept;
    static void Leave(State* state) noexcept;
    // Index slots for a set of this many entries (0: no index).
    static std::size_t SlotsFor(std::size_t entries) noexcept;
    // Whether a clone may share the entries: no value holds an object a clone copies.
    bool Shareable() const noexcept;
    // Whether two lists hold the same names, types, flags and texts in the same order.
    static bool SameEntries(const State& a, const State& b) noexcept;
    // Entries and index a clone of this set gets when it cannot share them.
    State* CopiedState() const;
    // The entries, copied first while another set shares them: for every change.
    State& Own();
    // The entry of a registered name, or the given "does not exist" text.
    const Property& Find(const char* name, const char* missingFormat) const;
    Property& FindOwned(const char* name, const char* missingFormat);
    void Store(const char* name, Property& property, const Variant& value);
    bool GetValueOf(const char* name, Structures::_VARIANT* value, bool checkRequired, Core::IErrorCode** error);
    bool GetText(const char* name, Interfaces::IString** text, std::string Texts::*field, Core::IErrorCode** error);

    State* m_state;
};

} // namespace Data::impl
