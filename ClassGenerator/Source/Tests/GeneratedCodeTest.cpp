// The class written for a simulated camera, hostile feature names included,
// compiles against the class API's headers.
#include "ClassGenTestSupport.h"
#include "CppTemplateProcessor.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace ClassGenTest;

TEST_F(SimulatedApi, GeneratedClassCompiles)
{
    m_Camera->AddInteger("Width", 640, 8, 4096, 8, "ImageFormatControl");
    m_Camera->AddFloat("ExposureTime", 1000.0, 10.0, 100000.0, 0.5, "AcquisitionControl");
    m_Camera->AddBoolean("ReverseX", false, "ImageFormatControl");
    m_Camera->AddString("DeviceUserID", "bench", "DeviceControl");
    m_Camera->AddEnumeration("PixelFormat", {{"Mono8", 17301505}, {"Mono16", 17825799}, {"a b", -1}, {"a_b", 5}},
                             "Mono8", "ImageFormatControl");
    m_Camera->AddEnumeration("NoEntries", {}, "", "ImageFormatControl");
    m_Camera->AddCommand("AcquisitionStart", "AcquisitionControl");
    m_Camera->AddRaw("LUTData", {1, 2, 3}, "LUT\\");
    m_Camera->SetAccess("ReverseX", true, false);
    // Hostile names and categories.
    m_Camera->AddInteger("x\");\nsystem(\"rm -rf /\");//", 0, 0, 1, 1, "Evil\\");
    m_Camera->AddInteger("class", 0, 0, 1, 1, "Evil\n#error injected");
    m_Camera->AddCommand("LrxErrorSuccess", "Evil");
    m_Camera->AddCommand("NULL", "Evil");
    m_Camera->AddInteger("Width ", 0, 0, 1, 1, "Evil");
    m_Camera->AddInteger("9lives", 0, 0, 1, 1, "Evil");
    m_Camera->AddBoolean("GetFeatureByName", false, "Evil");
    m_Camera->AddEnumeration("LrxInt64", {{"t", 1}}, "t", "Evil");
    m_Camera->AddEnumeration("E\xC3\x84", {{"\xC3\x9C", 1}}, "\xC3\x9C", "Evil");
    m_Camera->AddString("", "nameless", "Evil");
    ReadFeatures();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CppOptions options;
    options.className = "SimCamera";
    options.headerFileName = "SimCamera.h";
    options.sourceFileName = "SimCamera.cpp";
    options.headerTemplatePath = TEMPLATE_DIR "/CppTemplate.h";
    options.sourceTemplatePath = TEMPLATE_DIR "/CppTemplate.cpp";
    CppTemplateProcessor(options, Collector()).Run(dir.path(), false, m_Infos);
    ASSERT_FALSE(m_Log.filter("Error").size() > 0) << m_Log.join("\n").toStdString();

    QProcess compiler;
    compiler.setProcessChannelMode(QProcess::MergedChannels);
    compiler.start(CXX_COMPILER, {"-std=c++17", "-fsyntax-only", "-Wall", "-Werror", "-I", LORIXCPP_INCLUDE, "-I",
                                  LORIXC_INCLUDE, "-I", dir.path(), dir.filePath("SimCamera.cpp")});
    ASSERT_TRUE(compiler.waitForFinished(120000));
    EXPECT_EQ(compiler.exitCode(), 0) << compiler.readAll().toStdString();
}
