#include <Arb/FailureText.h>

#include <Platform/Http/TransportFailure.h>

namespace Arb {

namespace {

constexpr const char* kSeeTheLog = " Več informacij najdete v beležki (log).";

const char* TextOf(Platform::Network::Http::TransportFailure failure) {
    using Platform::Network::Http::TransportFailure;
    switch (failure) {
    case TransportFailure::CannotConnect:
        return "Povezave s strežnikom ni mogoče vzpostaviti. Preverite omrežno povezavo in poskusite znova.";
    case TransportFailure::HostNotFound:
        return "Strežnika ni mogoče najti. Preverite omrežno povezavo in naslov strežnika v nastavitvah.";
    case TransportFailure::TimedOut: return "Strežnik se ni odzval v predvidenem času. Poskusite znova pozneje.";
    case TransportFailure::ConnectionLost:
        return "Povezava s strežnikom se je prekinila, preden je prispel celoten odgovor. Poskusite znova.";
    case TransportFailure::SecureConnection:
        return "Varne povezave s strežnikom ni mogoče vzpostaviti: potrdilo strežnika ni veljavno ali ni zaupanja "
               "vredno.";
    case TransportFailure::RefusedAnswer:
        return "Odgovor strežnika je bil zavrnjen: prevelik je ali preusmerja na nedovoljen naslov.";
    case TransportFailure::None: break;
    }
    return nullptr;
}

} // namespace

std::string FailureForUser(std::string_view technical) {
    const char* text = TextOf(Platform::Network::Http::FindTransportFailure(technical));
    if (text == nullptr)
        return std::string(technical);
    return std::string(text) + kSeeTheLog;
}

} // namespace Arb
