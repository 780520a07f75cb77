/*
 * Fetches whole maps and raw data for a service request and hands the result to the caller's
 * callback. A map is looked for in the cache folder first and requested over HTTP otherwise; data
 * always comes over HTTP. Reading, decoding and writing run on m_responseWorker, and results go
 * back through m_dispatcher, except when starting the request throws: then the callback is called
 * directly. Failures are logged and reach the caller as a null image or an array wrapper around
 * null, not as exceptions.
 */
#include <Common/ServiceTileFetcherBase.h>

#include <Common/CacheFiles.h>
#include <Common/ResponseHandler.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <MapServices/Limits.h>
#include <Pixmill/Exports.h>
#include <Platform/Logger.h>
#include <Platform/UrlRedaction.h>

#include <stdexcept>
#include <sys/stat.h>

namespace MapServices::impl {

namespace {

constexpr const char* SourceFile = "ServiceTileFetcherBase.cpp";

void LogException(const char* function, const std::exception& e) {
    Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Exception: %s",
                                Platform::Logger::RedactCredentials(e.what()).c_str());
    Platform::Logger::LogStackTrace();
}

// Stands for "no data" in callbacks that take an array by value: a wrapper around a null pointer,
// distinct from an array of size zero.
Data::Array NothingArray() { return Data::Array(Core::Ptr<Data::Interfaces::IArray>()); }

[[noreturn]] void ThrowNoResponse() {
    throw std::runtime_error("Interface is not accessible: " + Core::TypeName<Platform::Interfaces::IHttpResponse>());
}

// Null covers both an empty body and bytes that are no readable image; the error object is
// dropped, so callers cannot tell the two apart.
Core::Ptr<Pixmill::IImage> Decode(const void* data, std::uint64_t size) {
    Core::Ptr<Pixmill::IImage> image;
    Core::Ptr<Core::IErrorCode> error;
    if (size == 0 || !CreateImageFromMemoryStream(data, size, image.GetAddressOf(), error.GetAddressOf()))
        return nullptr;
    return image;
}

// Uses lstat, so a symbolic link counts as no regular file even when it points to one. This
// matches ReadFileNoFollow, which would refuse to open the link.
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// The folder is named after the low 32 bits of the cache hash in decimal: a hash of 0x100000005
// gives "5".
std::string ServiceTileFetcherBase::GetDirPath() {
    return CreateCacheFolder(std::filesystem::path(GetCacheFolderName()) / std::to_string(GetCacheHash() & 0xffffffffu),
                             "MapServices::impl::ServiceTileFetcherBase::GetDirPath");
}

// The name depends on the request's hash alone, so requests with equal hashes share one cached
// file.
std::string ServiceTileFetcherBase::GetMapFileName(const Core::Ptr<Interfaces::IServiceRequest>& request) {
    return std::to_string(request->GetHash()) + m_tileExtension;
}

std::string ServiceTileFetcherBase::GetCachedMapFilePath(const Core::Ptr<Interfaces::IServiceRequest>& request) {
    return (std::filesystem::path(GetDirPath()) / GetMapFileName(request)).string();
}

// A missing or empty body writes nothing and is no error, but a failed write throws, so callers
// that must still deliver a result have to catch it.
void ServiceTileFetcherBase::SaveMapResponse(Platform::Interfaces::IHttpResponse* response,
                                             const Core::Ptr<Interfaces::IServiceRequest>& request,
                                             const std::string& path) {
    if (response == nullptr || response->GetBodySize() == 0)
        return;
    const std::string target = path.empty() ? GetCachedMapFilePath(request) : path;
    CacheFiles::WriteFileAtomically(target, response->GetBody(), response->GetBodySize());
}

void ServiceTileFetcherBase::GetMapAsync(const ServiceImageRequestHandler& handler) {
    // The callbacks below outlive this call; each captures this reference so that the fetcher
    // still exists when they run.
    Core::Ptr<ServiceTileFetcherBase> self(this);
    try {
        std::string path;
        if (m_cacheEnabled) {
            // A cache that cannot be used is passed by: the map still comes from the network.
            try {
                path = GetCachedMapFilePath(handler.Request);
            } catch (const std::exception& e) {
                LogException("MapServices::impl::ServiceTileFetcherBase::GetMapAsync", e);
            }
        }
        if (!path.empty()) {
            // A regular file settles the request: if it then cannot be read or decoded, the
            // callback gets null and the network is not asked.
            if (IsRegularFile(path)) {
                m_responseWorker->Post([self, handler, path] {
                    Core::Ptr<Pixmill::IImage> image;
                    try {
                        Core::Ptr<Data::Interfaces::IArray> data =
                            CacheFiles::ReadFileNoFollow(path, Limits::MaxMapBytes);
                        if (data)
                            image = Decode(data->GetData(), data->GetSize());
                        // Caught a few lines below, so a file that cannot be opened and one that
                        // cannot be decoded are logged alike and end with a null image.
                        if (!image)
                            throw std::runtime_error("Invalid file!");
                    } catch (const std::exception& e) {
                        LogException("MapServices::impl::ServiceTileFetcherBase::GetMapAsync::<lambda_1>::operator ()",
                                     e);
                    }
                    // Stands outside the try block so that the callback is told after a failed
                    // read too.
                    self->m_dispatcher->Post([handler, image] {
                        if (handler.Callback)
                            handler.Callback(image.GetRaw());
                    });
                });
                return;
            }
        }
        // Reached when the cache is off, its path could not be made or it holds no file for this
        // request.
        Core::Ptr<Platform::Interfaces::IHttpRequest> http = CreateServiceHttpRequest(handler.Request);
        if (!http)
            throw std::runtime_error("Interface is not accessible: " +
                                     Core::TypeName<Platform::Interfaces::IHttpRequest>());
        // The returned flag can be ignored: when sending fails, SendWithHandler calls this handler
        // with null, which takes the ThrowNoResponse path and delivers null.
        SendWithHandler(http, [self, handler](Platform::Interfaces::IHttpResponse* response) {
            // Captures by reference because it is only called while this handler runs; the task it
            // posts runs later and therefore holds its own copy of the request handler.
            const auto deliverNull = [&] {
                self->m_dispatcher->Post([handler] {
                    if (handler.Callback)
                        handler.Callback(nullptr);
                });
            };
            try {
                if (response == nullptr)
                    ThrowNoResponse();
                const char* header = response->GetHeader("Content-Type");
                const std::string contentType = header != nullptr ? header : "";
                // The type must equal m_format exactly, since a map server may send an error
                // document with status 200. With "image/png" set, an answer of "text/xml" is
                // refused whatever its status.
                if (response->GetStatusCode() != 200 || contentType != self->m_format ||
                    response->GetBodySize() > Limits::MaxMapBytes) {
                    // Only a wrong type is reported as a refused answer; a bad status or an
                    // oversized body with the right type just delivers null.
                    if (contentType != self->m_format)
                        self->ReportRefusedAnswer(response);
                    deliverNull();
                    return;
                }
                self->ReportGoodAnswer();
                // The worker reads the body after this handler has returned, so the response needs
                // a reference of its own until then.
                Core::Ptr<Platform::Interfaces::IHttpResponse> kept(response);
                self->m_responseWorker->Post([self, handler, kept] {
                    // Decoded first: only a readable image is cached, and a failed write still delivers.
                    Core::Ptr<Pixmill::IImage> image = Decode(kept->GetBody(), kept->GetBodySize());
                    if (image && self->m_cacheEnabled) {
                        try {
                            // The empty path makes SaveMapResponse work out the request's cache
                            // file itself.
                            self->SaveMapResponse(kept.GetRaw(), handler.Request, {});
                        } catch (const std::exception& e) {
                            LogException("MapServices::impl::ServiceTileFetcherBase::GetMapAsync::<lambda_2>::"
                                         "operator ()::<lambda_1>::operator ()",
                                         e);
                        }
                    }
                    self->m_dispatcher->Post([handler, image] {
                        if (handler.Callback)
                            handler.Callback(image.GetRaw());
                    });
                });
            } catch (const std::exception& e) {
                LogException("MapServices::impl::ServiceTileFetcherBase::GetMapAsync::<lambda_2>::operator ()", e);
                deliverNull();
            }
        });
    } catch (const std::exception& e) {
        LogException("MapServices::impl::ServiceTileFetcherBase::GetMapAsync", e);
        if (handler.Callback)
            handler.Callback(nullptr);
    }
}

// Follows the network half of GetMapAsync, with no cache and no check of the content type: status
// 200 and a body within MaxCoverageBytes are enough.
void ServiceTileFetcherBase::GetDataAsync(const ServiceDataRequestHandler& handler) {
    Core::Ptr<ServiceTileFetcherBase> self(this);
    try {
        Core::Ptr<Platform::Interfaces::IHttpRequest> http = CreateServiceHttpRequest(handler.Request);
        if (!http)
            throw std::runtime_error("Interface is not accessible: " +
                                     Core::TypeName<Platform::Interfaces::IHttpRequest>());
        SendWithHandler(http, [self, handler](Platform::Interfaces::IHttpResponse* response) {
            const auto deliverNothing = [&] {
                self->m_dispatcher->Post([handler] {
                    if (handler.Callback)
                        handler.Callback(NothingArray());
                });
            };
            try {
                if (response == nullptr)
                    ThrowNoResponse();
                if (response->GetStatusCode() != 200 || response->GetBodySize() > Limits::MaxCoverageBytes) {
                    deliverNothing();
                    return;
                }
                Core::Ptr<Platform::Interfaces::IHttpResponse> kept(response);
                self->m_responseWorker->Post([self, handler, kept] {
                    // Set to "no data" beforehand, so that an exception while the array is made or
                    // filled still leaves something to deliver.
                    Data::Array result = NothingArray();
                    try {
                        Core::Ptr<Data::Interfaces::IArray> array;
                        if (!Data_CreateArray(array.GetAddressOf()) || !array)
                            throw std::runtime_error("Cannot create an array");
                        array->Assign(kept->GetBody(), 1, kept->GetBodySize());
                        result = Data::Array(std::move(array));
                    } catch (const std::exception& e) {
                        LogException("MapServices::impl::ServiceTileFetcherBase::GetDataAsync::<lambda_1>::"
                                     "operator ()::<lambda_1>::operator ()",
                                     e);
                    }
                    self->m_dispatcher->Post([handler, result] {
                        if (handler.Callback)
                            handler.Callback(result);
                    });
                });
            } catch (const std::exception& e) {
                LogException("MapServices::impl::ServiceTileFetcherBase::GetDataAsync::<lambda_1>::operator ()", e);
                deliverNothing();
            }
        });
    } catch (const std::exception& e) {
        LogException("MapServices::impl::ServiceTileFetcherBase::GetDataAsync", e);
        if (handler.Callback)
            handler.Callback(NothingArray());
    }
}

} // namespace MapServices::impl
