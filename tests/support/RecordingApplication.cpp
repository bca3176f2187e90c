// A stand-in for the application in the launcher and process-start tests: writes what it was started with
// to the file named by TOVIR_TEST_RECORD_FILE and ends. One "key=value" line each: the working folder,
// whether it leads a session of its own, whether SIGTERM is blocked, and every argument in order. The record
// is written under a temporary name and renamed, so that a reader never sees half of it.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main (int argc, char** argv)
{
    const char* recordPath = std::getenv ("TOVIR_TEST_RECORD_FILE");
    if (recordPath == nullptr)
        return 2;

    char workingFolder[4096] = {};
    if (::getcwd (workingFolder, sizeof (workingFolder)) == nullptr)
        return 3;

    sigset_t blocked;
    sigprocmask (SIG_BLOCK, nullptr, &blocked);

    const std::string partialPath = std::string (recordPath) + ".partial";
    {
        std::ofstream record (partialPath);
        record << "cwd=" << workingFolder << "\n";
        record << "sessionLeader=" << (::getsid (0) == ::getpid() ? 1 : 0) << "\n";
        record << "sigtermBlocked=" << sigismember (&blocked, SIGTERM) << "\n";
        for (int i = 1; i < argc; ++i)
            record << "arg=" << argv[i] << "\n";
        if (! record)
            return 4;
    }
    return std::rename (partialPath.c_str(), recordPath) == 0 ? 0 : 5;
}
