/*
 * Shows the LAS header of the file selected in a combo box and, on request, its variable length
 * records. The constructor builds the whole header tree, and BuildPropertyTree hands it hidden to
 * the grid, which owns it from then on. SetLoadedFiles refills the combo box and the values; a
 * selection by the user goes through OnCommand to OnFileSelected. Both paths drop the record tree,
 * since it belongs to the file shown before. Header values are read by position: entry i of Rows
 * describes m_rows[i], so the table and the constructor must list the rows in the same order.
 */
#include "PropertiesFileWnd.h"

#include <Las/LASException.h>
#include <Las/PointRecords.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

using namespace DalvoPane;

namespace {

// How the bytes of a header field are read and turned into text.
enum class Field { Signature, U8, U16, U32, U64, Text32, Real };

// A value row of the header tree: where its value lies in the header block.
struct HeaderRow {
    // In bytes from the start of the header block.
    std::size_t Offset;
    Field Kind;
};

// In display order; see the tree built by the constructor.
constexpr HeaderRow Rows[CPropertiesFileWnd::HeaderRowCount] = {
    {0, Field::Signature}, {4, Field::U16},     {6, Field::U16},     {8, Field::U32},    {12, Field::U16},
    {14, Field::U16},      {16, Field::U8},     {17, Field::U8},     {18, Field::U8},    {19, Field::U8},
    {20, Field::U8},       {21, Field::U8},     {22, Field::U8},     {23, Field::U8},    {24, Field::U8},
    {25, Field::U8},       {26, Field::Text32}, {58, Field::Text32}, {90, Field::U16},   {92, Field::U16},
    {94, Field::U16},      {96, Field::U32},    {100, Field::U32},   {104, Field::U8},   {105, Field::U16},
    {107, Field::U32},     {111, Field::U32},   {115, Field::U32},   {119, Field::U32},  {123, Field::U32},
    {127, Field::U32},     {131, Field::Real},  {139, Field::Real},  {147, Field::Real}, {155, Field::Real},
    {163, Field::Real},    {171, Field::Real},  {179, Field::Real},  {187, Field::Real}, {195, Field::Real},
    {203, Field::Real},    {211, Field::Real},  {219, Field::Real},  {227, Field::U64},
};

// The header block marks a file read with its forced single VLR by this first byte.
constexpr std::uint8_t ForcedVLRMarker = 'V';

// The 54-byte header of a variable length record.
constexpr std::size_t VLRHeaderSize = 54;

// Reads without a length check, so the block must reach the end of the last field in Rows: offset
// 227 plus 8 bytes, 235 in all.
CString ValueOf(const std::uint8_t* header, const HeaderRow& row) {
    const std::uint8_t* at = header + row.Offset;
    switch (row.Kind) {
    case Field::Signature: {
        // Works on a copy so that the marker stays in the header block. A block starting with
        // "VASF" is shown as "LASF".
        std::uint8_t signature[4];
        std::memcpy(signature, at, 4);
        if (signature[0] == ForcedVLRMarker)
            signature[0] = 'L';
        return Bytes(signature, 4);
    }
    case Field::U8: return Format("%u", static_cast<unsigned>(*at));
    // Fields follow each other without padding, such as a 32-bit value at offset 107, so they are
    // loaded from bytes and not through a cast pointer.
    case Field::U16: return Format("%u", static_cast<unsigned>(LasRecords::Load<std::uint16_t>(at)));
    case Field::U32: return Format("%u", static_cast<unsigned>(LasRecords::Load<std::uint32_t>(at)));
    case Field::U64: return Format("%llu", static_cast<unsigned long long>(LasRecords::Load<std::uint64_t>(at)));
    // Stops at the first zero byte; a text that fills all 32 bytes needs no terminator.
    case Field::Text32: return Bytes(at, 32);
    case Field::Real: return Format("%f", LasRecords::Load<double>(at));
    }
    return CString();
}

// A record's field of `width` bytes at `offset`, as far as the record's bytes reach.
std::size_t Present(const LASVLR& record, std::size_t offset, std::size_t width) {
    // The offset is tested first because record.size - offset is unsigned and would wrap. With a
    // size of 60, ten bytes at offset 54 give 6; with a size of 40 they give 0.
    if (record.data == nullptr || offset >= record.size)
        return 0;
    return std::min(width, record.size - offset);
}

} // namespace

