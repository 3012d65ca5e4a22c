// The window routine shared by the lookup screens.
#include "zlvScreenWindow.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QWidget>

#include "zlvAccessibility.h"
#include "zlvMessages.h"
#include "zlvOuterHeight.h"
#include "zlvScreenParts.h"

namespace zlv {

// The result goes to the QWidget constructor, so the frame is settled before the ScreenWindow
// exists.
Qt::WindowFlags ScreenWindow::flags(Frame frame) {
    if (frame == Frame::Sizable) {
        return Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
               Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    }
    // CustomizeWindowHint turns off the default title-bar hints, so a fixed window gets just the
    // ones listed and no minimise or maximise box.
    return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

// The screen must outlive this object, because the destructor still works through m_screen.
ScreenWindow::ScreenWindow(QWidget *screen) : m_screen(screen) {
    zlv::markAsWindow(screen);
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->installEventFilter(this);
}

ScreenWindow::~ScreenWindow() {
    m_screen->removeEventFilter(this);
    parts::closeQueriesQuietly(m_screen);
}

// The shortcut is made once. Later calls only swap the button, which the handler looks up at each
// press; a deleted or null button leaves Esc without effect.
void ScreenWindow::setCancelButton(QPushButton *button) {
    m_cancelButton = button;
    if (m_escape) return;
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_screen);
    m_escape->setContext(Qt::WindowShortcut);
    connect(m_escape, &QShortcut::activated, this, [this] {
        if (m_cancelButton && m_cancelButton->isEnabled() && m_cancelButton->isVisible())
            m_cancelButton->click();
    });
}

// Return and the keypad's Enter are separate keys in Qt, so each needs its own shortcut. Once
// made, they are only enabled or disabled: without a button they are off, and the key goes on to
// the focused widget.
void ScreenWindow::setDefaultButton(QPushButton *button, bool enterKeys) {
    m_defaultButton = button;
    if (enterKeys && button && !m_enter) {
        m_enter = new QShortcut(QKeySequence(Qt::Key_Return), m_screen);
        m_enterKeypad = new QShortcut(QKeySequence(Qt::Key_Enter), m_screen);
        for (QShortcut *s : {m_enter, m_enterKeypad}) {
            s->setContext(Qt::WindowShortcut);
            connect(s, &QShortcut::activated, this, &ScreenWindow::pressDefaultButton);
        }
    }
    if (m_enter) {
        m_enter->setEnabled(button != nullptr);
        m_enterKeypad->setEnabled(button != nullptr);
    }
}

bool ScreenWindow::pressDefaultButton() {
    // Enter on another button presses that one, as on a dialog.
    auto *focused = qobject_cast<QAbstractButton *>(m_screen->focusWidget());
    // A focused button that is disabled gives false; the press does not fall back to the default
    // button.
    QAbstractButton *target = focused ? focused : m_defaultButton.data();
    if (!target || !target->isEnabled() || !target->isVisible()) return false;
    target->click();
    return true;
}

bool ScreenWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_screen) return false;
    if (event->type() == QEvent::Show) {
        // FormShow runs once, on the first show the program makes; the
        // window manager showing the window again is no new show.
        if (!m_formShown && !event->spontaneous()) {
            // Set before the handler runs, so a show caused by FormShow itself cannot start it
            // again.
            m_formShown = true;
            if (m_formShow) zlv::guarded(m_formShow);
            placeWindow();
        }
    } else if (event->type() == QEvent::Close) {
        // Closing always completes and destroys the screen.
        if (m_formClose) zlv::guarded(m_formClose);
    }
    // The events are only observed; the screen still handles them itself, FormClose having run
    // before its own close handling.
    return false;
}

void ScreenWindow::placeWindow() {
    if (m_placement == Placement::AsDesigned) return;
    parts::centreWindow(m_screen, zlv::outerHeight(m_screen),
                        m_placement == Placement::MainWindowCenter);
}

}  // namespace zlv
