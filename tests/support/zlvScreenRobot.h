// Drives a lookup screen the way a user at the keyboard would: opens each
// picker's list and picks a row, types into every text box, presses
// Pesquisar. Used by the whole-session and soak tests; and reads what a
// grid painted.
#pragma once

#include <QString>
#include <QStringList>

class QImage;
class QRect;
class QWidget;

namespace zlv::test {

// Texts a careless or hostile user may type or paste.
const QStringList &hostileTexts();

// Types text one key event per character, as a keyboard delivers it, so
// the boxes' key filters apply.
void typeText(QWidget *target, const QString &text);

// One round over a screen: every enabled picker gets its list opened (F4),
// `steps` rows down and Enter; Pesquisar is pressed; then every editable
// box gets each of `texts` typed and pasted, with Pesquisar after each.
// Returns false when the screen closed itself on the way.
bool driveScreen(QWidget *screen, int steps, const QStringList &texts);

// The pixels of the rectangle of image drawn in a strong blue (the colour a
// screen's handler gives a grid cell), to tell who painted a cell.
int bluePixels(const QImage &image, const QRect &rect);

// Closes a screen and lets its deferred deletion run.
void closeScreen(QWidget *screen);

// Settings, code table and shared connection from a runtime directory
// (ZLVE.ini, ZLVE.udl), as the program does at start-up.
class RuntimeDatabase {
public:
    explicit RuntimeDatabase(const QString &dir);
    ~RuntimeDatabase();
    RuntimeDatabase(const RuntimeDatabase &) = delete;
    RuntimeDatabase &operator=(const RuntimeDatabase &) = delete;

private:
    struct Impl;
    Impl *m_impl;
};

}  // namespace zlv::test
