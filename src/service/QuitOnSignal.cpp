/*
 * Carries signals into the Qt event loop through a non-blocking pipe, where ordinary code may run.
 * The pipe is at file scope because a signal handler gets no object pointer, so only one
 * QuitOnSignal may exist at a time.
 */
#include "service/QuitOnSignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int number)
{
    const char byte = static_cast<char>(number);
    // On a full pipe the write fails at once instead of stalling the interrupted thread.
    [[maybe_unused]] const auto ignored = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

QuitOnSignal::QuitOnSignal(QObject* parent) : QObject(parent)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("no pipe for the signals that end the program");
    m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        bool quit = false;
        bool hangUp = false;
        char byte = 0;
        // Empties the pipe, so signals that piled up give one emission of each kind.
        while (::read(g_signalPipe[0], &byte, 1) > 0) {
            if (byte == SIGHUP)
                hangUp = true;
            else
                quit = true;
        }
        // The local flag hides the signal of the same name, hence `this->`.
        if (hangUp) emit this->hangUp();
        if (quit) {
            m_bReceived = true;
            emit signalled();
        }
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

QuitOnSignal::~QuitOnSignal()
{
    // The handlers go first, so none writes to a closed descriptor.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    m_notifier.reset();
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}