BEGIN_MESSAGE_MAP(CPropertiesFileWnd, CPropertiesPane)
ON_COMMAND(ID_FILE_SHOW_VLRS, OnShowVariableLengthRecords)
ON_UPDATE_COMMAND_UI(ID_FILE_SHOW_VLRS, OnUpdateShowVariableLengthRecords)
END_MESSAGE_MAP()

CPropertiesFileWnd::CPropertiesFileWnd() {
    // Counts the value rows as they are made, so the order of the calls below fixes each row's
    // index in m_rows. A new header row needs an entry in Rows at the same place and a larger
    // HeaderRowCount.
    std::size_t next = 0;
    auto row = [&](CMFCPropertyGridProperty* parent, const CString& name, UINT description) {
        CMFCPropertyGridProperty* made = ReadOnlyRow(name, description);
        m_rows[next++] = made;
        parent->AddSubItem(made);
    };
    auto named = [&](CMFCPropertyGridProperty* parent, UINT name, UINT description) {
        row(parent, Text(name), description);
    };
    std::size_t groups = 0;
    // Groups are counted apart from the rows, as they have no entry in Rows. The ten slots of
    // m_groups are all used: the header, six groups below it and three axis ranges.
    auto group = [&](CMFCPropertyGridProperty* parent, const CString& name, bool valueList) {
        CMFCPropertyGridProperty* made = ReadOnlyGroup(name, valueList);
        m_groups[groups++] = made;
        if (parent != nullptr)
            parent->AddSubItem(made);
        return made;
    };
    // The root has no parent; deleting it deletes the whole tree.
    m_pHeader = group(nullptr, Text(60058), false);
    m_pHeader->SetDescription(Text(60059));
    CMFCPropertyGridProperty* header = m_pHeader;
    named(header, 60000, 60001);
    named(header, 60002, 60003);
    named(header, 60004, 60005);
    named(header, 60006, 60010);
    named(header, 60007, 60010);
    named(header, 60008, 60010);
    CMFCPropertyGridProperty* guid = group(header, Text(60009), true);
    guid->SetDescription(Text(60010));
    // Eight rows for the single bytes at offsets 16 to 23, numbered from 1 and without a
    // description of their own.
    for (int i = 1; i <= 8; ++i)
        row(guid, Numbered(60011, i), 0);
    CMFCPropertyGridProperty* version = group(header, Text(60060), true);
    version->SetDescription(Text(60061));
    named(version, 60012, 0);
    named(version, 60013, 0);
    named(header, 60014, 60015);
    named(header, 60016, 60017);
    // Name and description ids alternate, so steps of 2 give eight rows, from 60018 with 60019 to
    // 60032 with 60033.
    for (UINT id = 60018; id <= 60032; id += 2)
        named(header, id, id + 1);
    CMFCPropertyGridProperty* returns = group(header, Text(60062), true);
    // The descriptions are 60034 to 60038, because i starts at 1.
    for (int i = 1; i <= 5; ++i)
        row(returns, Numbered(60011, i), 60033 + static_cast<UINT>(i));
    CMFCPropertyGridProperty* scale = group(header, Text(60063), true);
    for (UINT i = 0; i < 3; ++i)
        named(scale, 60039 + i, 60042 + i);
    CMFCPropertyGridProperty* offset = group(header, Text(60064), true);
    for (UINT i = 0; i < 3; ++i)
        named(offset, 60039 + i, 60045 + i);
    CMFCPropertyGridProperty* box = group(header, Text(60065), true);
    // Each axis takes two rows in file order, the maximum before the minimum: offsets 179 and 187
    // for the first axis.
    for (UINT axis = 0; axis < 3; ++axis) {
        CMFCPropertyGridProperty* range = group(box, Text(60039 + axis), true);
        named(range, 60048, 60050 + axis);
        named(range, 60049, 60053 + axis);
    }
    named(header, 60056, 60057);
    // Made without the row helper, since its text is worked out from the points and not read from
    // the header. Through the helper it would take a 45th place in m_rows, past the end of the
    // array.
    m_pBounds = ReadOnlyRow(Text(IDS_POINT_BOUNDS), IDS_POINT_BOUNDS_DESCRIPTION);
    header->AddSubItem(m_pBounds);
}

