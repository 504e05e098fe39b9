// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#include "platform/text_mode.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include <termios.h>
#include <unistd.h>

namespace deltatempo::platform {

namespace {

// Signals that end the process while the terminal is in single-key mode,
// and those of job control: Ctrl-Z stops it, fg or bg continues it.
constexpr std::array<int, 6> caughtSignals{SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT};

// The terminal's settings from before single-key mode: the one place they
// are kept, so that the signal handlers can put them back.
termios savedTerminal{};
volatile std::sig_atomic_t singleKeyModeActive = 0;
// True while the pause waits in single-key mode, stopped or not.
volatile std::sig_atomic_t waitingForKey = 0;
std::array<struct sigaction, caughtSignals.size()> savedActions{};

// Key presses arrive one at a time and unechoed; Ctrl-C still interrupts.
termios singleKeySettings()
{
    termios settings = savedTerminal;
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

void restoreTerminal()
{
    if (singleKeyModeActive != 0) {
        ::tcsetattr(STDIN_FILENO, TCSADRAIN, &savedTerminal);
        singleKeyModeActive = 0;
    }
}

// Puts the terminal back, then lets the signal end the process as it would
// have without us (the handler was installed with SA_RESETHAND).
extern "C" void restoreTerminalAndEnd(int signalNumber)
{
    const int savedErrno = errno;
    restoreTerminal();
    static_cast<void>(::raise(signalNumber));
    errno = savedErrno;
}

void setHandler(int signalNumber, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
}

// Ctrl-Z: hand the shell its terminal as it was, then stop as the default
// action would. Execution goes on here once the job is continued.
extern "C" void restoreTerminalAndStop(int signalNumber)
{
    const int savedErrno = errno;
    restoreTerminal();
    setHandler(signalNumber, SIG_DFL, 0);
    sigset_t stopping{};
    sigemptyset(&stopping);
    sigaddset(&stopping, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &stopping, nullptr);
    static_cast<void>(::raise(signalNumber));
    setHandler(signalNumber, restoreTerminalAndStop, 0);
    errno = savedErrno;
}

// Continued (fg) while the pause still waits: single-key mode again. The
// pause text is already on the screen.
extern "C" void reenterSingleKeyMode(int /*signalNumber*/)
{
    const int savedErrno = errno;
    if (waitingForKey != 0 && singleKeyModeActive == 0) {
        const termios settings = singleKeySettings();
        if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &settings) == 0) {
            singleKeyModeActive = 1;
        }
    }
    errno = savedErrno;
}

void catchSignals()
{
    for (std::size_t index = 0; index < caughtSignals.size(); ++index) {
        const int signalNumber = caughtSignals[index];
        ::sigaction(signalNumber, nullptr, &savedActions[index]);
        // A signal the user chose to ignore (or a shell without job control
        // had ignored) stays ignored.
        if (savedActions[index].sa_handler != SIG_DFL) {
            continue;
        }
        if (signalNumber == SIGTSTP) {
            setHandler(signalNumber, restoreTerminalAndStop, 0);
        } else if (signalNumber == SIGCONT) {
            setHandler(signalNumber, reenterSingleKeyMode, 0);
        } else {
            setHandler(signalNumber, restoreTerminalAndEnd, SA_RESETHAND);
        }
    }
}

void releaseSignals()
{
    for (std::size_t index = 0; index < caughtSignals.size(); ++index) {
        ::sigaction(caughtSignals[index], &savedActions[index], nullptr);
    }
}

bool enterSingleKeyMode()
{
    if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
        return false;
    }
    const termios settings = singleKeySettings();
    catchSignals();
    waitingForKey = 1;
    singleKeyModeActive = 1;
    if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &settings) != 0) {
        singleKeyModeActive = 0;
        waitingForKey = 0;
        releaseSignals();
        return false;
    }
    return true;
}

void leaveSingleKeyMode()
{
    waitingForKey = 0;
    restoreTerminal();
    releaseSignals();
}

// Returns once some input has arrived, at end of input, or on an error.
void readFromInput(char* buffer, std::size_t size)
{
    while (::read(STDIN_FILENO, buffer, size) < 0 && errno == EINTR) {
    }
}

}  // namespace

void waitForKey()
{
    if (::isatty(STDIN_FILENO) == 0) {
        char byte = 0;
        readFromInput(&byte, 1);
        return;
    }
    // One read takes the whole of a key that sends several bytes (arrows,
    // function keys), so none of it is left over for the shell.
    std::array<char, 32> key{};
    const bool singleKey = enterSingleKeyMode();
    readFromInput(key.data(), singleKey ? key.size() : 1);
    if (singleKey) {
        leaveSingleKeyMode();
    }
}

}  // namespace deltatempo::platform
