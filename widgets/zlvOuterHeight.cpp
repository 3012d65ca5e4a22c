// Outer heights of top-level windows.
#include "zlvOuterHeight.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace zlv {

namespace {

// Dynamic property on the window that holds the requested outer height; its presence also tells
// that a keeper is already installed.
const char *const kRequested = "zlvOuterHeight";

bool frameKnown(const QWidget *window) {
    return window->isVisible() && window->windowHandle() != nullptr;
}

void applyOuterHeight(QWidget *window, int outer) {
    // Before the first show, a request of 400 gives 400 - 27 = 373; the floor of 1 covers requests
    // smaller than the frame.
    const int client = std::max(1, outer - frameExtraHeight(window));
    // Equal limits mean a fixed height, which a plain resize() could not change.
    if (window->minimumHeight() == window->maximumHeight())
        window->setFixedHeight(client);
    else
        window->resize(window->width(), client);
}

// Applies the requested outer height again once the real frame is known.
class OuterHeightKeeper : public QObject {
public:
    // The window is the parent, so it deletes the keeper along with itself.
    explicit OuterHeightKeeper(QWidget *window) : QObject(window) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Move) {
            auto *window = static_cast<QWidget *>(watched);
            const QVariant requested = window->property(kRequested);
            // Resizing only on a mismatch lets the events settle once the height fits.
            if (requested.isValid() && frameKnown(window) &&
                outerHeight(window) != requested.toInt())
                applyOuterHeight(window, requested.toInt());
        }
        return false;
    }
};

}  // namespace

int frameExtraHeight(const QWidget *window) {
    if (!frameKnown(window)) return kDesignFrameHeight;
    return window->frameGeometry().height() - window->geometry().height();
}

int outerHeight(const QWidget *window) {
    return window->height() + frameExtraHeight(window);
}

void setOuterHeight(QWidget *window, int height) {
    if (!window) return;
    // Must be tested before the property is set, so that repeated calls share one keeper.
    if (!window->property(kRequested).isValid()) new OuterHeightKeeper(window);
    window->setProperty(kRequested, height);
    applyOuterHeight(window, height);
}

}  // namespace zlv