CPropertiesFileWnd::~CPropertiesFileWnd() {
    // The grid owns the tree once it was handed over.
    if (!m_bTreeHanded)
        delete m_pHeader;
}

// Runs from OnCreate before the grid is made; returning FALSE makes the creation of the pane fail.
BOOL CPropertiesFileWnd::CreateExtraControls() {
    // The style leaves out CBS_SORT, so item i of the list stays file i of the model, as
    // SelectedFile expects.
    const DWORD style = WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_BORDER | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    if (!m_wndFileList.Create(style, CRect(0, 0, 0, 0), this, ID_FILE_SELECTOR))
        return FALSE;
    m_wndFileList.SetFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    m_wndFileList.SetCurSel(-1);
    return TRUE;
}

// The header is hidden before it joins the grid, hence no layout in that call. Setting the flag
// afterwards keeps the destructor from deleting a tree that the grid deletes.
void CPropertiesFileWnd::BuildPropertyTree() {
    m_pHeader->Show(FALSE, FALSE);
    m_wndPropList.AddProperty(m_pHeader);
    m_bTreeHanded = true;
}

// Returns the height taken, which AdjustLayout uses as the top of the toolbar; 0 while the combo
// box does not exist.
int CPropertiesFileWnd::LayoutAboveToolBar(const CRect& client) {
    if (m_wndFileList.m_hWnd == nullptr)
        return 0;
    // 200 pixels with the drop-down list; the closed box keeps the height of its field.
    m_wndFileList.SetWindowPos(nullptr, client.left, client.top, client.Width(), 200, SWP_NOACTIVATE | SWP_NOZORDER);
    CRect box;
    // These are screen coordinates, of which the height alone is used.
    m_wndFileList.GetWindowRect(&box);
    return box.Height();
}

// The combo box reports a choice by the user as WM_COMMAND with its id in the low word and the
// notification in the high word. SetCurSel sends no such message, so code that selects an item
// must refresh the values itself.
BOOL CPropertiesFileWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == ID_FILE_SELECTOR && HIWORD(wParam) == CBN_SELCHANGE) {
        OnFileSelected();
        return TRUE;
    }
    return CPropertiesPane::OnCommand(wParam, lParam);
}

// The order matters: SetLoadedFiles makes the header visible, so it is hidden again afterwards.
void CPropertiesFileWnd::ShowNoFile() {
    SetLoadedFiles(nullptr);
    m_pHeader->Show(FALSE, TRUE);
}

// The list is filled before the values are shown because ShowHeaderValues asks the combo box which
// file is selected. The header is shown with a layout, so the grid must already hold the tree.
void CPropertiesFileWnd::SetLoadedFiles(CLoadedFiles* files) {
    m_pHeader->Show(TRUE, TRUE);
    m_pFiles = files;
    RemoveVariableLengthRecords();
    FillFileList();
    ShowHeaderValues();
}

void CPropertiesFileWnd::FillFileList() {
    if (m_wndFileList.m_hWnd == nullptr)
        return;
    m_wndFileList.ResetContent();
    if (m_pFiles != nullptr)
        for (std::uint32_t i = 0; i < m_pFiles->GetFileCount(); ++i)
            m_wndFileList.AddString(CString::FromUtf8(m_pFiles->GetFile(i).GetFileName()));
    // On an empty list this selects nothing, and SelectedFile then returns null.
    m_wndFileList.SetCurSel(0);
}

// Null covers a missing model, a missing combo box, no selection and a file without a header, so
// callers need one test before they use GetHeader.
const CLasFile* CPropertiesFileWnd::SelectedFile() const {
    if (m_pFiles == nullptr || m_wndFileList.m_hWnd == nullptr)
        return nullptr;
    const int selected = m_wndFileList.GetCurSel();
    // GetCurSel gives -1 for no selection. The upper test covers a model that has fewer files than
    // when the list was filled.
    if (selected < 0 || static_cast<std::uint32_t>(selected) >= m_pFiles->GetFileCount())
        return nullptr;
    const CLasFile& file = m_pFiles->GetFile(static_cast<std::uint32_t>(selected));
    return file.GetHeader() != nullptr ? &file : nullptr;
}

