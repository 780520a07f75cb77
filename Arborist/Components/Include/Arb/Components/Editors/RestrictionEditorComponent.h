#pragma once

// The restriction editor: polygons where vegetation work is limited, rows of the operator
// database's table "Restrictions", with source, name, description and validity edited in the
// attribute window, and imports from spatial files and land-cadastre data sources.

#include <Arb/Components/Editors/DatabaseEditorComponent.h>
#include <Tarsel/Modules/DataSources/DataSource.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/IShapeAccess.h>
#include <ZR/Spatial/Shape/ShapePart.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Arb::Components::impl {

namespace RestrictionCommands {
inline constexpr int LocalSourceImport = 84;
inline constexpr int ExternalSourceImport = 85;
} // namespace RestrictionCommands

class RestrictionEditorComponentImpl final : public DatabaseEditorComponentImpl {
public:
    // The contextual tab group "OMEJITVE".
    static constexpr int TabGroup = 7;
    // The attribute button's height, in pixels at 96 DPI.
    static constexpr double ButtonHeight = 35.0;
    // Shapes one import offers at most.
    static constexpr int ImportShapeLimit = 200;

    explicit RestrictionEditorComponentImpl(const ComponentArguments& arguments);

    void OnInitializeLayout(UI::StackLayout layout) override;

    // The button "Uredi atribute": a box without a selection, else the window, opened once the
    // click has returned.
    void EditSelectedAttributes();
    void OpenAttributeWindow(const std::vector<ZR::Spatial::Shape::ShapeObject>& shapes);

    // The imports.
    void ImportFromFile();
    void ImportFromDataSource();
    // Gives a file layer without an identifier "_id", or "fid" when "_id" is taken, numbered
    // 0, 1, 2, ... in layer order; a layer that has both is left as it is.
    static void EnsureIdentifierAttribute(ShapeLayer& layer);

    HWND GetAttributeButton() const { return m_button.GetHandle(); }

    // What tests put in front of the modal windows: the shape-access window's choice (given
    // the source; the layer name and identifying attribute it reports) and the data-source
    // picker's. Empty functions restore the windows.
    struct InsertChoice {
        std::vector<ShapeObject*> Shapes;
        std::string LayerName;
        std::string IdentifyAttribute;
    };
    using ShapeAccessChooser = std::function<InsertChoice(const ZR::Spatial::Shape::Services::ShapeAccess&)>;
    static void SetShapeAccessChooser(ShapeAccessChooser chooser);
    // Called with the data-source picker's window just before its modal loop starts.
    static void SetPickerHook(std::function<void(HWND)> hook);

protected:
    ~RestrictionEditorComponentImpl() override;

    std::vector<Tarsel::CommandItem> BuildProcessingCommands(const Tarsel::Modules::CellSet&) const override {
        return {};
    }
    void BindEditorCommands(UI::RibbonFramework ribbon) override;
    void StyleEditedLayer(ShapeLayer& layer) override;

private:
    // The synchronisation of the table "Restrictions" and its layer; nothing without a database.
    void DatabaseInitialize() override;
    // The chosen source; empty when the choice was cancelled.
    std::optional<Tarsel::Modules::DataSources::DataSource>
    OpenShapeAccessPicker(const std::vector<Tarsel::Modules::DataSources::DataSource>& sources);
    void InsertShapesFromSource(const ZR::Spatial::Shape::Services::ShapeAccess& source);
    // The valid pieces of each mended polygon of a choice, one list of parts per piece.
    using MendedShapes = std::map<ShapeObject*, std::vector<std::vector<ZR::Spatial::Shape::ShapePart>>>;
    // Polygons of the choice whose rings cross or touch themselves are named in a box: Yes mends
    // them (a union under the non-zero rule, each piece a shape), No leaves them out; false for
    // Cancel (no import).
    bool MendOrSkipInvalidPolygons(InsertChoice& choice, MendedShapes& mended);
    // How many invalid shapes the box names before it counts the rest.
    static constexpr std::size_t MaxNamedInvalidShapes = 10;
    InsertChoice ChooseShapes(const ZR::Spatial::Shape::Services::ShapeAccess& source);
    void ShowImportError(const std::string& message);

    UI::HwndControl m_button;
};

} // namespace Arb::Components::impl
