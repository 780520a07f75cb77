// The shared names of planning: each function gives exactly its text.
#include <Tarsel/Keys.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Pairs a key function's address with the text it must return. The functions are stored uncalled,
// so the test loop makes the calls.
struct KeyCase {
    const char* (*Function)();
    const char* Text;
};

TEST(TarselKeys, EveryFunctionGivesItsText) {
    using namespace Tarsel::Keys;
    // In the last row the text differs from the function's name, because the key has dots where an
    // identifier cannot. MxAssetNum and MxAssetNumber are two separate keys and need a row each.
    const KeyCase cases[] = {
        {RiskMidVeg, "RiskMidVeg"},
        {RiskHighVeg, "RiskHighVeg"},
        {Unchecked, "Unchecked"},
        {Cancelled, "Cancelled"},
        {NotAtRisk, "NotAtRisk"},
        {Done, "Done"},
        {InMaximo, "InMaximo"},
        {Checked, "Checked"},
        {State, "State"},
        {SpanId, "SpanId"},
        {SpanName, "SpanName"},
        {ICName, "ICName"},
        {MxAssetNum, "MxAssetNum"},
        {MidVegMinYear, "MidVegMinYear"},
        {HighVegMinYear, "HighVegMinYear"},
        {HasRestrictions, "HasRestrictions"},
        {HasMidVegRisk, "HasMidVegRisk"},
        {HasHighVegRisk, "HasHighVegRisk"},
        {SolveOwnership, "SolveOwnership"},
        {SourceId, "SourceId"},
        {Name, "Name"},
        {Id, "Id"},
        {Voltage, "Voltage"},
        {MxAssetNumber, "MxAssetNumber"},
        {MxLocation, "MxLocation"},
        {MxSiteId, "MxSiteId"},
        {AssessmentSpatialFilterOuterRadius, "Assessment.SpatialFilter.OuterRadius"},
    };
    // Wrapping the result in std::string compares characters instead of pointers. EXPECT lets the
    // loop go on after a mismatch.
    for (const KeyCase& c : cases)
        EXPECT_EQ(std::string(c.Function()), c.Text);
}

} // namespace
