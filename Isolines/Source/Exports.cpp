/*
 * Creates the library's objects for callers that know only the interfaces: each function puts a
 * new object into the caller's pointer and returns true, or returns false and leaves the pointer
 * untouched.
 */
#include <Algorithms/Exports.h>

#include "CooccurrenceTextureAnalysisFastFeaturesImpl.h"
#include "CooccurrenceTextureAnalysisImpl.h"
#include "EigenMatrix.h"
#include "IsolinesImpl.h"
#include "QuantizerImpl.h"
#include "TextureAnalysisImpl.h"

namespace {

// Interface is deduced from out, so only the implementation has to be named.
template <class Implementation, class Interface>
bool Create(Interface** out) {
    if (out == nullptr)
        return false;
    *out = new Implementation();
    return true;
}

} // namespace

ZR_EXPORT bool CreateObjectIsolines(Algorithms::IIsolines** out) { return Create<Algorithms::IsolinesImpl>(out); }
ZR_EXPORT bool CreateMatrix(Algorithms::IMatrix** out) { return Create<Algorithms::EigenMatrix>(out); }
ZR_EXPORT bool CreateQuantizer(Algorithms::IQuantizer** out) { return Create<Algorithms::QuantizerImpl>(out); }
ZR_EXPORT bool CreateCooccurrenceAnalysis(Algorithms::ICooccurrenceAnalysis** out) {
    return Create<Algorithms::CooccurrenceTextureAnalysisImpl>(out);
}
ZR_EXPORT bool CreateCooccurrenceAnalysisOptimized(Algorithms::ICooccurrenceAnalysis** out) {
    // The direction is not fixed here; this analyser takes its angle with each window.
    if (out == nullptr)
        return false;
    *out = Algorithms::NewFastCooccurrenceAnalysis(false, 0);
    return true;
}
ZR_EXPORT bool CreateCooccurrenceAnalysisOptimizedInvariant(std::int32_t type,
                                                            Algorithms::ICooccurrenceAnalysis** out) {
    // The type is checked first because the factory gives null outside 0 to 3, and true must come
    // with an object.
    if (out == nullptr || type < 0 || type > 3)
        return false;
    *out = Algorithms::NewFastCooccurrenceAnalysis(true, type);
    return true;
}
ZR_EXPORT bool CreateFeatureExtraction(Algorithms::IFeatureExtraction** out) {
    return Create<Algorithms::TextureAnalysisImpl>(out);
}
