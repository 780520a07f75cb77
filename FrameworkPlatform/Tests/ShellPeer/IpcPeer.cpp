// A second process for the channel tests:
//   send <channel> <text>         sends the text; exit 1 with the error on stderr
//   sendsize <channel> <bytes>    sends that many 'x'
//   serve <lock> <channel>        takes the lock (exit 3 when taken), binds, prints "ready",
//                                 then prints each message as "<size>:<text>" until "Stop"
#include <Platform/Ipc.h>
#include <Platform/Logger.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

using namespace Platform::Windows::Process::Ipc;

int main(int argc, char** argv) {
    Platform::Logger::InstallLogFrontEnd();
    if (argc < 4)
        return 2;
    const std::string command = argv[1];
    try {
        if (command == "send" || command == "sendsize") {
            const std::string text = command == "send" ? std::string(argv[3]) : std::string(std::stoul(argv[3]), 'x');
            IpcChannel(CreateIpc(argv[2])).Send(text);
            return 0;
        }
        if (command == "serve") {
            InstanceLock lock(argv[2]);
            if (!lock.IsFirst()) {
                std::printf("second %d\n", lock.GetError());
                return 3;
            }
            const IpcChannel server(CreateIpcServer(argv[3]));
            const IpcChannel listener(CreateIpcListener(server.GetInterface().Get()));
            std::printf("ready\n");
            std::fflush(stdout);
            for (;;) {
                const std::string message = listener.Receive();
                const std::string text(message.c_str());
                std::printf("%zu:%s\n", message.size(), text.c_str());
                std::fflush(stdout);
                if (text == "Stop")
                    return 0;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 2;
}
