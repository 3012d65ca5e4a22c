// Start-up on the producer's Access database: the first start converts it
// into the user's cache folder behind a progress dialog; later starts open
// the copy at once.
#pragma once

class QWidget;

namespace zlv {

// Lets the main window's connection open Jet and ACE data links. The dialog
// and any notice are shown over parent.
void installAccessOpening(QWidget *parent);

}  // namespace zlv
