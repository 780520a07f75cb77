#pragma once

// The canopy-height editor: polygons with a height at every vertex, rows of the operator
// database's table "Chm", edited on the map and in the shape view, with height previews.

#include <Arb/Components/Editors/DatabaseEditorComponent.h>
#include <Arb/Components/Editors/HeightPreviews.h>

namespace Arb::Components::impl {

class ChmEditorComponentImpl : public DatabaseEditorComponentImpl {
public:
    // The contextual tab group "UREJANJE VEGETACIJE".
    static constexpr int TabGroup = 21;

    explicit ChmEditorComponentImpl(const ComponentArguments& arguments);

    void CreatePreviews();
    void CreatePreview(ShapeObject* shape);
    void ClearPreviews();
    virtual void RemovePreview(ZR::Interfaces::IShapeObject* shape);
    const HeightPreviews& GetPreviews() const noexcept { return m_previews; }

protected:
    ~ChmEditorComponentImpl() override;
    // For the terrain editor: the same editor over another table, kind and tab group.
    ChmEditorComponentImpl(const ComponentArguments& arguments, int tabGroup, TableGetter table,
                           HeightPreviews::Style style);

    void BindEditorCommands(UI::RibbonFramework ribbon) override;
    void OnDeletingShape(ShapeObject* shape) override { RemovePreview(shape); }
    // The shape-removed callback that drops a removed polygon's preview.
    void RegisterPreviewRemoval();

    // The first four symbols grey.
    void StyleEditedLayer(ShapeLayer& layer) override;

private:
    void DatabaseInitialize() override;

    HeightPreviews m_previews;
};

} // namespace Arb::Components::impl
