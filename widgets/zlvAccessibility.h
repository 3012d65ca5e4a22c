// What the accessibility bus is told about our windows: a lookup screen is a
// plain top-level QWidget, which Qt would report as a "filler"; screen
// readers announce a window, with its title, when they enter one.
#pragma once

class QWidget;

namespace zlv {

// Marks a top-level widget as a window of the program for assistive
// technology: it reports the role Window, named by its title. Call it first
// thing in the window's constructor.
void markAsWindow(QWidget *window);

}  // namespace zlv
