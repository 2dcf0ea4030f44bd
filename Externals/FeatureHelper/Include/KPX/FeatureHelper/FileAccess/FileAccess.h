// The standard file-access features of one camera and its files. One
// FileAccess per camera; the file objects it hands out share its resolved
// features and may outlive it. No locks: one caller at a time per camera.
#pragma once

#include "KPX/FeatureHelper/FeatureAccess.h"
#include "KPX/FeatureHelper/FileAccess/File.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <map>
#include <string>
#include <vector>

namespace KPX {
namespace FeatureHelper {
namespace FileAccess {

class FileAccess : public virtual KPX::System::Object
{
public:
    // The file-access features of one camera, resolved once.
    class FeatureCollection : public virtual KPX::System::Object
    {
    public:
        explicit FeatureCollection(CameraPtr camera);

        CameraPtr GetCamera() const;
        FeaturePtr GetFileSelector() const;
        FeaturePtr GetFileOperationSelector() const;
        FeaturePtr GetFileOperationExecute() const;
        FeaturePtr GetFileOpenMode() const;
        FeaturePtr GetFileAccessBuffer() const;
        FeaturePtr GetFileAccessOffset() const;
        FeaturePtr GetFileAccessLength() const;
        FeaturePtr GetFileOperationStatus() const;
        FeaturePtr GetFileOperationResult() const;
        FeaturePtr GetFileSize() const;
        // Empty when the camera lacks FileProcessStatus.
        FeaturePtr GetFileProcessStatus() const;

        // The ten required features exist with their types.
        static bool IsCompatible(CameraPtr camera);
        static bool CheckFeature(CameraPtr camera, const std::string& name, LrxFeatureDataType type, bool optional);
        static FeaturePtr GetFeature(CameraPtr camera, const std::string& name, LrxFeatureDataType type,
                                     bool optional);

    private:
        CameraPtr m_camera;
        FeaturePtr m_fileSelector;
        FeaturePtr m_fileOperationSelector;
        FeaturePtr m_fileOperationExecute;
        FeaturePtr m_fileOpenMode;
        FeaturePtr m_fileAccessBuffer;
        FeaturePtr m_fileAccessOffset;
        FeaturePtr m_fileAccessLength;
        FeaturePtr m_fileOperationStatus;
        FeaturePtr m_fileOperationResult;
        FeaturePtr m_fileSize;
        FeaturePtr m_fileProcessStatus;
    };

    // The one implementation of File.
    class FileImpl : public File
    {
    public:
        FileImpl(boost::shared_ptr<FeatureCollection> collection, const std::string& name);
        // Closes the file when it was left open; a failure of that is ignored.
        ~FileImpl() override;

        CameraPtr GetCamera() const override;
        std::string GetName() const override;
        void Open(const std::string& mode) override;
        void Close() override;
        void Delete() override;
        void Write(const void* data, unsigned long size, ObserverPtr observer) override;
        void Write(const std::vector<unsigned char>& data, ObserverPtr observer) override;
        void Append(const void* data, unsigned long size, ObserverPtr observer) override;
        void Append(const std::vector<unsigned char>& data, ObserverPtr observer) override;
        void Read(unsigned char* buffer, std::uint64_t* size, ObserverPtr observer) const override;
        void Read(std::vector<unsigned char>& data, ObserverPtr observer) const override;
        std::vector<unsigned char> Read(ObserverPtr observer) const override;
        std::uint64_t GetSize() const override;

    private:
        void SelectFile() const;
        void SetOffset(long long offset) const;
        void SelectFileOperation(const std::string& operation) const;
        void ExecuteOperation() const;
        void ExecuteOperation(const std::string& operation) const;
        // Blocks of a write from the selected offset `start` on.
        void WriteBlocks(const unsigned char* data, unsigned long size, long long start,
                         const ObserverPtr& observer);
        // The block length for `remaining` bytes within FileAccessLength's range.
        long long BlockLength(std::uint64_t remaining, bool withCode) const;

        boost::shared_ptr<FeatureCollection> m_collection;
        std::string m_name;
        bool m_open;
    };

    explicit FileAccess(CameraPtr camera);

    static bool IsCompatible(CameraPtr camera);
    CameraPtr GetCamera() const;
    // The available files in the order of FileSelector's entries; a file still
    // held by a caller is handed out again as the same object.
    std::vector<boost::shared_ptr<File>> GetFiles();

private:
    boost::shared_ptr<FeatureCollection> m_collection;
    std::map<std::string, boost::weak_ptr<FileImpl>> m_files;
};

} // namespace FileAccess
} // namespace FeatureHelper
} // namespace KPX
