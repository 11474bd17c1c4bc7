// A stand-in for the core in a process of its own, so that the client meets
// a server running another executable.
//   core_stand_in serve <name>   an IpcServer answering get_config
//   core_stand_in raw <name>     accepts one client and reports how many
//                                bytes it wrote before hanging up
// Prints "ready" once the name is served and ends when its stdin closes.

#include <iostream>
#include <string>

#include "core/ipc/server.h"

using namespace sorrelvox;

namespace {

void wait_for_stdin_to_close() {
  std::string line;
  while (std::getline(std::cin, line)) {
  }
}

int serve(const std::string& name) {
  ipc::IpcServer::Options options;
  options.name = name;
  options.handler = [](const ipc::Message& message) -> std::optional<ipc::Message> {
    const auto id = ipc::request_id(message);
    if (!id.has_value()) return std::nullopt;
    return ipc::reply(*id, ipc::Message{{"echo", message}});
  };
  ipc::IpcServer server(std::move(options));
  server.start();
  std::cout << "ready" << std::endl;
  wait_for_stdin_to_close();
  server.stop();
  return 0;
}

int raw(const std::string& name) {
  platform::PipeListener listener(name);
  platform::PipeEvent stop;
  std::cout << "ready" << std::endl;
  std::optional<platform::PipeHandle> client = listener.accept(stop);
  std::size_t received = 0;
  platform::OverlappedPipe channel(*client, stop);
  try {
    for (;;)
      received += channel.read().size();
  } catch (const platform::PipeClosed&) {
  }
  std::cout << "received " << received << " bytes" << std::endl;
  wait_for_stdin_to_close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  if (mode == "serve") return serve(argv[2]);
  if (mode == "raw") return raw(argv[2]);
  return 2;
}
