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

// The texts of a database that is not there: the connection's own, libpq's and the ODBC
// driver manager's (SQLSTATE class 08 and its words). Generic: also the system's words, which
// any connection gives (told as a database's only where a database failed).
bool IsDatabaseUnreachable(std::string_view text, bool generic) {
    for (std::string_view part :
         {"Failed to execute the queued work of the connection", "Failed to connect to the database",
          "could not connect to server", "could not connect to the server", "connection to server at",
          "server closed the connection unexpectedly", "no connection to the server", "terminating connection",
          "The connection to the database server", "Not connected to the database", "Communication link failure",
          "SQLSTATE 08", "[08001]", "[08S01]", "[08006]", "[08004]", "[08003]"})
        if (text.find(part) != std::string_view::npos)
            return true;
    return generic && text.find("Connection refused") != std::string_view::npos;
}

} // namespace

std::string DatabaseFailureForUser(std::string_view technical) {
    if (IsDatabaseUnreachable(technical, true))
        return std::string("Podatkovna baza ni dosegljiva: povezave z njo ni mogoče vzpostaviti ali se je prekinila. "
                           "Preverite omrežno povezavo in poskusite znova.") +
               kSeeTheLog;
    return FailureForUser(technical);
}

std::string FailureForUser(std::string_view technical) {
    const char* text = TextOf(Platform::Network::Http::FindTransportFailure(technical));
    if (text != nullptr)
        return std::string(text) + kSeeTheLog;
    // A database's failure that reaches a box of its own (a mode that reads its table).
    if (IsDatabaseUnreachable(technical, false))
        return DatabaseFailureForUser(technical);
    return std::string(technical);
}

} // namespace Arb
