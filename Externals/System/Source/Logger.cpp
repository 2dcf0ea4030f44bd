#include "KPX/Tools/Logger.h"

#include "KPX/System/StaticData.h"

#include "FixedText.h"

#include <boost/thread/lock_guard.hpp>

namespace KPX {
namespace Tools {

boost::shared_ptr<Logger::Data> Logger::_GetStaticData()
{
    static KPX::System::StaticData::DataContainerTemplate<Data>* pPointer = nullptr;
    return KPX::System::StaticData::GetData(pPointer);
}

namespace {

// The logger's data, or none once the static data is released: a module released late at the
// end of the process may still log or reset the logger.
boost::shared_ptr<Logger::Data> DataUnlessReleased()
{
    try {
        return Logger::_GetStaticData();
    } catch (const KPX::System::Exception&) {
        return boost::shared_ptr<Logger::Data>();
    }
}

} // namespace

void Logger::Log(const std::string& message)
{
    const boost::shared_ptr<Data> data = DataUnlessReleased();
    if (!data)
        return;
    boost::lock_guard<boost::mutex> lock(data->mutex);
    if (data->logger)
        data->logger->Write(message);
}

void Logger::SetLogger(const boost::shared_ptr<Logger>& logger)
{
    if (!logger)
        KPX_SYSTEM_FAIL("No logger passed.");
    const boost::shared_ptr<Data> data = _GetStaticData();
    boost::lock_guard<boost::mutex> lock(data->mutex);
    data->logger = logger;
}

void Logger::ResetLogger()
{
    const boost::shared_ptr<Data> data = DataUnlessReleased();
    if (!data)
        return;
    boost::lock_guard<boost::mutex> lock(data->mutex);
    data->logger.reset();
}

} // namespace Tools
} // namespace KPX
