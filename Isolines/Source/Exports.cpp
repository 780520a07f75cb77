#include <Algorithms/Exports.h>

#include "CooccurrenceTextureAnalysisImpl.h"
#include "EigenMatrix.h"
#include "IsolinesImpl.h"
#include "QuantizerImpl.h"

namespace {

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
