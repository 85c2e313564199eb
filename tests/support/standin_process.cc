/*
 * Lets a helper program report its listening port and then block until it is told to stop.
 * BlockStopSignals must run first, before any other threads start, because sigwait only receives
 * signals that are blocked in its caller. Left unblocked, SIGINT or SIGTERM would end the process
 * at once.
 */
#include "support/standin_process.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace kvx::test {
namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t signals = StopSignals();
  // The mask applies to the calling thread, and any thread it starts afterwards inherits it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void AnnouncePortAndWaitForStop(int port, const std::string& port_file) {
  if (!port_file.empty()) {
    // The port is written to a temporary file and then renamed, so a reader never sees a partly
    // written file.
    const std::string temporary = port_file + ".tmp";
    std::ofstream(temporary) << port << "\n";
    std::rename(temporary.c_str(), port_file.c_str());
  }
  // endl flushes the stream, so a starter reading the pipe sees the port at once.
  std::cout << port << std::endl;
  const sigset_t signals = StopSignals();
  int signal_number = 0;
  sigwait(&signals, &signal_number);
}

}  // namespace kvx::test
