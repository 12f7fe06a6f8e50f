// A screen reader's view of the windows, through Qt's accessibility
// interfaces offscreen: every page of the main window, the tally window, the
// viewer and the about box are walked, and every control a user can reach or
// read has a role that a screen reader knows and a name; a list to choose
// from is named by the label beside it, and the items of a chart say what
// their row shows.

#include "app/tallyview.h"
#include "app/zbAbout.h"
#include "tests/app/shellharness.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

namespace {

// The roles of containers and of what is only drawn, which need no name.
bool isContainer(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Client:
    case QAccessible::Border:
    case QAccessible::LayeredPane:
    case QAccessible::Grouping:
    case QAccessible::ToolBar:
    case QAccessible::StatusBar:
    case QAccessible::Pane:
    case QAccessible::PageTabList:
    case QAccessible::PropertyPage:
    case QAccessible::Splitter:
    case QAccessible::ScrollBar:
    case QAccessible::Graphic:
    case QAccessible::Whitespace:
    case QAccessible::Window:
    case QAccessible::Dialog:
        return true;
    default:
        return false;
    }
}

// Roles that a screen reader shows as "filler" or "unknown".
bool isUnknownRole(QAccessible::Role role)
{
    return role == QAccessible::NoRole || role == QAccessible::Grip;
}

// The lists whose items say more than a name, and what each item says: a
// chart's bar its group with the figure and share shown at the bar's end.
struct ItemNames
{
    const char *list;
    const char *pattern;
};
constexpr ItemNames SpokenItems[] = {
    {"lvStatsChart", R"(^[^:]+: [+-]?\d[\d,]* \(([+-]?\d+\.\d %|new|gone|was 0)\)$)"},
};

void checkItems(QAccessibleInterface *list, const QString &where, QStringList &faults)
{
    for (const ItemNames &spoken : SpokenItems) {
        if (list->object()->objectName() != QLatin1String(spoken.list))
            continue;
        const QRegularExpression pattern(QString::fromLatin1(spoken.pattern));
        if (list->childCount() == 0)
            faults << where + QStringLiteral(" has no items to check");
        for (int i = 0; i < list->childCount(); ++i) {
            const QString name = list->child(i)->text(QAccessible::Name);
            if (!pattern.match(name).hasMatch())
                faults << where + QStringLiteral(" item \"%1\" does not say its figure").arg(name);
        }
    }
}

// A list to choose from is named by the label a sighted user reads beside it.
bool isLabelled(QAccessibleInterface *iface)
{
    return !iface->relations(QAccessible::Label).isEmpty();
}

// Walks the shown controls below `iface`; the items of lists are the
// lists' own, but for those that must say more than their names.
void walk(QAccessibleInterface *iface, const QString &path, QStringList &faults)
{
    if (!iface || iface->state().invisible)
        return;
    const QAccessible::Role role = iface->role();
    const QString name = iface->text(QAccessible::Name);
    const QString where = path + u'/' + QString::number(role, 16) + u':' + name;
    if (isUnknownRole(role))
        faults << where + QStringLiteral(" has no role a screen reader knows");
    // An empty status text shows nothing and needs no name.
    else if (!isContainer(role) && name.trimmed().isEmpty() &&
             !(role == QAccessible::StaticText && iface->text(QAccessible::Value).isEmpty()))
        faults << where + QStringLiteral(" (") +
                      QString::fromLatin1(iface->object()->metaObject()->className()) +
                      QStringLiteral(" ") + iface->object()->objectName() +
                      QStringLiteral(") has no name");
    if (role == QAccessible::ComboBox && !isLabelled(iface))
        faults << where + QStringLiteral(" (") + iface->object()->objectName() +
                      QStringLiteral(") has no label");
    if (role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree) {
        checkItems(iface, where, faults);
        return;
    }
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), where, faults);
}

QStringList faultsOf(QWidget &window)
{
    QStringList faults;
    QAccessibleInterface *top = QAccessible::queryAccessibleInterface(&window);
    if (!top)
        return {QStringLiteral("no interface")};
    if (top->role() != QAccessible::Window && top->role() != QAccessible::Dialog)
        faults << QStringLiteral("the window's role is %1, not a frame").arg(top->role());
    walk(top, window.objectName(), faults);
    return faults;
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ShellHarness> m_h;

private slots:
    void init() { m_h = std::make_unique<ShellHarness>(); }
    void cleanup() { m_h.reset(); }

    // After a statistics run, so that the chart has bars.
    void everyPageOfTheMainWindow()
    {
        TMainForm &main = m_h->start();
        m_h->server.current->answer(QStringLiteral("NewsArtCount"), int32_t(2000));
        m_h->server.current->answer(QStringLiteral("NewsArtNoMax"), int32_t(2000));
        m_h->server.current->answer(QStringLiteral("NewsArtNoMin"), int32_t(1));
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        m_h->find<QAbstractButton>("bQuickStat")->click();
        auto *pages = m_h->find<QTabWidget>("Pages");
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            QApplication::processEvents();
            const QStringList faults = faultsOf(main);
            QVERIFY2(faults.isEmpty(), qPrintable(pages->tabText(i) + QStringLiteral(": ") +
                                                  faults.join(QStringLiteral("\n"))));
        }
    }

    void theOtherWindows()
    {
        TMainForm &main = m_h->start();
        main.show();
        TzbAboutBox &about = m_h->shell->aboutBox();
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QStringList faults = faultsOf(about);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));

        TMsgShowForm &viewer = m_h->shell->msgShowForm();
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        faults = faultsOf(viewer);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
        viewer.close();
        about.close();
    }

    // A window made of a plain widget, as the tally window is, is a frame
    // named by its title.
    void aPlainWidgetWindowIsAFrame()
    {
        m_h->start();
        QWidget window;
        window.setWindowTitle(QStringLiteral("Rule tally"));
        window.show();
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&window);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Window);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Rule tally"));
    }

    // The about box's link is reached with Tab and acts on Enter.
    void theMailLinkTakesTheFocus()
    {
        m_h->start();
        TzbAboutBox &about = m_h->shell->aboutBox();
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        auto *link = about.findChild<QWidget *>(QStringLiteral("lMail"));
        QVERIFY(link);
        QVERIFY(link->focusPolicy() & Qt::TabFocus);
        QCOMPARE(QAccessible::queryAccessibleInterface(link)->role(), QAccessible::Link);
        link->setFocus();
        QTest::keyClick(link, Qt::Key_Return);
        QCOMPARE(m_h->launched.size(), 1);
        about.close();
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
