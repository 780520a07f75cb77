#include <ZR/Data/Exports.h>

#include <ZR/Data/Internal/DeflateReaderImpl.h>
#include <ZR/Data/Internal/LineReaderImpl.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>

namespace {

using ZR::Data::Compression::Deflate::impl::DeflateReaderImpl;

// A null source is accepted: reading then reports it. Failures return false.
bool CreateInflating(Platform::Interfaces::IStream* source, DeflateReaderImpl::Format format,
                     Platform::Interfaces::IStream** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        auto stream = Core::MakeObject<DeflateReaderImpl>(Core::Ptr<Platform::Interfaces::IStream>(source), format);
        Core::Ptr<Platform::Interfaces::IStream>(stream).MoveTo(out);
        return true;
    });
}

} // namespace

ZR_EXPORT bool ZRData_ReadDeflate(Platform::Interfaces::IStream* source, Platform::Interfaces::IStream** out,
                                  Core::IErrorCode** error) {
    return CreateInflating(source, DeflateReaderImpl::Format::RawDeflate, out, error);
}

ZR_EXPORT bool ZRData_ReadGZip(Platform::Interfaces::IStream* source, Platform::Interfaces::IStream** out,
                               Core::IErrorCode** error) {
    return CreateInflating(source, DeflateReaderImpl::Format::Gzip, out, error);
}

ZR_EXPORT bool ZRData_CreateLineReader(Platform::Interfaces::IStream* stream, std::uint64_t bufferSize,
                                       const char* separator, ZR::Interfaces::ILineReader** out,
                                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        auto reader = Core::MakeObject<ZR::Data::impl::LineReaderImpl>(
            Core::Ptr<Platform::Interfaces::IStream>(stream), bufferSize, separator != nullptr ? separator : "");
        Core::Ptr<ZR::Interfaces::ILineReader>(reader).MoveTo(out);
        return true;
    });
}
