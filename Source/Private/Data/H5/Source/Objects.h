#pragma once

#include "ChildProcess.h"
#include "H5Library.h"

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/H5/IFile.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZR::Data::H5::impl {

class FileImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::H5::IFile> {
public:
    // Opens the file read-only; throws with the library's message. A vetted file is first
    // walked in a short-lived child process (VetFile), so that one that crashes or hangs
    // the library is refused with a message.
    explicit FileImpl(std::string path, bool vet = true);
    ~FileImpl() override;

    const char* GetPath() const override { return m_path.c_str(); }
    bool GetRoot(ZR::Interfaces::H5::INode** out, Core::IErrorCode** error) override;

    hid_t Id() const noexcept { return m_file.Get(); }
    // Whether the object at an absolute path was found damaged when the file was vetted.
    bool IsDamaged(const std::string& absolute) const { return m_damaged.count(absolute) != 0; }
    // Whether the object at a path, or a group on the way to it, was found damaged.
    bool IsDamaged(const std::vector<std::string>& components) const { return DamageOf(components) != nullptr; }
    // Why the object at a path, or a group on the way to it, was found damaged ("" for a header
    // that cannot be opened); null when it was not.
    const std::string* DamageOf(const std::vector<std::string>& components) const;

private:
    std::string m_path;
    Handle m_file;
    std::unordered_map<std::string, std::string> m_damaged;
};

// Walks the file's groups, attributes and dataset layouts in a child process, within a
// time that grows with the file's size; throws naming the file when the walk crashes or
// does not end in time. The caller holds the library lock.
// Answers the paths of the objects that cannot be read, each with the reason: empty for a
// header that cannot be opened, else why a group's links cannot be listed.
std::unordered_map<std::string, std::string> VetFile(const std::string& path);

class NodeImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::H5::INode> {
public:
    // The object at an absolute path of the file (components without empty ones).
    NodeImpl(Core::Ptr<FileImpl> file, std::vector<std::string> components);
    ~NodeImpl() override;

    const char* GetName() const override { return m_name.c_str(); }
    const char* GetGroupPath() const override { return m_groupPath.c_str(); }
    bool OpenNode(const char* path, ZR::Interfaces::H5::INode** out, Core::IErrorCode** error) override;
    std::uint64_t GetChildCount() override;
    bool GetChild(std::uint64_t index, ZR::Interfaces::H5::INode** out, Core::IErrorCode** error) override;
    std::int32_t GetKind() const override { return m_kind; }
    bool HasNode(const char* path) override;
    bool AsDataset(ZR::Interfaces::H5::IDataset** out, Core::IErrorCode** error) override;
    bool HasAttribute(const char* name) override;
    bool ReadAttribute(const char* name, ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) override;

    // The node at a path relative to this one (absolute when it begins with "/").
    Core::Ptr<NodeImpl> Open(const std::string& path);
    Core::Ptr<ZR::Interfaces::H5::IDataset> ReadDataset();
    const std::string& AbsolutePath() const noexcept { return m_absolute; }
    // The groups and datasets linked below a group, in the group's order.
    const std::vector<std::string>& Children();
    // The absolute paths of the objects linked below a group whose headers could not be read
    // while its children were listed.
    const std::vector<std::string>& Unreadable() const noexcept { return m_unreadable; }
    // The names of the node's attributes, by index.
    std::vector<std::string> AttributeNames();
    // Reads the element type and dataspace of a dataset, not its data.
    void ReadDatasetLayout();
    // Where the object lies in the file: one object reached by two links has one address.
    std::uint64_t Address();

private:
    std::vector<std::string> Resolve(const std::string& path) const;

    Core::Ptr<FileImpl> m_file;
    std::vector<std::string> m_components;
    std::string m_absolute;
    std::string m_name;
    std::string m_groupPath;
    Handle m_object;
    std::int32_t m_kind = 0;
    std::optional<std::vector<std::string>> m_children;
    std::vector<std::string> m_unreadable;
};

class DatasetImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::H5::IDataset> {
public:
    DatasetImpl(Core::Ptr<NodeImpl> node, std::vector<std::uint64_t> dimensions, std::uint64_t elementSize,
                ::Data::Structures::ValueType type, std::unique_ptr<SharedBytes> data);

    std::int32_t GetRank() const override { return static_cast<std::int32_t>(m_dimensions.size()); }
    std::uint64_t GetDimension(std::int32_t index, std::int32_t reserved) const override;
    const void* GetData() const override { return m_data->Data(); }
    std::uint64_t GetElementSize() const override { return m_elementSize; }
    std::uint64_t GetElementCount() const override;
    ::Data::Structures::ValueType GetValueType() const override { return m_type; }
    const char* GetName() const override { return m_node->GetName(); }

    const Core::Ptr<NodeImpl>& Node() const noexcept { return m_node; }

private:
    Core::Ptr<NodeImpl> m_node;
    std::vector<std::uint64_t> m_dimensions;
    std::uint64_t m_elementSize;
    ::Data::Structures::ValueType m_type;
    std::unique_ptr<SharedBytes> m_data;
};

} // namespace ZR::Data::H5::impl
