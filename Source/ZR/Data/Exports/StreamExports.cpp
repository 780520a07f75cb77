/*
 * Wraps a source stream in an inflating stream or a line reader and hands the wrapper to the
 * caller. The two inflating exports share CreateInflating and differ in the format they pass.
 */
#include <ZR/Data/Exports.h>

#include <ZR/Data/Streams.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>

namespace {

// A null source is accepted: reading then reports it. Failures return false.
bool CreateInflating(Platform::Interfaces::IStream* source, ZR::Data::DeflateFormat format,
                     Platform::Interfaces::IStream** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        ZR::Data::CreateInflatingStream(Core::Ptr<Platform::Interfaces::IStream>(source), format).MoveTo(out);
        return true;
    });
}

} // namespace

ZR_EXPORT bool ZRData_ReadDeflate(Platform::Interfaces::IStream* source, Platform::Interfaces::IStream** out,
                                  Core::IErrorCode** error) {
    // Raw deflate data has no header or checksum around it, so a gzip source has to go through
    // ZRData_ReadGZip, whose format expects both.
    return CreateInflating(source, ZR::Data::DeflateFormat::RawDeflate, out, error);
}

ZR_EXPORT bool ZRData_ReadGZip(Platform::Interfaces::IStream* source, Platform::Interfaces::IStream** out,
                               Core::IErrorCode** error) {
    return CreateInflating(source, ZR::Data::DeflateFormat::Gzip, out, error);
}

ZR_EXPORT bool ZRData_CreateLineReader(Platform::Interfaces::IStream* stream, std::uint64_t bufferSize,
                                       const char* separator, ZR::Interfaces::ILineReader** out,
                                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // A null separator is replaced by empty text, so CreateLineReader gets a valid string
        // either way; bufferSize goes on unchanged.
        ZR::Data::CreateLineReader(Core::Ptr<Platform::Interfaces::IStream>(stream), bufferSize,
                                   separator != nullptr ? separator : "")
            .MoveTo(out);
        return true;
    });
}
