#pragma once

#include <Core/LogRecord.h>
#include <Core/Ptr.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHelpers.h>

#include <ZrTesting/LogCapture.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace ShapeServicesTests {

using ZrTesting::LogCapture;

} // namespace ShapeServicesTests
