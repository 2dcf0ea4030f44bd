// The simulated camera's file access, driven through the class-based API the
// way a firmware upload drives a camera.
#include "ApiTestSupport.h"

namespace KPX {
namespace LrxAPI {
namespace Simulator {
namespace {

// Each test starts with SIM-1 open and two files, Firmware and UserData. An operation follows a
// fixed path: choose the file, set the open mode, select the operation, execute it, then read
// status and result. m_Camera goes through the API, while m_First prepares or checks the same
// camera directly.
class FileAccess : public ApiOverSimulator
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ApiOverSimulator::SetUp());
        // The 4 caps FileAccessLength, so ten bytes need three blocks. The features are added
        // before the camera is opened.
        m_First->AddFileAccess({"Firmware", "UserData"}, 1, 4, true);
        m_First->SetFileData("UserData", {7, 7, 7});
        m_Camera = OpenFirst();
    }
    std::string Text(const char* name)
    {
        FeaturePtr f = Feature(m_Camera, name);
        return ReadText([&](char* b, unsigned int& s) { return f->GetValue(b, s); });
    }
    long long Integer(const char* name)
    {
        // Starts at -1 so that a failed read cannot pass for a real size, offset or result of 0.
        long long value = -1;
        EXPECT_EQ(Feature(m_Camera, name)->GetValue(value), LrxErrorSuccess) << name;
        return value;
    }
    // Checks only that the command was accepted; whether the file operation worked is told by
    // FileOperationStatus. Its ASSERTs leave just this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void Execute(const char* operation)
    {
        ASSERT_EQ(Feature(m_Camera, "FileOperationSelector")->SetValue(operation), LrxErrorSuccess);
        ASSERT_EQ(Feature(m_Camera, "FileOperationExecute")->RunCommand(), LrxErrorSuccess);
    }
    // Writes in blocks bounded by FileAccessLength; gives the offsets read after each block.
    std::vector<long long> Write(const std::vector<unsigned char>& data)
    {
        std::vector<long long> offsets;
        EXPECT_EQ(Feature(m_Camera, "FileOperationSelector")->SetValue("Write"), LrxErrorSuccess);
        // The offset is set once, before the first block. The camera moves it on after each write,
        // which is what the returned list records.
        EXPECT_EQ(Feature(m_Camera, "FileAccessOffset")->SetValue(0), LrxErrorSuccess);
        size_t done = 0;
        // The limit of 100 blocks ends the loop even if the camera reports 0 bytes taken and done
        // stops growing.
        for (int block = 0; done < data.size() && block < 100; ++block) {
            long long minimum = 0, maximum = 0;
            EXPECT_EQ(Feature(m_Camera, "FileAccessLength")->GetRange(minimum, maximum), LrxErrorSuccess);
            // The last block is cut to what is left: ten bytes go as 4, 4 and 2.
            const long long length = std::min<long long>(maximum, static_cast<long long>(data.size() - done));
            EXPECT_EQ(Feature(m_Camera, "FileAccessLength")->SetValue(length), LrxErrorSuccess);
            EXPECT_EQ(Feature(m_Camera, "FileAccessBuffer")->SetValue(data.data() + done, static_cast<unsigned int>(length)),
                      LrxErrorSuccess);
            EXPECT_EQ(Feature(m_Camera, "FileOperationExecute")->RunCommand(), LrxErrorSuccess);
            EXPECT_EQ(Text("FileOperationStatus"), "Success");
            // Progress follows the number of bytes the camera reports as written, not the length
            // asked for.
            done += static_cast<size_t>(Integer("FileOperationResult"));
            offsets.push_back(Integer("FileAccessOffset"));
            // Checked after the offset is stored, so the block that ends the upload early is still
            // in the list.
            if (Text("FileProcessStatus") == "UpdateNotRequired")
                break;
        }
        return offsets;
    }

