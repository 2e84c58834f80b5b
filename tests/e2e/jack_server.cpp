/*
 * Runs a private jackd as a child process for a test and watches one of its ports. Starting puts
 * the server's name in this process's environment, which the spawned programs inherit and libjack
 * reads, so the readiness probe and the later port check reach the same server. A positive pid in
 * JackServer stands for a child not yet reaped; the start and stop paths set it to -1 once the
 * child is gone.
 */
#include "tests/e2e/jack_server.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <jack/jack.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr auto startLimit = std::chrono::seconds(10);
constexpr auto pollInterval = std::chrono::milliseconds(50);
constexpr auto stopLimit = std::chrono::seconds(5);

// Runs a program with its output thrown away; returns its exit status, or
// -1 when it could not be started.
int runQuietly(const std::vector<const char*>& arguments)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const char* argument : arguments) {
        argv.push_back(const_cast<char*>(argument));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed by a signal also gives -1, so 0 means a normal exit with success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls without blocking: waitpid gives 0 while the child runs. The call that returns true also
// reaps the child, so its pid must not be used afterwards.
bool hasExited(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

} // namespace

JackServer startJackServer()
{
    static int serial = 0;
    JackServer server;
    // Process 1234 gets "qdtest1234-1", then "qdtest1234-2", so neither parallel test processes
    // nor repeated starts share a name.
    server.name = "qdtest" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    setenv("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
    // Keeps libjack from launching a server itself, which could make the probe below succeed
    // without this jackd.
    setenv("JACK_NO_START_SERVER", "1", 1);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // -S: synchronous mode; without it MIDI events get lost under load.
    std::vector<const char*> arguments{"jackd", "-n", server.name.c_str(), "-S", "--no-realtime", "-d", "dummy",
                                       "-r", "48000", "-p", "16", nullptr};
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "jackd", &actions, nullptr, const_cast<char**>(arguments.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return server;
    }
    server.pid = pid;
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (hasExited(pid)) {
            // Already reaped by hasExited; a later stop must not signal a pid the system may have
            // reused.
            server.pid = -1;
            return server;
        }
        if (runQuietly({"jack_lsp"}) == 0) {
            return server;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    // Out of time: this also sets the pid to -1, by which the caller sees the failure.
    stopJackServer(server);
    return server;
}

void stopJackServer(JackServer& server)
{
    // kill() takes 0 and negative values as process groups or, for -1, every process it may
    // signal.
    if (server.pid <= 0) {
        return;
    }
    kill(server.pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + stopLimit;
    while (!hasExited(server.pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(server.pid, SIGKILL);
            // SIGKILL cannot be caught, so this wait may block; it reaps the child.
            waitpid(server.pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    server.pid = -1;
}

bool waitForConnection(const std::string& portName, std::chrono::milliseconds limit)
{
    jack_client_t* client = jack_client_open("qdtest-probe", JackNoStartServer, nullptr);
    if (client == nullptr) {
        return false;
    }
    bool connected = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!connected && std::chrono::steady_clock::now() < deadline) {
        // Looked up anew in each round, since the port may not be registered yet. A connection to
        // any peer counts.
        jack_port_t* port = jack_port_by_name(client, portName.c_str());
        connected = port != nullptr && jack_port_connected(port) > 0;
        if (!connected) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    jack_client_close(client);
    return connected;
}
