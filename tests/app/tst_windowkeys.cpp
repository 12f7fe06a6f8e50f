// The main window's keyboard: a table of keys sent as real key events to the
// offscreen window (through its QWindow, as a keyboard sends them), each with
// what it must do; and the access keys, none twice on one page.

#include "app/windowkeys.h"
#include "tests/app/shellharness.h"
#include "widgets/textlistbox.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <set>

namespace {

// The access key of a caption ("Save &CSV": C), 0 when it has none.
QChar accessKeyOf(const QString &caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (caption[i + 1] != u'&')
                return caption[i + 1].toUpper();
            ++i;
        }
    }
    return {};
}

} // namespace

class TestWindowKeys : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ShellHarness> m_h;

    QTabWidget *pages() const { return m_h->find<QTabWidget>("Pages"); }
    TMainForm &shown()
    {
        TMainForm &main = m_h->start();
        main.show();
        main.activateWindow();
        if (!QTest::qWaitForWindowActive(&main))
            qWarning("the window did not become active");
        return main;
    }
    static void press(TMainForm &main, const QKeySequence &keys)
    {
        for (uint i = 0; i < uint(keys.count()); ++i)
            QTest::keyClick(main.windowHandle(), keys[i].key(), keys[i].keyboardModifiers());
    }

