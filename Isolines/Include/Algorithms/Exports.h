#pragma once

#include <Algorithms/Interfaces.h>
#include <Core/Export.h>

// Factories: false only for a null out-parameter (or an unknown type); the new object has one reference.
ZR_EXPORT bool CreateObjectIsolines(Algorithms::IIsolines** out);
ZR_EXPORT bool CreateMatrix(Algorithms::IMatrix** out);
ZR_EXPORT bool CreateQuantizer(Algorithms::IQuantizer** out);
ZR_EXPORT bool CreateCooccurrenceAnalysis(Algorithms::ICooccurrenceAnalysis** out);
ZR_EXPORT bool CreateCooccurrenceAnalysisOptimized(Algorithms::ICooccurrenceAnalysis** out);
// Types 0 to 3 combine the four directions by their mean, least, largest or normalised sum.
ZR_EXPORT bool CreateCooccurrenceAnalysisOptimizedInvariant(std::int32_t type, Algorithms::ICooccurrenceAnalysis** out);
ZR_EXPORT bool CreateFeatureExtraction(Algorithms::IFeatureExtraction** out);
