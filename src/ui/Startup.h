#pragma once
// The program's start-up pieces, shared by the program and its tests.
#include <QString>

class QApplication;

namespace qakb::ui {

// Right-to-left layout, substitutes for the named Persian fonts, balloon-style
// hints shown 200 ms after the pointer rests.
void setupApplicationLook(QApplication &app);

// Creates the working windows once, in their fixed order, each running its
// creation step; an error in a creation step is shown and start-up goes on.
void createWorkingWindows();
// Destroys them in reverse order.
void destroyWorkingWindows();

} // namespace qakb::ui
