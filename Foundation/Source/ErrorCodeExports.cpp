#include <Core/ErrorCode.h>
#include <Data/Exports.h>

ZR_EXPORT bool Data_CreateErrorCode(const char* message, std::size_t length, int code, Core::IErrorCode** out) {
    // A missing text with a length is refused; an empty message still makes an error
    // object, so a true result always comes with one.
    if (message == nullptr && length != 0)
        return false;
    try {
        Core::CheckOutPointer(out);
        Core::Ptr<Core::IErrorCode> error =
            Core::MakeError(code, length == 0 ? std::string() : std::string(message, length));
        error.MoveTo(out);
        return true;
    } catch (...) {
        return false;
    }
}
