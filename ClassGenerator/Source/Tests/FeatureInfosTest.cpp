/*
 * Checks how FeatureInfos::Create sorts a simulated camera's features and enumeration entries into
 * its two maps, and that a second Create replaces what the first one read. A test adds its
 * features to m_Camera before ReadFeatures, which plugs the camera, reads it into m_Infos and
 * closes it again.
 */
#include "ClassGenTestSupport.h"

using namespace ClassGenTest;

namespace {

// Keeps the vector's order, so comparing the result checks the sorting as well as the content.
std::vector<std::string> Names(const std::vector<KPX::LrxAPI::FeaturePtr>& features)
{
    std::vector<std::string> names;
    for (const KPX::LrxAPI::FeaturePtr& feature : features)
        names.push_back(FeatureName(feature));
    return names;
}

} // namespace

TEST_F(SimulatedApi, FeaturesByCategoryAndNameEntriesByValue)
{
    m_Camera->AddInteger("gain", 0, 0, 1, 1, "Analog");
    m_Camera->AddInteger("Gamma", 0, 0, 1, 1, "Analog");
    m_Camera->AddEnumeration("GainAuto", {{"Once", 5}, {"Off", 0}, {"Minus", -1}}, "Off", "Analog");
    m_Camera->AddInteger("Gain", 0, 0, 1, 1, "Analog");
    m_Camera->AddCommand("Loose");
    m_Camera->AddEnumeration("Empty", {}, "", "Zeta");
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    // Checked before the lookups by key, which would themselves add a category that is absent.
    ASSERT_EQ(m_Infos.m_featuresByCategory.size(), 3u);
    EXPECT_EQ(m_Infos.m_featuresByCategory.begin()->first, "");
    EXPECT_EQ(Names(m_Infos.m_featuresByCategory[""]), (std::vector<std::string>{"Loose"}));
    // Order is by character code, so capitals come first: "Gain" precedes the longer "GainAuto",
    // 'i' precedes 'm' in "Gamma", and "gain" is last.
    EXPECT_EQ(Names(m_Infos.m_featuresByCategory["Analog"]),
              (std::vector<std::string>{"Gain", "GainAuto", "Gamma", "gain"}));
    ASSERT_EQ(m_Infos.m_enumEntriesByFeature.size(), 2u);
    EXPECT_TRUE(m_Infos.m_enumEntriesByFeature["Empty"].empty());
    std::vector<long long> values;
    for (const KPX::LrxAPI::EnumEntry& entry : m_Infos.m_enumEntriesByFeature["GainAuto"]) {
        long long value = 0;
        entry.GetValue(value);
        values.push_back(value);
    }
    EXPECT_EQ(values, (std::vector<long long>{-1, 0, 5}));
}

TEST_F(SimulatedApi, ACameraWithoutFeaturesLeavesNothingBehind)
{
    m_Camera->AddInteger("Width", 1, 0, 9);
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    ASSERT_FALSE(m_Infos.m_featuresByCategory.empty());
    // Width from the first read would still be there if Create only added to the maps.
    m_System->Plug(SimulatedSystem::MakeCamera("BARE"));
    KPX::LrxAPI::CameraPtr bare;
    ASSERT_EQ(LorixSystem::GetInstance().OpenCameraByID("BARE", LrxAccessModeFull, bare), LrxErrorSuccess);
    EXPECT_EQ(m_Infos.Create(bare), LrxErrorSuccess);
    EXPECT_TRUE(m_Infos.m_featuresByCategory.empty());
    EXPECT_TRUE(m_Infos.m_enumEntriesByFeature.empty());
    bare->Close();
}
