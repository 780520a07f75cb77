/*
 * Keeps the grid rows that show one LAS point and decides which of them are visible. The
 * constructor makes the rows and groups loose, Build joins them into one tree under m_pPoint, and
 * Write then fills the values as text. ShowFormat and HideOptional change visibility alone, so a
 * hidden row still gets its value from Write. Rows are found by their Row number, which also
 * indexes the table of text ids. Ownership stays here until Handed is called, after which the
 * destructor deletes nothing.
 */
#include "PointRows.h"

#include "PropertiesPane.h"

using namespace DalvoPane;

namespace {

// Name and description of each value row, in row order.
constexpr UINT Names[CPointRows::RowCount][2] = {
    {60039, 60080}, {60040, 60080}, {60041, 60080}, {60081, 60082}, {60083, 60084}, {60085, 60062},
    {60086, 60087}, {60088, 60089}, {60090, 60091}, {60092, 60093}, {60094, 60095}, {60096, 60097},
    {60098, 60099}, {60100, 60101}, {60102, 60103}, {60104, 60105}, {60106, 60107}, {60108, 60109},
    {60110, 60111}, {60112, 60113}, {60114, 60117}, {60115, 60117}, {60116, 60117},
};

} // namespace

// Nothing has a parent yet, so an object destroyed before Build must free each row and group
// singly. The second argument of ReadOnlyGroup makes the three inner groups value lists, while the
// outer one is a plain group.
CPointRows::CPointRows(bool raw)
    : m_pPoint(ReadOnlyGroup(Text(60120), false)), m_pCoordinates(ReadOnlyGroup(Text(60118), true)),
      m_pColor(ReadOnlyGroup(Text(60119), true)), m_pWavePoint(ReadOnlyGroup(Text(60121), true)), m_raw(raw) {
    // The row number picks the ids, so Names must keep the order of the enum: GpsTime is 12 and
    // takes the pair 60098 and 60099. A row added to the enum needs its pair at the same place.
    for (int i = 0; i < RowCount; ++i)
        m_rows[static_cast<std::size_t>(i)] = ReadOnlyRow(Names[i][0], Names[i][1]);
}

CPointRows::~CPointRows() {
    if (m_handed)
        return;
    // Rows not yet in the tree are deleted alone, the tree with its rows.
    for (CMFCPropertyGridProperty* row : m_rows)
        if (row->GetParent() == nullptr)
            delete row;
    // Groups come after the rows: deleting a group deletes the rows in it, and the loop above
    // would then read a parent from freed memory.
    for (CMFCPropertyGridProperty* group : {m_pCoordinates, m_pColor, m_pWavePoint})
        if (group->GetParent() == nullptr)
            delete group;
    delete m_pPoint;
}

// The order of the AddSubItem calls is the display order. The enum ranges used in the loops must
// stay contiguous: Intensity to GpsTime go in before the colour group, the wave packet rows after
// it.
void CPointRows::Build() {
    for (Row row : {X, Y, Z})
        m_pCoordinates->AddSubItem(m_rows[row]);
    m_pPoint->AddSubItem(m_pCoordinates);
    for (int row = Intensity; row <= GpsTime; ++row)
        m_pPoint->AddSubItem(m_rows[static_cast<std::size_t>(row)]);
    // The second FALSE skips the layout, since the tree has no grid to lay out yet. ShowRow passes
    // TRUE and so needs the tree to be in a grid.
    m_rows[GpsTime]->Show(FALSE, FALSE);
    for (Row row : {Red, Green, Blue})
        m_pColor->AddSubItem(m_rows[row]);
    m_pColor->Show(FALSE, FALSE);
    m_pPoint->AddSubItem(m_pColor);
    for (int row = WavePacketDescriptorIndex; row <= ReturnPointWaveformLocation; ++row)
        m_pPoint->AddSubItem(m_rows[static_cast<std::size_t>(row)]);
    for (Row row : {Xt, Yt, Zt})
        m_pWavePoint->AddSubItem(m_rows[row]);
    m_pPoint->AddSubItem(m_pWavePoint);
}

