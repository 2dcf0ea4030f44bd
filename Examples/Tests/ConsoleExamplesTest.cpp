// The console examples over libLorixC.so and the test producer.
#include "ProducerFolder.h"

#include "RunProgram.h"

TEST(ConsoleExamples, BannerNoticeAndCameras)
{
    struct Case
    {
        const char* program;
        const char* banner;
        const char* listing;
    };
    const Case cases[] = {
        {LIST_CAMERAS, "/// Lorix API List Cameras Example ///\n", "Cameras found: 3\n"},
        {CAMERA_FACTORY, "/// Lorix API CameraFactory Example ///\n", "Cameras found by ID: 3\n"},
    };
    // The programs started below inherit this working folder and the cleared GENICAM_GENTL64_PATH,
    // so the folder must outlive the loops.
    ProducerFolder folder;
    for (const Case& c : cases) {
        // The second value starts with a blank because it is appended directly to the quoted
        // program path.
        for (const char* arguments : {"", " anything"}) {
            const ProgramOutcome outcome = RunProgram(std::string("'") + c.program + "'" + arguments);
            const std::string& output = outcome.output;
            EXPECT_EQ(outcome.status, 0);
            // With position 0, rfind can match at the very start only, which makes this a test for
            // a prefix.
            EXPECT_EQ(output.rfind("\n////", 0), 0u) << output;
            EXPECT_NE(output.find(c.banner), std::string::npos) << output;
            EXPECT_NE(output.find(c.listing), std::string::npos) << output;
            EXPECT_NE(output.find("/// Camera ID      : "), std::string::npos) << output;
            const bool notice =
                output.find("No parameters expected. Execution will not be affected by the provided parameter(s).\n\n") !=
                std::string::npos;
            // The notice must appear with an argument and be absent without one.
            EXPECT_EQ(notice, *arguments != '\0') << output;
        }
    }
}
