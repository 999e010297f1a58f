/*
 * Runs the launcher either as a systemd notify service or in a debug console. Both paths build
 * CWebEngine_Service, which loads the settings and opens the hub, then wait for a stop and close
 * the hub. The waits need SIGINT and SIGTERM blocked beforehand by BlockStopSignals, so that
 * sigwaitinfo and signalfd receive them rather than their default actions. RunServiceCommand
 * carries out the install, remove and start arguments through the service-unit helpers.
 */
#include "launcher/LauncherService.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "launcher/LauncherTrace.h"
#include "launcher/ServiceUnit.h"
#include "platform/Folders.h"

namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

void WaitForStopSignal() {
  const sigset_t signals = StopSignals();
  // Retried on EINTR; any other failure returns as if a stop had come.
  while (sigwaitinfo(&signals, nullptr) < 0 && errno == EINTR) {
  }
}

// One character on standard input, or a stop signal. Standard input at its end
// (or closed) no longer counts: then only a signal stops.
void WaitForKeyOrStopSignal() {
  const sigset_t signals = StopSignals();
  // The signals must already be blocked for signalfd to receive them; without a signalfd only a
  // signal can end the wait.
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (signalFd < 0) {
    WaitForStopSignal();
    return;
  }
  bool watchInput = true;
  for (;;) {
    pollfd entries[2] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // Once input is given up only the signal fd is polled, so an ended stdin cannot make poll
    // return at once on every pass.
    if (poll(entries, watchInput ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (entries[0].revents & POLLIN) break;
    if (watchInput && entries[1].revents) {
      char key = 0;
      // POLLNVAL, set for a closed descriptor, counts as a read error; a hang-up without data
      // reads 0.
      const ssize_t got = (entries[1].revents & POLLNVAL) ? -1 : read(STDIN_FILENO, &key, 1);
      if (got > 0) break;
      // EINTR and EAGAIN keep watching; end of input or any other error stops the stdin watch.
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) watchInput = false;
    }
  }
  close(signalFd);
}

int RunAsService(CWebEngine_Service& service) {
  std::string error;
  if (!service.Start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    // ERRNO lets systemd record a failure code beside the status text.
    sd_notifyf(0, "STATUS=Start failed: %s\nERRNO=%d", error.c_str(), EIO);
    // Stop still runs to close whatever Init started before it failed.
    service.Stop();
    return 1;
  }
  // Start succeeded, so Hub() is set and the port read here is the bound one.
  sd_notifyf(0, "READY=1\nSTATUS=Listening on 127.0.0.1:%u", static_cast<unsigned>(service.Hub()->ListenPort()));
  WaitForStopSignal();
  sd_notify(0, "STOPPING=1");
  service.Stop();
  return 0;
}

int RunInConsole(CWebEngine_Service& service) {
  std::string error;
  if (!service.Start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    service.Stop();
    return 1;
  }
  std::printf("## Debug console mode ##\n");
  std::fflush(stdout);
  WaitForKeyOrStopSignal();
  service.Stop();
  return 0;
}

}  // namespace

bool CWebEngine_Service::Start(std::string* error) {
  std::optional<LauncherSettings> settings = LauncherSettings::Load(error);
  if (!settings) return false;
  // Missing values only warn, and the launcher still starts.
  if (settings->cipherKey.empty()) Trace("No request_cipher_key is configured: start requests cannot be read.");
  if (settings->allowedOrigins.empty()) Trace("No allowed_web_origins are configured: browsers' pages are refused.");
  hub_ = std::make_unique<CCommunication>(std::move(*settings));
  if (!hub_->Init()) {
    if (error) *error = "the local web server cannot be started";
    return false;
  }
  return true;
}

// False both when Start never built a hub and when Close already ran.
bool CWebEngine_Service::Stop() { return hub_ && hub_->Close() == 1; }

bool StartedByServiceManager() {
  const char* pid = std::getenv("SYSTEMD_EXEC_PID");
  // The pid comparison keeps a process that merely inherited the variable from counting as started
  // by systemd.
  return pid && std::strtol(pid, nullptr, 10) == static_cast<long>(getpid());
}

void BlockStopSignals() {
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A peer that goes away must never end the process: sends use MSG_NOSIGNAL, and
  // this covers any other write.
  signal(SIGPIPE, SIG_IGN);
}

int RunServiceOrConsole() {
  CWebEngine_Service service;
  return StartedByServiceManager() ? RunAsService(service) : RunInConsole(service);
}

int RunServiceCommand(std::string_view argument) {
  const ServiceUnitSettings settings = ServiceUnitSettings::FromEnvironment();
  std::string error;
  bool ok = false;
  if (argument == "-i") {
    // The start is tried even when the installation failed: a unit installed
    // before may still be there to start.
    const bool installed = InstallLauncherService(settings, platform::ExecutablePath(), &error);
    std::string startError;
    const bool started = StartLauncherService(settings, &startError);
    // When both steps fail, both errors are kept, one per line.
    if (!started) error += (error.empty() ? "" : "\n") + startError;
    ok = installed && started;
  } else if (argument == "-u") {
    // A unit that is not running is removed all the same.
    std::string notRunning;
    // Its error is dropped; only the deletion decides the result.
    StopLauncherService(settings, &notRunning);
    ok = DeleteLauncherService(settings, &error);
  } else if (argument == "-s") {
    ok = StartLauncherService(settings, &error);
  } else {
    std::fprintf(stderr, "usage: %s [-i | -u | -s]\n", platform::ExecutablePath().c_str());
    return 1;
  }
  if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
  return ok ? 0 : 1;
}