    CameraPtr m_Camera;
};

TEST_F(FileAccess, AWriteGoesInBlocksAndReadsBack)
{
    ASSERT_EQ(Feature(m_Camera, "FileSelector")->SetValue("Firmware"), LrxErrorSuccess);
    ASSERT_EQ(Feature(m_Camera, "FileOpenMode")->SetValue("Write"), LrxErrorSuccess);
    ASSERT_NO_FATAL_FAILURE(Execute("Open"));
    EXPECT_EQ(Text("FileOperationStatus"), "Success");
    const std::vector<unsigned char> image = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(Write(image), (std::vector<long long>{4, 8, 10}));
    ASSERT_NO_FATAL_FAILURE(Execute("Close"));
    EXPECT_EQ(m_First->FileData("Firmware"), image);
    EXPECT_EQ(Integer("FileSize"), 10);

    // The open mode belongs to the next Open, so the file is closed and opened again to change
    // from writing to reading.
    ASSERT_EQ(Feature(m_Camera, "FileOpenMode")->SetValue("Read"), LrxErrorSuccess);
    ASSERT_NO_FATAL_FAILURE(Execute("Open"));
    ASSERT_EQ(Feature(m_Camera, "FileOperationSelector")->SetValue("Read"), LrxErrorSuccess);
    // Offset 4 and length 4 pick the bytes at positions 4 to 7 of the image, which are 5, 6, 7 and
    // 8.
    ASSERT_EQ(Feature(m_Camera, "FileAccessOffset")->SetValue(4), LrxErrorSuccess);
    ASSERT_EQ(Feature(m_Camera, "FileAccessLength")->SetValue(4), LrxErrorSuccess);
    ASSERT_EQ(Feature(m_Camera, "FileOperationExecute")->RunCommand(), LrxErrorSuccess);
    FeaturePtr buffer = Feature(m_Camera, "FileAccessBuffer");
    unsigned int size = 0, filled = 0;
    // The call without a buffer only asks for the size; the second call fills a vector of that
    // size.
    ASSERT_EQ(buffer->GetValue(nullptr, size, filled), LrxErrorSuccess);
    std::vector<unsigned char> bytes(size);
    ASSERT_EQ(buffer->GetValue(bytes.data(), size, filled), LrxErrorSuccess);
    EXPECT_EQ(bytes, (std::vector<unsigned char>{5, 6, 7, 8}));
    ASSERT_NO_FATAL_FAILURE(Execute("Close"));

    // Each file has its own size; the other file was not touched.
    ASSERT_EQ(Feature(m_Camera, "FileSelector")->SetValue("UserData"), LrxErrorSuccess);
    EXPECT_EQ(Integer("FileSize"), 3);
}

// Nothing has been opened, yet the command itself still succeeds. The refusal appears in
// FileOperationStatus, and the result of 0 says that no byte was written.
TEST_F(FileAccess, OperationsOnAFileThatIsNotOpenFail)
{
    ASSERT_EQ(Feature(m_Camera, "FileSelector")->SetValue("Firmware"), LrxErrorSuccess);
    ASSERT_NO_FATAL_FAILURE(Execute("Close"));
    EXPECT_EQ(Text("FileOperationStatus"), "Failure");
    ASSERT_NO_FATAL_FAILURE(Execute("Write"));
    EXPECT_EQ(Text("FileOperationStatus"), "Failure");
    EXPECT_EQ(Integer("FileOperationResult"), 0);
}

TEST_F(FileAccess, ACommandActionCanEndTheWriteEarlyOrFailIt)
{
    ASSERT_EQ(Feature(m_Camera, "FileSelector")->SetValue("Firmware"), LrxErrorSuccess);
    ASSERT_EQ(Feature(m_Camera, "FileOpenMode")->SetValue("Write"), LrxErrorSuccess);
    ASSERT_NO_FATAL_FAILURE(Execute("Open"));
    m_First->SetCommandAction("FileOperationExecute", [](SimulatedCamera& camera) {
        camera.ChangeText("FileProcessStatus", "UpdateNotRequired");
    });
    // The first block is written and moves the offset to 4; then the changed process status stops
    // the loop, and the remaining two bytes are not sent.
    EXPECT_EQ(Write({1, 2, 3, 4, 5, 6}), (std::vector<long long>{4}));
    // Replaces the earlier action. The action runs after the operation has set its own status, so
    // "Overflow" is what remains after Close.
    m_First->SetCommandAction("FileOperationExecute", [](SimulatedCamera& camera) {
        camera.ChangeText("FileOperationStatus", "Overflow");
    });
    ASSERT_NO_FATAL_FAILURE(Execute("Close"));
    EXPECT_EQ(Text("FileOperationStatus"), "Overflow");
}

TEST_F(FileAccess, AnUnavailableFileAndAFailingBufferWriteAreVisible)
{
    m_First->SetEntryAvailable("FileSelector", "UserData", false);
    // Starts as true, so the check below passes only if the call really stores false.
    bool available = true;
    ASSERT_EQ(Feature(m_Camera, "FileSelector")->IsValueAvailable("UserData", available), LrxErrorSuccess);
    EXPECT_FALSE(available);
    // Hits one write only: the same write succeeds when repeated, as a caller's retry would find.
    m_First->InjectFailure("FileAccessBuffer", Access::Write, LrxErrorIO);
    const unsigned char byte = 1;
    EXPECT_EQ(Feature(m_Camera, "FileAccessBuffer")->SetValue(&byte, 1), LrxErrorIO);
    EXPECT_EQ(Feature(m_Camera, "FileAccessBuffer")->SetValue(&byte, 1), LrxErrorSuccess);
}

} // namespace
} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
