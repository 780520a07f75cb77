#pragma once

// The two panes of the waveform window: the file's waveform packet descriptors, and the
// plotted point with its index.

#include "PointRows.h"
#include "PropertiesPane.h"

#include <Las/CLasFile.h>

class CPropertiesWaveDescWnd : public CPropertiesPane {
public:
    // Rebuilds the grid: one collapsed group of six rows per descriptor.
    void ShowDescriptors(const LASWavePacketDescriptor* descriptors, std::size_t count);

protected:
    DECLARE_MESSAGE_MAP()
};

class CPropertiesWavePointWnd : public CPropertiesPane {
public:
    CPropertiesWavePointWnd();
    ~CPropertiesWavePointWnd() override;

    // The point (none: empty values) and its index in its file.
    void ShowPoint(const LASPoint* point, std::uint32_t index);

    CMFCPropertyGridProperty* m_pIndex;
    CPointRows m_rows;

protected:
    void BuildPropertyTree() override;
    DECLARE_MESSAGE_MAP()

private:
    bool m_bIndexHanded = false;
};
