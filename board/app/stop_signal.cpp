#include "stop_signal.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace vboard {
namespace {

// A signal handler can only reach state of the process's own.
volatile sig_atomic_t g_stop_signal = 0;

void on_stop_signal(int signal) {
    if (g_stop_signal) _exit(128 + signal);
    g_stop_signal = signal;
}

}  // namespace

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM}) {
        // One the shell has us ignore (a background job's SIGINT) stays ignored.
        struct sigaction was {};
        if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

int stop_signal() { return g_stop_signal; }

}  // namespace vboard
