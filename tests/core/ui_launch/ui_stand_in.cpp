// Stands in for the interface process: `ui_stand_in --ui <mode> <folder>`.
// It writes "<folder>/started-<pid>" first, then:
//   crash   exits at once with status 3;
//   leave   exits by itself 300 ms later, writing "<folder>/left-<pid>";
//   hang    ignores SIGTERM and waits forever (only a kill ends it).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "--ui") != 0) return 2;
  const std::string mode = argv[2];
  const std::string folder = argv[3];
  const std::string pid = std::to_string(::getpid());
  std::ofstream(folder + "/started-" + pid) << pid;
  if (mode == "crash") return 3;
  if (mode == "leave") {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ofstream(folder + "/left-" + pid) << pid;
    return 0;
  }
  ::signal(SIGTERM, SIG_IGN);
  for (;;)
    ::pause();
}