// Without a file every value is emptied, so nothing of an earlier file remains in the rows.
void CPropertiesFileWnd::ShowHeaderValues() {
    const CLasFile* file = SelectedFile();
    for (std::size_t i = 0; i < HeaderRowCount; ++i)
        SetText(m_rows[i], file != nullptr ? ValueOf(file->GetHeader(), Rows[i]) : CString());
    // Known once the points were read.
    CString bounds;
    // Three results: empty while there is no point extent, the text of the problem if one is
    // described, or the text that the bounds hold.
    if (file != nullptr && file->GetPointExtent()) {
        const std::optional<std::string> problem = file->DescribeHeaderBounds();
        bounds = problem ? CString::FromUtf8(*problem) : Text(IDS_POINT_BOUNDS_HELD);
    }
    SetText(m_pBounds, bounds);
    m_wndPropList.AdjustLayout();
}

// The records of the new file are not loaded here; they wait for the user's command.
void CPropertiesFileWnd::OnFileSelected() {
    RemoveVariableLengthRecords();
    ShowHeaderValues();
}

// DeleteProperty frees the tree, so the pointer is cleared and a second call does nothing.
void CPropertiesFileWnd::RemoveVariableLengthRecords() {
    if (m_pVLRs != nullptr)
        m_wndPropList.DeleteProperty(m_pVLRs, TRUE, TRUE);
    m_pVLRs = nullptr;
}

// Rebuilds the record tree from scratch, so repeated commands do not add it twice. It stays absent
// if no file is selected, the header counts no records or reading them fails.
void CPropertiesFileWnd::ShowVariableLengthRecords() {
    RemoveVariableLengthRecords();
    const CLasFile* file = SelectedFile();
    if (file == nullptr)
        return;
    const std::uint32_t count = LasRecords::Load<std::uint32_t>(file->GetHeader() + CLasFile::NumberOfVLRs);
    if (count == 0)
        return;
    LASVLRTable table;
    try {
        table = file->GetVLRs();
    } catch (const std::exception&) {
        // A file that cannot be read shows no records; the program goes on.
        return;
    }
    auto* all = ReadOnlyGroup(Text(60066), false);
    all->AllowEdit(TRUE);
    // Stops at the smaller of the header's count and the records read: a count of 5 with 3 records
    // read shows 3.
    for (std::uint32_t i = 0; i < count && i < table.records.size(); ++i) {
        const LASVLR& record = table.records[i];
        auto* vlr = new CMFCPropertyGridProperty(Numbered(60067, static_cast<long long>(i) + 1));
        // Takes the description from the id after the name, so the text ids used below are even
        // and their descriptions odd.
        auto add = [&](UINT name, const CString& value) {
            vlr->AddSubItem(new CMFCPropertyGridProperty(Text(name), COleVariant(value), Text(name + 1)));
        };
        // A number needs both of its bytes; if the record ends before them the value stays empty,
        // where 0 would look like a stored value.
        auto number16 = [&](std::size_t offset) {
            return Present(record, offset, 2) == 2
                       ? Format("%u", static_cast<unsigned>(LasRecords::Load<std::uint16_t>(record.data + offset)))
                       : CString();
        };
        // The data length stored in the record itself, or 0 if the record ends before that field.
        // Present later cuts it to the bytes that were read.
        const std::size_t length = Present(record, 20, 2) == 2 ? LasRecords::Load<std::uint16_t>(record.data + 20) : 0;
        add(60068, number16(0));
        // The offset is capped at the record's size so that the pointer does not pass the end of
        // the data; Present then gives a width of 0 and the text is empty.
        add(60070, Bytes(record.data + std::min<std::size_t>(2, record.size), Present(record, 2, 16)));
        add(60072, number16(18));
        add(60074, number16(20));
        add(60076, Bytes(record.data + std::min<std::size_t>(22, record.size), Present(record, 22, 32)));
        // The data as far as the record's length and the bytes read reach.
        add(60078, Bytes(record.data + std::min(VLRHeaderSize, record.size), Present(record, VLRHeaderSize, length)));
        all->AddSubItem(vlr);
    }
    // Collapsed before it is added, so a long list of records does not fill the grid.
    all->Expand(FALSE);
    m_wndPropList.AddProperty(all, TRUE, TRUE);
    // Remembered so that RemoveVariableLengthRecords can find the tree; the grid owns it.
    m_pVLRs = all;
    m_wndPropList.AdjustLayout();
}
