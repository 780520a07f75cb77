// The growth simulation against numpy and GDAL's tools on 512 x 512 EPSG:3794 rasters that
// GDAL writes: the fit on the same samples (numpy.linalg.lstsq), one step (121 shifted
// maxima), and a whole run that gdal_calc.py and gdalinfo find never below its start.
#include <Core/Ptr.h>
#include <Tarsel/Modules/Simulation/SimulationAlgorithms.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace Tarsel::Modules::Simulation;
using ZR::Spatial::Raster::impl::RasterLayer;

// The path is relative, so it resolves against the working directory of the test process.
const std::string Script = "TestingData/Growth/growth_numpy.py";

// GoogleTest builds a new fixture object for each test, so each one has its own folder and its own
// rasters, and files such as step.tif or out.tif never meet those of another test.
class GrowthPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // The script's "make" command has to run first, because the tests load past.tif and
        // current.tif from this folder. A failed ASSERT here keeps the test body from running.
        const auto made = ZrTesting::RunCommand({"/usr/bin/python3", Script, "make", folder.Path().string()}, true);
        ASSERT_EQ(made.status, 0) << made.output;
    }

    // A new layer of the file and its object; the layer lives as long as the test.
    RasterObject Load(const std::string& name) {
        auto layer = Core::MakeObject<RasterLayer>();
        const auto result = layer->LoadFromFile(folder / name);
        // A throw is used because ASSERT macros only work in functions that return void.
        // GoogleTest reports the exception as a failure of the running test.
        if (layer->GetRasterObjectCount() != 1)
            throw std::runtime_error("cannot load " + name);
        layers.push_back(layer);
        return RasterObject(layer->GetRasterObject(0));
    }

    void Save(const RasterObject& object, const std::string& name) {
        ASSERT_TRUE(object->GetImage()->SaveToFile((folder / name).c_str()));
    }

    ZrTesting::CommandResult Peer(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"/usr/bin/python3", Script});
        return ZrTesting::RunCommand(arguments, true);
    }

    ZrTesting::TempFolder folder;
    std::vector<Core::Ptr<RasterLayer>> layers;
};

// Nine significant digits are enough for a float to be read back unchanged, so the script computes
// with the coefficients the step used. For example, 0.1f becomes 0.100000001.
std::string Number(float value) {
    std::ostringstream text;
    text.precision(9);
    text << value;
    return text.str();
}

TEST_F(GrowthPeer, FitAgreesWithNumpyOnTheSameSamples) {
    auto past = Load("past.tif");
    auto current = Load("current.tif");
    std::vector<FeatureVector> features;
    std::vector<float> growth;
    SampleMultiple(past, 3.0f, current, 1000, features, growth, 20261229);
    ASSERT_EQ(features.size(), 1000u);
    // The values are appended sample by sample, five to a row, so 1000 samples end as 5000
    // numbers. The size check on each feature vector keeps the rows aligned.
    FeatureMatrix matrix{std::int64_t(features.size()), 5, {}};
    {
        // The inner block closes the stream before the script opens the file; otherwise buffered
        // lines could still be missing from it.
        std::ofstream samples(folder / "samples.txt");
        samples.precision(9);
        for (std::size_t k = 0; k < features.size(); ++k) {
            ASSERT_EQ(features[k].size(), 5u);
            for (float f : features[k])
                samples << f << ' ';
            samples << growth[k] << '\n';
            matrix.values.insert(matrix.values.end(), features[k].begin(), features[k].end());
            EXPECT_GT(growth[k], 0.0f);
        }
        // The last line carries the coefficients of the tested fit, after the sample lines of five
        // features and a growth value.
        samples << "coefficients";
        for (float c : FitLeastSquares(matrix, growth))
            samples << ' ' << c;
        samples << '\n';
    }
    // The comparison is made in the script, and its exit status is the verdict.
    const auto fit = Peer({"fit", folder / "samples.txt"});
    EXPECT_EQ(fit.status, 0) << fit.output;
    std::cout << fit.output;
}

TEST_F(GrowthPeer, OneStepAgreesWithNumpysShiftedMaxima) {
    auto past = Load("past.tif");
    auto current = Load("current.tif");
    const GrowthModel model = LearnGrowthModel(past, current, 3.0f, 1000, 7);
    // A second load of the same file gives the step a destination of equal size, while `current`
    // stays its input.
    auto destination = Load("current.tif");
    PredictGrowthStep(destination, current, 2.0f, model);
    Save(destination, "step.tif");
    std::vector<std::string> arguments{"step", folder / "current.tif", folder / "step.tif"};
    for (float c : model.coeffs)
        arguments.push_back(Number(c));
    arguments.push_back(Number(model.interval));
    // This repeats the 2.0f given to PredictGrowthStep, so the two must change together.
    arguments.push_back("2");
    const auto step = Peer(arguments);
    EXPECT_EQ(step.status, 0) << step.output;
    std::cout << step.output;
}

TEST_F(GrowthPeer, ARunIsNeverBelowItsStartForGdal) {
    auto past = Load("past.tif");
    auto current = Load("current.tif");
    // Each raster is a separate load, so the run's output and work rasters share no layer with
    // `current`, which is also part of the learning pair.
    auto output = Load("current.tif"), start = Load("current.tif"), workB = Load("current.tif"),
         workA = Load("current.tif");
    SimulateGrowth(output, start, workB, workA, 7.0f, {LearningPair{{past}, 3.0f, current}}, 11);
    Save(output, "out.tif");
    const auto calc = ZrTesting::RunCommand({"gdal_calc.py", "-A", folder / "out.tif", "-B", folder / "current.tif",
                                             "--calc=A-B", "--outfile=" + (folder / "diff.tif"), "--quiet"},
                                            true);
    ASSERT_EQ(calc.status, 0) << calc.output;
    // With -mm gdalinfo computes the actual minimum and maximum of the pixels and prints them on
    // the line searched for below.
    const auto info = ZrTesting::RunCommand({"gdalinfo", "-mm", folder / "diff.tif"}, true);
    ASSERT_EQ(info.status, 0) << info.output;
    const std::string label = "Computed Min/Max=";
    const auto at = info.output.find(label);
    ASSERT_NE(at, std::string::npos) << info.output;
    std::istringstream values(info.output.substr(at + label.size()));
    double minimum = -1, maximum = -1;
    char comma = 0;
    // The char takes the comma between the numbers: "0.000,1.400" gives 0, ',' and 1.4.
    ASSERT_TRUE(values >> minimum >> comma >> maximum) << info.output;
    EXPECT_GE(minimum, 0.0) << info.output;
    // Seven years of growth of at least 0.2 m a step on the crowns.
    EXPECT_GT(maximum, 1.0) << info.output;
}

} // namespace
