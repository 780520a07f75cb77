#pragma once

// The rows of one point record, shared by the point pane of the main frame and the point
// pane of the waveform window: 23 values in the groups "Point", "Coordinates", "Color"
// and "Wave Point".

#include <Las/LASPoint.h>

#include <Outside/Mfc/AfxPropertyGridCtrl.h>

#include <array>

class CPointRows {
public:
    enum Row {
        X,
        Y,
        Z,
        Intensity,
        ReturnNumber,
        NumberOfReturns,
        ScanDirectionFlag,
        EdgeOfFlightLine,
        Classification,
        ScanAngleRank,
        UserData,
        PointSourceId,
        GpsTime,
        Red,
        Green,
        Blue,
        WavePacketDescriptorIndex,
        WaveformDataOffset,
        WaveformPacketSize,
        ReturnPointWaveformLocation,
        Xt,
        Yt,
        Zt,
        RowCount
    };

    // Rows with empty values and editing off; raw: the coordinates without world values.
    explicit CPointRows(bool raw);
    ~CPointRows();
    CPointRows(const CPointRows&) = delete;
    CPointRows& operator=(const CPointRows&) = delete;

    // Assembles the tree; "GPS Time" and "Color" start hidden. Once the tree is added to
    // a grid, the grid owns it.
    void Build();
    void Handed() { m_handed = true; }
    // A point's world coordinates and the decimals its file's scales give them.
    struct World {
        std::array<double, 3> xyz{};
        std::array<int, 3> decimals{};
    };
    // The values of a point (world: its world coordinates, when shown) or empty texts.
    void Write(const LASPoint* point, const World* world);
    // The optional rows as the point format has them; formats above 5 change nothing.
    void ShowFormat(int format);
    void HideOptional();

    CMFCPropertyGridProperty* m_pPoint;
    CMFCPropertyGridProperty* m_pCoordinates;
    CMFCPropertyGridProperty* m_pColor;
    CMFCPropertyGridProperty* m_pWavePoint;
    std::array<CMFCPropertyGridProperty*, RowCount> m_rows{};

private:
    void ShowRow(CMFCPropertyGridProperty* row, bool show);
    bool m_raw;
    bool m_handed = false;
};
