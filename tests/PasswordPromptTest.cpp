// The password prompt of mirovar-cli on a pseudo-terminal: the echo off while the password is
// typed, and back on however the prompt ends.

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// A bound on every wait for the child, so that a fault ends the test instead of holding it.
constexpr int kPatienceMs = 60'000;

bool EchoOn(int terminal) {
    termios settings{};
    return ::tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

// Reads what the child writes to the terminal, from its master side, until it holds `text`.
bool WaitForText(int master, const std::string& text, std::string& seen) {
    for (int waited = 0; seen.find(text) == std::string::npos; waited += 100) {
        if (waited >= kPatienceMs) return false;
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) return false;
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// The prompt is printed before the echo goes off.
bool WaitForEchoOff(int slave) {
    for (int waited = 0; EchoOn(slave); waited += 10) {
        if (waited >= kPatienceMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(PasswordPromptTest, TheEchoComesBackOnEveryWayOut) {
    const struct {
        const char* name;
        const char* typed; // on the terminal, or nullptr
        int sent;          // a signal sent to the process, or 0
        int ending;        // the signal that ends the process; 0: it exits
    } cases[] = {
        {"Enter", "secret\n", 0, 0},
        {"end of input", "\x04", 0, 0},
        {"Ctrl-C", "\x03", 0, SIGINT},
        {"Ctrl-\\", "\x1c", 0, SIGQUIT},
        {"SIGTERM", nullptr, SIGTERM, SIGTERM},
        {"SIGHUP", nullptr, SIGHUP, SIGHUP},
    };
    for (const auto& c : cases) {
        int master = -1;
        int slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << c.name;
        ASSERT_TRUE(EchoOn(slave)) << c.name;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0) << c.name;
        if (child == 0) {
            // The terminal becomes the child's own, as a shell gives it to the command it
            // runs; the server refuses at once.
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                ::dup2(slave, fd);
            ::close(master);
            ::close(slave);
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::unsetenv("MIROVAR_PASSWORD");
            ::execl(MIROVAR_CLI, MIROVAR_CLI, "sql", "--postgresql", "--server", "127.0.0.1",
                    "--port", "1", "--database", "base", "--user", "user",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::string seen;
        const bool prompted = WaitForText(master, "Пароль: ", seen) && WaitForEchoOff(slave);
        EXPECT_TRUE(prompted) << c.name << ": " << seen;
        if (!prompted) {
            ::kill(child, SIGKILL);
        } else {
            if (c.typed) {
                const auto length = static_cast<ssize_t>(std::strlen(c.typed));
                EXPECT_EQ(::write(master, c.typed, static_cast<std::size_t>(length)), length)
                    << c.name;
            }
            if (c.sent) ::kill(child, c.sent);
        }
        // The output is drained while the child runs, so that it never waits on a full
        // terminal.
        int status = 0;
        for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; waited += 10) {
            if (waited >= kPatienceMs) ::kill(child, SIGKILL);
            pollfd ready{master, POLLIN, 0};
            char buffer[256];
            if (::poll(&ready, 1, 10) > 0 && ::read(master, buffer, sizeof buffer) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (c.ending)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.ending)
                << c.name << ": status " << status;
        else
            EXPECT_TRUE(WIFEXITED(status)) << c.name << ": status " << status;
        EXPECT_TRUE(EchoOn(slave)) << c.name;
        ::close(master);
        ::close(slave);
    }
}

} // namespace
