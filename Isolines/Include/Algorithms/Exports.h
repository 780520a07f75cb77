#pragma once

#include <Algorithms/Interfaces.h>
#include <Core/Export.h>

// Factories: false only for a null out-parameter; the new object has one reference.
ZR_EXPORT bool CreateObjectIsolines(Algorithms::IIsolines** out);
ZR_EXPORT bool CreateMatrix(Algorithms::IMatrix** out);
ZR_EXPORT bool CreateQuantizer(Algorithms::IQuantizer** out);
ZR_EXPORT bool CreateCooccurrenceAnalysis(Algorithms::ICooccurrenceAnalysis** out);
