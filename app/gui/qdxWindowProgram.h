#pragma once
// The program's start without arguments: the settings window when a display
// can be opened, else the usage and why (exit 2).

#include "app/qdxQDPConverter.h"

#include <iosfwd>
#include <string>

// Whether Qt can open a display: QT_QPA_PLATFORM set is taken as given;
// otherwise a Wayland compositor (with Qt's plugin for it present) or an X
// server must accept a connection. Checked before any QApplication exists,
// because Qt aborts the process when it cannot connect.
bool qdxDisplayAvailable();

inline constexpr const char* qdxNoDisplayMessage =
    "No display: the settings window cannot be opened. To convert, give a source file or folder.";

// Runs the settings window until it is closed; 0 then, 1 when the converter
// cannot be created (its message shown in a box), 2 without a display.
int QDPConverterWindowMain(int& argc, char** argv, std::ostream& err, TQDPConverterEnv env);
