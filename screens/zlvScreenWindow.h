// The window routine every lookup screen shares, as a part the screen holds:
// a top-level window destroyed when closed, FormShow once on the first show
// and then the window placed, FormClose on every close, Esc pressing the
// cancel button, Enter the default one, and the screen's queries closed
// quietly when it goes away.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QPushButton;
class QShortcut;
class QWidget;

namespace zlv {

class ScreenWindow : public QObject {
    Q_OBJECT
public:
    // Fixed: a fixed-size single border with only a close box. Sizable: a
    // sizeable border with the minimise, maximise and close boxes.
    enum class Frame { Fixed, Sizable };
    // Where the window goes when first shown, after FormShow.
    enum class Placement { ScreenCenter, MainWindowCenter, AsDesigned };

    // The flags a screen passes to its QWidget constructor.
    static Qt::WindowFlags flags(Frame frame);

    explicit ScreenWindow(QWidget *screen);
    // Closes the screen's queries with their notices blocked: the screen's
    // handlers may already be gone.
    ~ScreenWindow() override;

    ScreenWindow(const ScreenWindow &) = delete;
    ScreenWindow &operator=(const ScreenWindow &) = delete;

    void setFormShow(std::function<void()> handler) { m_formShow = std::move(handler); }
    void setFormClose(std::function<void()> handler) { m_formClose = std::move(handler); }

    void setPlacement(Placement placement) { m_placement = placement; }
    Placement placement() const { return m_placement; }

    // Esc anywhere on the screen presses this button while it is enabled
    // and visible.
    void setCancelButton(QPushButton *button);
    // Enter presses the focused button, or else this one while it is
    // enabled and visible (nullptr: Enter presses nothing). With enterKeys
    // false the screen routes Enter to pressDefaultButton() itself.
    void setDefaultButton(QPushButton *button, bool enterKeys = true);
    // True when a button took the press.
    bool pressDefaultButton();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeWindow();

    QWidget *m_screen;
    std::function<void()> m_formShow;
    std::function<void()> m_formClose;
    Placement m_placement = Placement::ScreenCenter;
    bool m_formShown = false;
    QPointer<QPushButton> m_cancelButton;
    QPointer<QPushButton> m_defaultButton;
    QShortcut *m_escape = nullptr;
    QShortcut *m_enter = nullptr;
    QShortcut *m_enterKeypad = nullptr;
};

}  // namespace zlv
