#include "platform/ProgramEntry.h"
#include "platform/Platform.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

// The Windows GUI entry point: the command line comes without the program's name, as typed.
int WINAPI wWinMain (HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    tovir::platform::prepareProgramStart();
    return tovir::platform::runProgram (juce::String (commandLine));
}
