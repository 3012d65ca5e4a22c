// Accessibility of our top-level windows.
#include "zlvAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>
#include <mutex>

namespace zlv {

namespace {

// Makes Qt's accessibility layer report Window for a marked top-level widget: markAsWindow() sets
// the property that windowFactory() tests, and nullptr leaves any other object to Qt's remaining
// factories.
constexpr const char *kWindowProperty = "zlvWindow";

QAccessibleInterface *windowFactory(const QString &, QObject *object) {
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && widget->isWindow() && widget->property(kWindowProperty).toBool()) {
        return new QAccessibleWidget(widget, QAccessible::Window);
    }
    return nullptr;
}

}  // namespace

void markAsWindow(QWidget *window) {
    // The factory list is shared by the process, so the factory goes in once, however many windows
    // are marked.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(windowFactory); });
    window->setProperty(kWindowProperty, true);
}

}  // namespace zlv
