/*
 * Maps a result code to a fixed English sentence through one switch, with no state and no call to
 * the system.
 */
#include <Outside/Direct3D/Dxgi.h>

// The system's texts of the result codes this layer returns.
const char* ZRDirect3D_GetResultText(HRESULT result) {
    // HRESULT is signed and failure codes have the top bit set, so the cast lets the labels stand
    // as plain unsigned hex: E_INVALIDARG, negative as an HRESULT, is compared as 0x80070057.
    switch (static_cast<uint32_t>(result)) {
    // Each text is a string literal, so the caller may keep the pointer for the life of the
    // program and must not free it.
    case 0x00000000u: return "The operation completed successfully.";
    case 0x00000001u: return "Incorrect function.";
    case 0x80004001u: return "Not implemented";
    case 0x80004002u: return "No such interface supported";
    case 0x80004003u: return "Invalid pointer";
    case 0x80004004u: return "Operation aborted";
    case 0x80004005u: return "Unspecified error";
    case 0x8007000Eu: return "Not enough memory resources are available to complete this operation.";
    case 0x80070057u: return "The parameter is incorrect.";
    case 0x887A0001u:
        return "The application made a call that is invalid. Either the parameters of the call or the state of some "
               "object was incorrect.";
    case 0x887A0002u: return "Object was not found.";
    case 0x887A0003u: return "The buffer supplied is not big enough to hold the requested data.";
    case 0x887A0004u: return "The specified device interface or feature level is not supported on this system.";
    case 0x887A0005u:
        return "The GPU device instance has been suspended. Use GetDeviceRemovedReason to determine the appropriate "
               "action.";
    case 0x887A0006u:
        return "The GPU will not respond to more commands, most likely because of an invalid command passed by the "
               "calling application.";
    case 0x887A0007u:
        return "The GPU will not respond to more commands, most likely because some other application submitted "
               "invalid commands.";
    case 0x887A000Au:
        return "The GPU was busy at the moment when the call was made, and the call was neither executed nor "
               "scheduled.";
    case 0x887A0020u: return "An internal issue prevented the driver from carrying out the specified operation.";
    case 0x887A002Du: return "The operation depends on an SDK component that is missing or mismatched.";
    // An unlisted code such as 0x12345678 gives a valid pointer and not null, so a caller can
    // build a string from the result without a check.
    default: return "";
    }
}
