/*
 * Adds height previews to the database editor it is built on: ribbon commands create or clear
 * previews for the edited layer, and a layer handler drops a shape's preview while that shape is
 * being removed. The previews are drawn through the raster drawing, with a style callback chosen
 * at construction. The handler is attached once the base has set up the layer.
 */
#include <Arb/Components/Editors/ChmEditorComponent.h>

#include <Tarsel/Modules/Vegetation/Renderer.h>

#include <utility>

namespace Arb::Components::impl {

namespace {

// The first four symbols (point, breakpoint, outline, fill) grey, each keeping its alpha.
void ColourGrey(MapUIComponentBaseImpl::ShapeLayer& layer) {
    ZR::Structures::_STYLE* style = layer.GetStyleRecord();
    if (style == nullptr)
        return;
    for (int i = 0; i < 4; ++i) {
        style->Symbols[i].Color.r = 0.5f;
        style->Symbols[i].Color.g = 0.5f;
        style->Symbols[i].Color.b = 0.5f;
    }
}

} // namespace

// The style callback copies the module instance, because it runs long after the constructor's
// arguments may be gone.
ChmEditorComponentImpl::ChmEditorComponentImpl(const ComponentArguments& arguments)
    : ChmEditorComponentImpl(arguments, TabGroup, &Tarsel::ITarselDatabase::GetChmTable,
                             [instance = arguments.moduleInstance](ZR::Spatial::Raster::impl::RasterObject& object) {
                                 Tarsel::Modules::Vegetation::Renderer::GetChmStyle(instance.GetPtr().GetRaw(), object);
                             }) {}

ChmEditorComponentImpl::ChmEditorComponentImpl(const ComponentArguments& arguments, int tabGroup, TableGetter table,
                                               HeightPreviews::Style style)
    : DatabaseEditorComponentImpl(arguments, tabGroup, table), m_previews(GetRasterDrawing(), std::move(style)) {}

// The removal handler captures this and uses m_previews, which is destroyed before the base
// destructor runs; the base's own removal would come too late.
ChmEditorComponentImpl::~ChmEditorComponentImpl() { RemoveLayerHandlers(); }

// Runs after the metadata's style document has been applied, so the grey wins over the colours set
// there.
void ChmEditorComponentImpl::StyleEditedLayer(ShapeLayer& layer) { ColourGrey(layer); }

void ChmEditorComponentImpl::DatabaseInitialize() {
    // An empty result means there is no database and so no prepared layer to attach to; missing
    // metadata throws instead.
    if (InitializeSynchronization(Tarsel::Modules::DataSources::InternalLayerType::Chm).IsEmpty())
        return;
    RegisterPreviewRemoval();
}

void ChmEditorComponentImpl::RegisterPreviewRemoval() {
    const Core::Ptr<ShapeLayer>& layer = GetEditedLayer();
    const std::uint64_t id = layer->NextHandlerId();
    layer->ShapeRemovingHandlers.Add(id, [this](ZR::Interfaces::IShapeObject* shape) { RemovePreview(shape); });
    KeepLayerHandler(id);
}

void ChmEditorComponentImpl::BindEditorCommands(UI::RibbonFramework ribbon) {
    ribbon->SetOnCommandExecute(EditorCommands::CreatePreviews, Guard([this] { CreatePreviews(); }));
    ribbon->SetOnCommandExecute(EditorCommands::ClearPreviews, Guard([this] { ClearPreviews(); }));
}

void ChmEditorComponentImpl::CreatePreviews() {
    if (const Core::Ptr<ShapeLayer>& layer = GetEditedLayer())
        m_previews.CreatePreviews(*layer, GetModuleInstance()->GetCrs());
}

void ChmEditorComponentImpl::CreatePreview(ShapeObject* shape) {
    const Core::Ptr<ShapeLayer>& layer = GetEditedLayer();
    if (layer && shape != nullptr)
        m_previews.CreatePreview(*layer, *shape, GetModuleInstance()->GetCrs());
}

void ChmEditorComponentImpl::ClearPreviews() {
    if (const Core::Ptr<ShapeLayer>& layer = GetEditedLayer())
        m_previews.ClearPreviews(*layer);
}

// Needs no layer, so it works from the shape alone while the layer is in the middle of removing
// it.
void ChmEditorComponentImpl::RemovePreview(ZR::Interfaces::IShapeObject* shape) {
    if (shape != nullptr)
        m_previews.RemovePreview(*shape);
}

} // namespace Arb::Components::impl
