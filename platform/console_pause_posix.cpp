// SPDX-FileCopyrightText: 2026 the deltatempo developers
// SPDX-License-Identifier: MIT
#include "platform/console_pause.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <ostream>
#include <string_view>

#include <termios.h>
#include <unistd.h>

#include "platform/standard_streams.hpp"

namespace deltatempo::platform {

namespace {

constexpr std::string_view pausePrompt = "Premere un tasto per continuare . . . ";

// Signals that end the process while the terminal is in single-key mode.
constexpr std::array<int, 4> endingSignals{SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// The terminal's settings from before single-key mode: the one place they
// are kept, so that the signal handler can put them back.
termios savedTerminal{};
volatile std::sig_atomic_t singleKeyModeActive = 0;
std::array<struct sigaction, endingSignals.size()> savedActions{};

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

void catchEndingSignals()
{
    struct sigaction restoring {};
    restoring.sa_handler = restoreTerminalAndEnd;
    restoring.sa_flags = SA_RESETHAND;
    sigemptyset(&restoring.sa_mask);
    for (std::size_t index = 0; index < endingSignals.size(); ++index) {
        ::sigaction(endingSignals[index], nullptr, &savedActions[index]);
        // A signal the user chose to ignore stays ignored.
        if (savedActions[index].sa_handler == SIG_DFL) {
            ::sigaction(endingSignals[index], &restoring, nullptr);
        }
    }
}

void releaseEndingSignals()
{
    for (std::size_t index = 0; index < endingSignals.size(); ++index) {
        ::sigaction(endingSignals[index], &savedActions[index], nullptr);
    }
}

// Key presses arrive one at a time and unechoed; Ctrl-C still interrupts.
bool enterSingleKeyMode()
{
    termios settings{};
    if (::tcgetattr(STDIN_FILENO, &settings) != 0) {
        return false;
    }
    savedTerminal = settings;
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    catchEndingSignals();
    singleKeyModeActive = 1;
    if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &settings) != 0) {
        singleKeyModeActive = 0;
        releaseEndingSignals();
        return false;
    }
    return true;
}

void leaveSingleKeyMode()
{
    restoreTerminal();
    releaseEndingSignals();
}

// Returns once some input has arrived, at end of input, or on an error.
void readFromInput(char* buffer, std::size_t size)
{
    while (::read(STDIN_FILENO, buffer, size) < 0 && errno == EINTR) {
    }
}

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

}  // namespace

void pauseConsole()
{
    std::ostream& output = standardStreams().output;
    output << pausePrompt << std::flush;
    waitForKey();
    output << '\n' << std::flush;
}

}  // namespace deltatempo::platform
