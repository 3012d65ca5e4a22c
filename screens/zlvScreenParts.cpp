// Small builders shared by the screens' constructors.
#include "zlvScreenParts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>

#include "zlvQuery.h"
#include "zlv_Global.h"

namespace zlv::parts {

QFont pixelFont(const QString &family, int pixels, bool bold) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, int left, int top,
                  const std::optional<QFont> &font, const QColor &color) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    if (font) label->setFont(*font);
    if (color.isValid()) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, color);
        label->setPalette(pal);
    }
    label->move(left, top);
    label->adjustSize();
    return label;
}

QLabel *makeBoldLabel(QWidget *parent, const char *name, const QString &text, int left, int top) {
    QFont f = parent->font();
    f.setBold(true);
    return makeLabel(parent, name, text, left, top, f);
}

QLineEdit *makeDisplayBox(QWidget *parent, const char *name, const QRect &place, bool readOnly) {
    auto *box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(place);
    box->setReadOnly(readOnly);
    box->setFocusPolicy(Qt::ClickFocus);
    // Silver in every state (enabled, disabled, inactive).
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    pal.setColor(QPalette::Button, QColor(0xC0, 0xC0, 0xC0));
    box->setPalette(pal);
    return box;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption,
                        const QString &hint, const QString &picture, const QRect &place) {
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(place);
    button->setIcon(QIcon(picture));
    button->setStatusTip(hint);
    button->setAutoDefault(false);
    return button;
}

void centreWindow(QWidget *window, int outerHeight, bool onMainWindow) {
    const QSize outer(window->frameGeometry().width(), outerHeight);
    QRect area;
    if (onMainWindow) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w != window && w->objectName() == QLatin1String("frmTelaPrincipal") &&
                w->isVisible()) {
                area = w->frameGeometry();
                break;
            }
        }
    }
    if (area.isEmpty()) {
        QScreen *s = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (!s) return;
        area = s->geometry();
    }
    window->move(area.x() + (area.width() - outer.width()) / 2,
                 area.y() + (area.height() - outer.height()) / 2);
}

void closeQueriesQuietly(QWidget *screen) {
    for (zlv::DataSource *source : screen->findChildren<zlv::DataSource *>())
        source->blockSignals(true);
    for (zlv::Query *query : screen->findChildren<zlv::Query *>()) {
        query->blockSignals(true);
        try {
            query->close();
        } catch (...) {
        }
    }
}

int listRows(const zlv::Query *query) {
    return query->active() ? QtdeLinhasLista(*query) : 1;
}

QString fieldText(zlv::Query *query, const char *name) {
    return query->active() ? query->fieldByName(QLatin1String(name))->asString() : QString();
}

void addPageSwitchKeys(QTabWidget *pages) {
    const auto step = [pages](int direction) {
        if (!pages->isVisible()) return;
        const int count = pages->count();
        for (int i = 1; i < count; ++i) {
            const int index = (pages->currentIndex() + direction * i + count) % count;
            if (pages->isTabVisible(index) && pages->isTabEnabled(index)) {
                pages->setCurrentIndex(index);
                return;
            }
        }
    };
    QWidget *window = pages->window();
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}) {
        QObject::connect(new QShortcut(keys, window), &QShortcut::activated, pages,
                         [step] { step(1); });
    }
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                     QKeySequence(Qt::CTRL | Qt::Key_PageUp)}) {
        QObject::connect(new QShortcut(keys, window), &QShortcut::activated, pages,
                         [step] { step(-1); });
    }
}

}  // namespace zlv::parts
