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

#include "zlvLookupCombo.h"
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

zlv::LookupCombo *makeUfPicker(QWidget *parent, const QRect &place, const QString &hint,
                               int listWidth) {
    auto *picker = new zlv::LookupCombo(parent);
    picker->setObjectName(QStringLiteral("RxDBLookupCombo1"));
    picker->setGeometry(place);
    picker->setHint(hint);
    picker->setShowHint(true);
    picker->setKeyField(QStringLiteral("UFE_SG"));
    picker->setListFields({QStringLiteral("UFE_SG"), QStringLiteral("UFE_NO")});
    picker->setListWidth(listWidth);
    picker->setDropDownCount(8);
    return picker;
}

zlv::LookupCombo *makeLocalityPicker(QWidget *parent, const QRect &place, const QString &hint,
                                     const QString &emptyText) {
    auto *picker = new zlv::LookupCombo(parent);
    picker->setObjectName(QStringLiteral("RxDBLookupCombo2"));
    picker->setGeometry(place);
    picker->setHint(hint);
    picker->setShowHint(true);
    picker->setEmptyValue(emptyText);
    picker->setEnabled(false);
    picker->setKeyField(QStringLiteral("LOC_NU_SEQUENCIAL"));
    picker->setListFields({QStringLiteral("LOC_NO")});
    picker->setListWidth(420);
    picker->setDropDownCount(8);
    return picker;
}

zlv::Query *makeQuery(QObject *parent, const char *name, const QStringList &sql, int maxRecords) {
    auto *query = new zlv::Query(parent);
    query->setObjectName(QLatin1String(name));
    query->setSql(sql);
    query->setMaxRecords(maxRecords);
    return query;
}

zlv::DataSource *makeDataSource(QObject *parent, const char *name, zlv::Query *query) {
    auto *source = new zlv::DataSource(query, parent);
    source->setObjectName(QLatin1String(name));
    return source;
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
