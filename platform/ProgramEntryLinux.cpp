#include "platform/ProgramEntry.h"
#include "platform/Platform.h"

int main (int argc, char* argv[])
{
    tovir::platform::prepareProgramStart();

    // The program reads one command line, as Windows hands it over: the arguments joined by blanks.
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    return tovir::platform::runProgram (arguments.joinIntoString (" "));
}
