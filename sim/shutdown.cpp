// SPDX-License-Identifier: Apache-2.0
// The simulated unit's shutdown. Nothing is shut down: the request goes to the
// effects log. The error mode then waits in pause() for the power cycle that a
// real unit would get; so that a simulated run ends, the shutdown sends the
// process a caught SIGALRM, which ends that wait. It repeats every 20 ms for
// half a minute, since one that arrives before the wait has begun would be
// lost and the process may be held off the processor for a while; a simulated
// error mode ends its process soon after. The process's SIGALRM disposition is
// replaced for this.
#include <signal.h>
#include <time.h>

#include "platform/appliance.h"
#include "sim/sim.h"

namespace sim {
namespace {

constexpr long kWakeIntervalNs = 20L * 1000 * 1000;
constexpr int kWakeSignals = 1500;

timer_t wake_timer;
volatile sig_atomic_t wakes_left = 0;

void set_wake_timer(long interval_ns) {
  itimerspec timing{};
  timing.it_interval.tv_nsec = interval_ns;
  timing.it_value.tv_nsec = interval_ns;
  ::timer_settime(wake_timer, 0, &timing, nullptr);
}

void on_wake(int) {
  wakes_left = wakes_left - 1;
  if (wakes_left <= 0) set_wake_timer(0);  // timer_settime is async-signal-safe
}

void wake_from_wait() {
  static bool created = [] {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    return ::timer_create(CLOCK_MONOTONIC, &event, &wake_timer) == 0;
  }();
  if (!created) return;
  struct sigaction action {};
  action.sa_handler = on_wake;
  // Everything else that runs meanwhile carries on as if nothing came.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, nullptr);
  wakes_left = kWakeSignals;
  set_wake_timer(kWakeIntervalNs);
}

}  // namespace
}  // namespace sim

extern "C" int sys_shutdown(void) {
  sim::append_effect("shutdown");
  sim::wake_from_wait();
  return 0;
}