private slots:
    void init() { m_h = std::make_unique<ShellHarness>(); }
    void cleanup() { m_h.reset(); }

    void pageKeys_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<int>("to");
        QTest::newRow("Ctrl+Tab") << 0 << QKeySequence(Qt::CTRL | Qt::Key_Tab) << 1;
        QTest::newRow("Ctrl+Tab wraps") << 3 << QKeySequence(Qt::CTRL | Qt::Key_Tab) << 0;
        QTest::newRow("Ctrl+Shift+Tab")
            << 0 << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab) << 3;
        QTest::newRow("Ctrl+PageDown") << 1 << QKeySequence(Qt::CTRL | Qt::Key_PageDown) << 2;
        QTest::newRow("Ctrl+PageUp") << 0 << QKeySequence(Qt::CTRL | Qt::Key_PageUp) << 3;
        QTest::newRow("Alt+H picks Search") << 0 << QKeySequence(Qt::ALT | Qt::Key_H) << 3;
        QTest::newRow("Alt+V picks View files") << 0 << QKeySequence(Qt::ALT | Qt::Key_V) << 2;
    }

    // From the start on, before any control has the focus, and from a list.
    void pageKeys()
    {
        QFETCH(int, from);
        QFETCH(QKeySequence, keys);
        QFETCH(int, to);
        TMainForm &main = shown();
        pages()->setCurrentIndex(from);
        QApplication::processEvents();
        press(main, keys);
        QCOMPARE(pages()->currentIndex(), to);
        // The same from inside a list of the page reached.
        if (auto *list = pages()->currentWidget()->findChild<QAbstractItemView *>()) {
            list->setFocus();
            pages()->setCurrentIndex(from);
            press(main, keys);
            QCOMPARE(pages()->currentIndex(), to);
        }
    }

    void pagesStayWhileARunHoldsThem()
    {
        TMainForm &main = shown();
        pages()->tabBar()->setEnabled(false);
        press(main, QKeySequence(Qt::CTRL | Qt::Key_Tab));
        QCOMPARE(pages()->currentIndex(), 0);
    }

    void keys_data()
    {
        QTest::addColumn<QString>("focus"); // object name, empty: none
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("shownText");
        const QString note = QStringLiteral("Please don't press that button again.");
        QTest::newRow("Enter presses the focused button")
            << QStringLiteral("bJoke") << QKeySequence(Qt::Key_Return) << note;
        QTest::newRow("keypad Enter presses it too")
            << QStringLiteral("bJoke") << QKeySequence(Qt::KeypadModifier | Qt::Key_Enter) << note;
        QTest::newRow("Space as before")
            << QStringLiteral("bJoke") << QKeySequence(Qt::Key_Space) << note;
        QTest::newRow("F1 shows the help")
            << QString() << QKeySequence(Qt::Key_F1) << app::helpText();
        QTest::newRow("F1 from a list")
            << QStringLiteral("lbStats") << QKeySequence(Qt::Key_F1) << app::helpText();
    }

    void keys()
    {
        QFETCH(QString, focus);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, shownText);
        TMainForm &main = shown();
        if (!focus.isEmpty()) {
            auto *widget = main.findChild<QWidget *>(focus);
            QVERIFY(widget);
            widget->setFocus();
            QCOMPARE(QApplication::focusWidget(), widget);
        }
        press(main, keys);
        QCOMPARE(m_h->dialogs.texts(), QStringList{shownText});
    }

    void ctrlQClosesTheWindow()
    {
        TMainForm &main = shown();
        press(main, QKeySequence(Qt::CTRL | Qt::Key_Q));
        QTRY_VERIFY(!main.isVisible());
    }

    // Esc does what the enabled Stop button does: the Search page's, or the
    // tally's; with nothing running it changes nothing.
    void escapeStopsWhatRuns()
    {
        TMainForm &main = shown();
        auto *stopSearch = main.findChild<QToolButton *>(QStringLiteral("bStopSearch"));
        press(main, QKeySequence(Qt::Key_Escape));
        QCOMPARE(stopSearch->property("Tag").toInt(), 0);
        stopSearch->setEnabled(true);
        press(main, QKeySequence(Qt::Key_Escape));
        QCOMPARE(stopSearch->property("Tag").toInt(), 1);

        stopSearch->setEnabled(false);
        auto *stopTally = main.findChild<QToolButton *>(QStringLiteral("bStopTally"));
        QVERIFY(stopTally);
        int clicks = 0;
        connect(stopTally, &QAbstractButton::clicked, this, [&clicks] { ++clicks; });
        stopTally->setEnabled(true);
        press(main, QKeySequence(Qt::Key_Escape));
        QCOMPARE(clicks, 1);
    }

    // Shift+F10 opens the list's context menu, by the keyboard's context
    // menu event that the Menu key makes.
    void shiftF10OpensTheContextMenu()
    {
        const QKeySequence keys(Qt::SHIFT | Qt::Key_F10);
        TMainForm &main = shown();
        auto *report = main.findChild<widgets::TextListBox *>(QStringLiteral("lbStats"));
        report->setLines({"a line"});
        report->setFocus();
        QStringList entries;
        // The menu runs its own loop: it is read and closed from there.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&entries] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (const QAction *action : menu->actions())
                    entries << action->text();
                menu->close();
            }
        });
        watch.start(10);
        press(main, keys);
        QTRY_VERIFY(!entries.isEmpty());
        QCOMPARE(entries.value(0), QStringLiteral("&Copy"));
    }

    // Every page: the access keys of the tabs, of the page's buttons and
    // labels and of the actions of its lists are all different.
    void accessKeysDoNotCollide()
    {
        TMainForm &main = shown();
        std::set<QChar> tabs;
        for (int i = 0; i < pages()->count(); ++i) {
            const QChar key = accessKeyOf(pages()->tabText(i));
            QVERIFY2(!key.isNull(), qPrintable(pages()->tabText(i)));
            QVERIFY2(tabs.insert(key).second, qPrintable(pages()->tabText(i)));
        }
        for (int i = 0; i < pages()->count(); ++i) {
            std::set<QChar> keys = tabs;
            QStringList captions;
            QWidget *page = pages()->widget(i);
            for (const QAbstractButton *button : page->findChildren<QAbstractButton *>())
                captions << button->text();
            for (const QLabel *label : page->findChildren<QLabel *>())
                captions << label->text();
            // Of the actions, those with a key of the page's own (a context
            // menu's marks work inside the menu only).
            for (const QAction *action : main.findChildren<QAction *>()) {
                const bool onPage =
                    std::any_of(action->associatedObjects().cbegin(),
                                action->associatedObjects().cend(), [page](const QObject *o) {
                                    return o->isWidgetType() &&
                                           page->isAncestorOf(qobject_cast<const QWidget *>(o));
                                });
                if (onPage && (action->shortcut()[0].keyboardModifiers() & Qt::AltModifier))
                    captions << action->text();
            }
            for (const QString &caption : std::as_const(captions)) {
                const QChar key = accessKeyOf(caption);
                if (!key.isNull())
                    QVERIFY2(keys.insert(key).second,
                             qPrintable(pages()->tabText(i) + QStringLiteral(": ") + caption));
            }
        }
        // The main buttons all have one, and keep their words.
        const std::pair<const char *, const char *> buttons[] = {
            {"bQuickStat", "Quick"},  {"bDetailStat", "Detailed"}, {"bSaveStats", "Save"},
            {"bSaveCSV", "Save CSV"}, {"bPost", "Post"},           {"bStatsChart", "Chart"},
            {"bStopTally", "Stop"},   {"bIOSave", "Save as ..."},  {"bIODelete", "Delete"},
            {"bSearch", "Search"},    {"bStopSearch", "Stop"},
        };
        for (const auto &[name, words] : buttons) {
            auto *button = main.findChild<QAbstractButton *>(QLatin1String(name));
            QVERIFY2(button, name);
            QVERIFY2(!accessKeyOf(button->text()).isNull(), name);
            QCOMPARE(QString(button->text()).remove(u'&'), QLatin1String(words));
        }
    }
};

QTEST_MAIN(TestWindowKeys)
#include "tst_windowkeys.moc"
