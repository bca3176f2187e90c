// A stand-in for the application in the launcher and process-start tests: writes what it was started with
// to the file named by TOVIR_TEST_RECORD_FILE and ends. One "key=value" line each: the working folder,
// whether it leads a session of its own, whether SIGTERM is blocked and SIGXFSZ ignored, what each open
// descriptor above standard error refers to, and every argument in order. The record is written under a
// temporary name and renamed, so that a reader never sees half of it.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

/** What the descriptors this program was started with, above standard error, refer to. */
static std::vector<std::string> inheritedFiles()
{
    std::vector<std::string> files;
    DIR* descriptors = ::opendir ("/proc/self/fd");
    if (descriptors == nullptr)
        return { "(unreadable)" };
    while (const auto* entry = ::readdir (descriptors))
    {
        const int descriptor = std::atoi (entry->d_name);
        if (entry->d_name[0] == '.' || descriptor <= 2 || descriptor == ::dirfd (descriptors))
            continue;
        char target[4096] = {};
        const auto length = ::readlink ((std::string ("/proc/self/fd/") + entry->d_name).c_str(), target, sizeof (target) - 1);
        files.push_back (length > 0 ? std::string (target, (size_t) length) : std::string (entry->d_name));
    }
    ::closedir (descriptors);
    return files;
}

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
    struct sigaction fileSizeAction {};
    sigaction (SIGXFSZ, nullptr, &fileSizeAction);
    const auto openFiles = inheritedFiles();

    const std::string partialPath = std::string (recordPath) + ".partial";
    {
        std::ofstream record (partialPath);
        record << "cwd=" << workingFolder << "\n";
        record << "sessionLeader=" << (::getsid (0) == ::getpid() ? 1 : 0) << "\n";
        record << "sigtermBlocked=" << sigismember (&blocked, SIGTERM) << "\n";
        record << "sigxfszIgnored=" << (fileSizeAction.sa_handler == SIG_IGN ? 1 : 0) << "\n";
        for (const auto& file : openFiles)
            record << "openFile=" << file << "\n";
        for (int i = 1; i < argc; ++i)
            record << "arg=" << argv[i] << "\n";
        if (! record)
            return 4;
    }
    return std::rename (partialPath.c_str(), recordPath) == 0 ? 0 : 5;
}
