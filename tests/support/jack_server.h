// A private JACK server for one test or benchmark run, started by
// scripts/jack-server in a /dev/shm of the process's own (see
// jack_isolation.h) under a unique name; stopped again by stopJackServer on
// every way out.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct JackServer {
    std::string name;
    pid_t pid = -1;
    std::string logPath; // jackd's output, removed when the server stops
};

// What jackd wrote, for the message of a test whose server did not start.
std::string jackServerLog(const JackServer& server);

// Starts jackd and waits, at most ten seconds, until it answers. Sets
// JACK_DEFAULT_SERVER for this process and the programs it starts. Returns a
// server whose pid is -1 when it did not come up.
JackServer startJackServer();

void stopJackServer(JackServer& server);

// The names of all ports on the server now; empty when it cannot be reached.
std::vector<std::string> jackPortNames();
