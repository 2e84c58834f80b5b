#include "tests/support/jack_server.h"

#include "tests/support/child_process.h"
#include "tests/support/jack_isolation.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <jack/jack.h>
#include <sys/wait.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr auto startLimit = std::chrono::seconds(10);
constexpr auto pollInterval = std::chrono::milliseconds(10);
constexpr auto stopLimit = std::chrono::seconds(5);

// Runs a program with its output thrown away; returns its exit status, or
// -1 when it could not be started.
int runQuietly(const std::vector<std::string>& arguments)
{
    const int nothing = open("/dev/null", O_RDWR);
    if (nothing < 0) {
        return -1;
    }
    const pid_t pid = startChild(arguments, nothing, nothing, nothing);
    close(nothing);
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool hasExited(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// Once per process, before its first server. Without the isolation the
// servers share the machine's registry with every other JACK server.
void isolateOnce()
{
    static const bool isolated = [] {
        std::string problem;
        if (isolateJack(problem)) {
            return true;
        }
        std::cerr << "warning: JACK runs in the machine's own /dev/shm (" << problem << "); see docs/testing.md, JACK isolation\n";
        return false;
    }();
    static_cast<void>(isolated);
}

} // namespace

JackServer startJackServer()
{
    isolateOnce();
    static int serial = 0;
    JackServer server;
    server.name = "qdtest" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    setenv("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);

    server.logPath = "/tmp/" + server.name + ".log";
    const int log = open(server.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nothing = open("/dev/null", O_RDONLY);
    if (log < 0 || nothing < 0) {
        // Without its log and input the server is not started.
        for (int fd : {log, nothing}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return server;
    }
    const pid_t pid = startChild({QDLINK_JACK_SERVER_SCRIPT, server.name}, nothing, log, log);
    close(log);
    close(nothing);
    if (pid < 0) {
        return server;
    }
    server.pid = pid;
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (hasExited(pid)) {
            server.pid = -1;
            return server;
        }
        if (runQuietly({"jack_lsp"}) == 0) {
            return server;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    // Too slow to answer: ended, its log kept for the test's message.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    server.pid = -1;
    return server;
}

std::string jackServerLog(const JackServer& server)
{
    std::ifstream log(server.logPath);
    return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
}

void stopJackServer(JackServer& server)
{
    if (server.pid <= 0) {
        if (!server.logPath.empty()) {
            unlink(server.logPath.c_str());
        }
        return;
    }
    kill(server.pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + stopLimit;
    while (!hasExited(server.pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(server.pid, SIGKILL);
            waitpid(server.pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    server.pid = -1;
    unlink(server.logPath.c_str());
}

std::vector<std::string> jackPortNames()
{
    std::vector<std::string> names;
    jack_client_t* client = jack_client_open("qdtest-probe", JackNoStartServer, nullptr);
    if (client == nullptr) {
        return names;
    }
    const char** ports = jack_get_ports(client, nullptr, nullptr, 0);
    for (std::size_t i = 0; ports != nullptr && ports[i] != nullptr; ++i) {
        names.emplace_back(ports[i]);
    }
    jack_free(ports);
    jack_client_close(client);
    return names;
}