// Fills the rows without asking for the point format, so fields the format lacks are written too
// and it is left to ShowFormat to hide them. Visibility does not change here.
void CPointRows::Write(const LASPoint* point, const World* world) {
    if (point == nullptr) {
        for (CMFCPropertyGridProperty* row : m_rows)
            SetText(row, CString());
        return;
    }
    const int raw[3] = {point->GetX(), point->GetY(), point->GetZ()};
    // With two decimals, a world value of 1234.5 and a stored 123450, the row reads "1234.50
    // (123450)"; in raw mode or without world values it reads "123450". X + axis relies on X, Y
    // and Z being the first three rows.
    for (std::size_t axis = 0; axis < 3; ++axis)
        SetText(m_rows[X + axis], m_raw || world == nullptr
                                      ? Format("%i", raw[axis])
                                      : Format("%.*f (%i)", world->decimals[axis], world->xyz[axis], raw[axis]));
    auto number = [&](Row row, unsigned value) { SetText(m_rows[row], Format("%u", value)); };
    number(Intensity, point->GetIntensity());
    number(ReturnNumber, point->GetReturnNumber());
    number(NumberOfReturns, point->GetNumberOfReturns());
    number(ScanDirectionFlag, point->GetScanDirectionFlag());
    number(EdgeOfFlightLine, point->GetEdgeOfFlightLine());
    number(Classification, point->GetClassification());
    // The scan angle can be negative, so it bypasses the unsigned helper: -15 would come out there
    // as 4294967281.
    SetText(m_rows[ScanAngleRank], Format("%i", static_cast<int>(point->GetScanAngleRank())));
    number(UserData, point->GetUserData());
    number(PointSourceId, point->GetPointSourceId());
    SetText(m_rows[GpsTime], Format("%f", point->GetGpsTime()));
    number(Red, point->GetRed());
    number(Green, point->GetGreen());
    number(Blue, point->GetBlue());
    number(WavePacketDescriptorIndex, point->GetWavePacketDescriptorIndex());
    // The offset has 64 bits and would be cut by the helper's unsigned parameter.
    SetText(m_rows[WaveformDataOffset],
            Format("%llu", static_cast<unsigned long long>(point->GetWaveformDataOffset())));
    number(WaveformPacketSize, point->GetWaveformPacketSize());
    SetText(m_rows[ReturnPointWaveformLocation],
            Format("%f", static_cast<double>(point->GetReturnPointWaveformLocation())));
    SetText(m_rows[Xt], Format("%f", static_cast<double>(point->GetXt())));
    SetText(m_rows[Yt], Format("%f", static_cast<double>(point->GetYt())));
    SetText(m_rows[Zt], Format("%f", static_cast<double>(point->GetZt())));
}

void CPointRows::ShowRow(CMFCPropertyGridProperty* row, bool show) { row->Show(show ? TRUE : FALSE, TRUE); }

// A format outside 0 to 5 returns early and leaves the rows as the last call set them.
void CPointRows::ShowFormat(int format) {
    if (format < 0 || format > 5)
        return;
    // Format 1 gives GPS time alone, 2 colour alone, 3 both, 4 GPS time with the wave rows, 5 all
    // three; format 0 has none of them.
    const bool gps = format != 0 && format != 2;
    const bool color = format == 2 || format == 3 || format == 5;
    const bool wave = format == 4 || format == 5;
    ShowRow(m_rows[GpsTime], gps);
    ShowRow(m_pColor, color);
    for (int row = WavePacketDescriptorIndex; row <= ReturnPointWaveformLocation; ++row)
        ShowRow(m_rows[static_cast<std::size_t>(row)], wave);
    ShowRow(m_pWavePoint, wave);
}

// Leaves the same rows visible as ShowFormat(0), for use when there is no format to go by.
void CPointRows::HideOptional() {
    ShowRow(m_rows[GpsTime], false);
    ShowRow(m_pColor, false);
    for (int row = WavePacketDescriptorIndex; row <= ReturnPointWaveformLocation; ++row)
        ShowRow(m_rows[static_cast<std::size_t>(row)], false);
    ShowRow(m_pWavePoint, false);
}
