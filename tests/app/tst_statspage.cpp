// The Statistics page against a scripted server and scripted dialogs: the
// report of both modes, Save, Save CSV, Post with its posted mark, and the
// chart with its growth since the run before and its stored visibility.

#include "app/statschart.h"
#include "platform/profile.h"
#include "tests/app/shellharness.h"
#include "tests/support/testfiles.h"
#include "widgets/textlistbox.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <array>

namespace {

// Articles per group at start, by the group's handle (its index + 1).
const std::array<int32_t, 3> StartCounts = {3, 1, 4};
// One fixed size makes a group's share of bytes equal its share of articles: 1 of 8 articles and
// 100 of 800 bytes are both 12.50 percent, which the CSV check relies on.
const int ArticleBytes = 100;

// Ends every line with CR LF, the last one included, so the result can be compared byte for byte
// with a saved file or with the body of a posted article. An empty list gives an empty text.
QByteArray joined(const QList<QByteArray> &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    return text;
}

} // namespace

class TestStatsPage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ShellHarness> m_h;
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QByteArray> m_posted;
    std::deque<bool> m_importAnswers;
    std::array<int32_t, 3> m_counts = StartCounts;

    platform::ScriptedDispatch &server() { return *m_h->server.current; }
    widgets::TextListBox *report() { return m_h->find<widgets::TextListBox>("lbStats"); }
    QToolButton *button(const char *name) { return m_h->find<QToolButton>(name); }
    int postedMark() { return button("bPost")->property("Tag").toInt(); }
    QString path(const char *name) const { return m_dir->filePath(QString::fromLatin1(name)); }

    // Starts the window on a server of three groups whose articles are 100
    // bytes each, and that takes posts as importAnswers says.
    void start()
    {
        m_h->server.groups = {"alt.test", "de.\xe4rger", "internal.misc"};
        m_h->server.article = QByteArray(ArticleBytes, 'x');
        m_h->start();
        server().on(QStringLiteral("NewsGrpOpen"), [this](platform::Arguments &args) {
            return platform::Variant(
                int32_t(m_h->server.groups.indexOf(args.at(0).value.toString()) + 1));
        });
        auto count = [this](platform::Arguments &args) {
            return platform::Variant(m_counts[size_t(args.at(0).value.toInt() - 1)]);
        };
        server().on(QStringLiteral("NewsArtCount"), count);
        server().on(QStringLiteral("NewsArtNoMax"), count);
        server().answer(QStringLiteral("NewsArtNoMin"), int32_t(1));
        server().on(QStringLiteral("NewsImport"), [this](platform::Arguments &args) {
            m_posted << args.at(0).value.toString();
            const bool answer = m_importAnswers.empty() || m_importAnswers.front();
            if (!m_importAnswers.empty())
                m_importAnswers.pop_front();
            return platform::Variant(answer);
        });
    }

private slots:
    void init()
    {
        m_h = std::make_unique<ShellHarness>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_posted.clear();
        m_importAnswers.clear();
        m_counts = StartCounts;
    }
    void cleanup() { m_h.reset(); }

    void reportOfEachMode_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("lineCount");
        // 3 + 5 + 1 + 3 x 3 + 1 and 3 + 9 + 1 + 3 x 7 + 1 lines.
        QTest::newRow("Quick") << QByteArray("bQuickStat") << 19;
        QTest::newRow("Detailed") << QByteArray("bDetailStat") << 35;
    }
    void reportOfEachMode()
    {
        QFETCH(QByteArray, mode);
        QFETCH(int, lineCount);
        start();
        for (const char *name : {"bSaveStats", "bSaveCSV", "bPost"})
            QVERIFY(!button(name)->isEnabled());

        button(mode.constData())->click();
        const bool detailed = mode == "bDetailStat";
        const QList<QByteArray> lines = report()->lines();
        QCOMPARE(lines.size(), lineCount);
        QCOMPARE(lines.first(), QByteArray("Statistics for Corvane test server"));
        QCOMPARE(lines.at(4), QByteArray("            8 articles total"));
        QCOMPARE(lines.contains("          800 bytes total"), detailed);
        QCOMPARE(lines.at(detailed ? 20 : 12), QByteArray("1 - de.\\xe4rger"));
        QVERIFY(lines.last().startsWith("(Time needed: "));
        QVERIFY(lines.last().endsWith(" seconds)"));
        for (const char *name : {"bSaveStats", "bSaveCSV", "bPost"})
            QVERIFY(button(name)->isEnabled());
        QCOMPARE(postedMark(), 0);
        // The progress followed the run to its last group.
        QCOMPARE(m_h->find<QLabel>("DetailStatus")->text(), QStringLiteral("internal.misc"));

        auto *statsChart = m_h->find<app::StatsChart>("StatsChart");
        QStringList names;
        for (int row = 0; row < statsChart->model()->rowCount(); ++row)
            names << statsChart->model()->index(row).data().toString();
        // Largest first, by articles and by bytes alike here.
        QCOMPARE(names, (QStringList{QStringLiteral("internal.misc"), QStringLiteral("alt.test"),
                                     QStringLiteral("de.\u00e4rger")}));
        QCOMPARE(statsChart->measure()->currentIndex(), detailed ? 1 : 0);
        QVERIFY(m_h->dialogs.shown().empty());
    }

    void eachRunReplacesTheReport()
    {
        start();
        button("bQuickStat")->click();
        button("bDetailStat")->click();
        // Had the second run been appended to the first, the list would hold 19 + 35 = 54 lines.
        QCOMPARE(report()->count(), 35);
        button("bQuickStat")->click();
        QCOMPARE(report()->count(), 19);
        QVERIFY(!report()->lines().contains("          800 bytes total"));
    }

    void saveWritesTheLinesAsShown()
    {
        start();
        button("bDetailStat")->click();
        m_h->dialogs.saveAnswers.push_back(path("report.txt"));
        button("bSaveStats")->click();

        QCOMPARE(m_h->dialogs.shown().size(), size_t(1));
        const widgets::SaveDialogOptions &options = m_h->dialogs.shown().front().save;
        QCOMPARE(options.filter, QStringLiteral("Textfiles|*.txt|CSV-files|*.csv|All Files|*.*"));
        QCOMPARE(options.defaultExt, QStringLiteral(".txt"));
        QCOMPARE(options.filterIndex, 1);
        QVERIFY(options.overwritePrompt);
        // The group name's 8-bit byte is written as it is.
        QCOMPARE(readFile(path("report.txt")), joined(report()->lines()));
    }

    // The save dialogs open in the documents folder at first, then where the
    // last file went, also after a restart; they propose the report's name.
    void saveDialogsRememberTheFolderAndProposeAName()
    {
        start();
        button("bDetailStat")->click();
        QVERIFY(QDir().mkpath(path("sub")));
        m_h->dialogs.saveAnswers = {path("sub/report.txt")};
        button("bSaveStats")->click();
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const widgets::SaveDialogOptions first = m_h->dialogs.shown().back().save;
        QCOMPARE(first.folder, QFileInfo(documents).isDir() ? documents : QDir::homePath());
        QVERIFY(first.folder != QDir::currentPath());
        QCOMPARE(first.fileName, QStringLiteral("zedora-statistics-%1.txt").arg(today));

        m_h->dialogs.saveAnswers = {QString()};
        button("bSaveCSV")->click();
        const widgets::SaveDialogOptions second = m_h->dialogs.shown().back().save;
        QCOMPARE(second.folder, path("sub"));
        QCOMPARE(second.fileName, QStringLiteral("zedora-statistics-%1.csv").arg(today));

        // Kept in the settings file, in a section of its own.
        m_h->end();
        QVERIFY(readFile(ShellHarness::settingsFile()).contains(".SaveDialog]"));
        m_h->dialogs.clear();
        start();
        button("bQuickStat")->click();
        m_h->dialogs.saveAnswers = {QString()};
        button("bSaveStats")->click();
        QCOMPARE(m_h->dialogs.shown().back().save.folder, path("sub"));
    }

    void saveCsvRestoresTheDialog_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("fields");
        QTest::newRow("quick, saved") << QByteArray("bQuickStat") << true << 5;
        QTest::newRow("detailed, saved") << QByteArray("bDetailStat") << true << 9;
        QTest::newRow("cancelled") << QByteArray("bQuickStat") << false << 0;
    }
    void saveCsvRestoresTheDialog()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, confirm);
        QFETCH(int, fields);
        start();
        button(mode.constData())->click();
        if (confirm)
            m_h->dialogs.saveAnswers.push_back(path("stats.csv"));
        button("bSaveCSV")->click();
        m_h->dialogs.saveAnswers.push_back(QString()); // the next Save is cancelled
        button("bSaveStats")->click();

        QCOMPARE(m_h->dialogs.shown().size(), size_t(2));
        QCOMPARE(m_h->dialogs.shown()[0].save.defaultExt, QStringLiteral(".csv"));
        QCOMPARE(m_h->dialogs.shown()[0].save.filterIndex, 2);
        QCOMPARE(m_h->dialogs.shown()[1].save.defaultExt, QStringLiteral(".txt"));
        QCOMPARE(m_h->dialogs.shown()[1].save.filterIndex, 1);
        QCOMPARE(m_h->main().SaveDialog.defaultExt, QStringLiteral(".txt"));

        const QList<QByteArray> lines = readFile(path("stats.csv")).split('\n');
        if (!confirm) {
            QVERIFY(!QFile::exists(path("stats.csv")));
            return;
        }
        QCOMPARE(lines.at(0), QByteArray("Statistics for Corvane test server\r"));
        // Overall header and values, then a group line: the same number of fields.
        for (int line : {2, 3})
            QCOMPARE(lines.at(line).count(';') + 1, fields);
        for (int line : {5, 6, 7, 8})
            QCOMPARE(lines.at(line).count(';') + 1, fields == 5 ? 4 : fields);
        QCOMPARE(lines.at(7), QByteArray("1;\"de.\\xe4rger\";1;12.50") +
                                  (fields == 9 ? ";100;12.50;100;100;100\r" : "\r"));
    }

    void saveFailureNamesTheFile_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("folder missing") << QByteArray("missing/report.txt");
        QTest::newRow("target is a folder") << QByteArray();
    }
    void saveFailureNamesTheFile()
    {
        QFETCH(QByteArray, target);
        start();
        button("bQuickStat")->click();
        const QString file = target.isEmpty() ? m_dir->path() : path(target.constData());
        m_h->dialogs.saveAnswers.push_back(file);
        button("bSaveStats")->click();

        QCOMPARE(m_h->dialogs.shown().size(), size_t(2));
        const auto &error = m_h->dialogs.shown().back();
        QCOMPARE(error.kind, widgets::ScriptedDialogs::Kind::Message);
        QCOMPARE(error.icon, widgets::Dialogs::Icon::Critical);
        QVERIFY2(error.text.contains(file), qPrintable(error.text));
        QVERIFY(QFileInfo(m_dir->path()).isDir());
    }

    void postAndThePostedMark_data()
    {
        QTest::addColumn<QList<bool>>("imports"); // the server's answers
        QTest::addColumn<QList<bool>>("yes");     // answers to the question
        QTest::addColumn<bool>("runBetween");     // a new run before the second click
        QTest::addColumn<int>("posts");           // articles that reached the server
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("mark");
        QTest::addColumn<QString>("message");
        QTest::newRow("again, No")
            << QList<bool>{true} << QList<bool>{false} << false << 1 << 1 << 1 << QString();
        QTest::newRow("again, Yes")
            << QList<bool>{true, true} << QList<bool>{true} << false << 2 << 1 << 1 << QString();
        QTest::newRow("new run resets the mark")
            << QList<bool>{true, true} << QList<bool>{} << true << 2 << 0 << 1 << QString();
        QTest::newRow("refused, then posted without asking")
            << QList<bool>{false, true} << QList<bool>{} << false << 2 << 0 << 1
            << QStringLiteral("Error posting article");
        QTest::newRow("refused twice") << QList<bool>{false, false} << QList<bool>{} << false << 2
                                       << 0 << 0 << QStringLiteral("Error posting article");
    }
    void postAndThePostedMark()
    {
        QFETCH(QList<bool>, imports);
        QFETCH(QList<bool>, yes);
        QFETCH(bool, runBetween);
        QFETCH(int, posts);
        QFETCH(int, questions);
        QFETCH(int, mark);
        QFETCH(QString, message);
        m_importAnswers.assign(imports.begin(), imports.end());
        m_h->dialogs.yesAnswers.assign(yes.begin(), yes.end());
        start();
        button("bQuickStat")->click();
        button("bPost")->click();
        if (runBetween)
            button("bQuickStat")->click();
        button("bPost")->click();

        QCOMPARE(m_posted.size(), posts);
        QCOMPARE(postedMark(), mark);
        int asked = 0;
        for (const auto &shown : m_h->dialogs.shown()) {
            if (shown.kind == widgets::ScriptedDialogs::Kind::Question) {
                ++asked;
                QCOMPARE(shown.title, QStringLiteral("Confirmation"));
                QCOMPARE(shown.text, QStringLiteral("These statistics have already been posted. "
                                                    "Really post again?"));
                QCOMPARE(shown.icon, widgets::Dialogs::Icon::None);
                QVERIFY(!shown.yesIsDefault);
            } else {
                QCOMPARE(shown.text, message);
                QCOMPARE(shown.icon, widgets::Dialogs::Icon::None);
            }
        }
        QCOMPARE(asked, questions);
        if (imports.last() && m_posted.size() == imports.size())
            QCOMPARE(m_h->find<QLabel>("DetailStatus")->text(),
                     QStringLiteral("Statistics posted to internal.misc"));

        const QByteArray article = m_posted.first();
        QVERIFY(article.startsWith(
            "Newsgroups: internal.misc\r\nFrom: Zedora\r\nSubject: Zedora statistics\r\nDate: "));
        QVERIFY(article.endsWith("\r\n\r\n" + joined(report()->lines())));
    }

    void aGroupListThatCannotBeReadLeavesNothingToPost()
    {
        start();
        button("bQuickStat")->click();
        QVERIFY(!report()->lines().isEmpty());
        server().failAt(int(server().log().size()), QStringLiteral("group list failure"));
        button("bQuickStat")->click();
        QCOMPARE(m_h->dialogs.texts(),
                 QStringList{QStringLiteral("Cannot read the newsgroups of the server")});
        QVERIFY(report()->lines().isEmpty());
        QVERIFY(!button("bPost")->isEnabled());
        QVERIFY(!button("bSaveStats")->isEnabled());
    }

    // A server that stops answering during a detailed run: the words say what
    // happened and what to do, nothing is left to post, the status says
    // OFFLINE at once.
    void aServerThatStopsDuringTheRun()
    {
        start();
        for (const char *method : {"NewsArtCount", "ControlIsIdle"})
            server().on(QLatin1String(method), [](platform::Arguments &) -> platform::Variant {
                throw platform::AutomationError(QStringLiteral("gone"), true);
            });
        button("bDetailStat")->click();
        QCOMPARE(m_h->dialogs.texts(),
                 QStringList{QStringLiteral(
                     "The Corvane server stopped during the detailed statistics; no report was "
                     "made, and the run is not kept in the history. Start the server and run "
                     "them again.")});
        QVERIFY(report()->lines().isEmpty());
        QVERIFY(!button("bPost")->isEnabled());
        QCOMPARE(m_h->find<QLabel>("MainStatus")->text(), QStringLiteral("Corvane OFFLINE"));
    }

    // Stop during a run: the report of the groups read says that the run was
    // stopped; it is neither posted nor kept in the history.
    void stopEndsTheRunUnkeptAndUnposted()
    {
        const auto keptFiles = [this] {
            int files = 0;
            QDirIterator it(m_h->historyFolder.path(), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                ++files;
            }
            return files;
        };
        start();
        QVERIFY(!button("bStopStats")->isEnabled());
        int calls = 0;
        server().on(QStringLiteral("NewsArtCount"), [this, &calls](platform::Arguments &) {
            // The user presses Stop while the first group is read.
            if (++calls == 1) {
                [&] { QVERIFY(button("bStopStats")->isEnabled()); }();
                button("bStopStats")->click();
            }
            return platform::Variant(int32_t(5));
        });
        button("bDetailStat")->click();
        QCOMPARE(calls, 1);
        QCOMPARE(report()->lines().constLast(),
                 QByteArray("The run was stopped: the figures are those of the groups read "
                            "until then."));
        QVERIFY(!button("bPost")->isEnabled());
        QVERIFY(!button("bStopStats")->isEnabled());
        QVERIFY(button("bDetailStat")->isEnabled());
        QCOMPARE(keptFiles(), 0);
        // A run to its end is kept.
        button("bQuickStat")->click();
        QVERIFY(keptFiles() > 0);
        QVERIFY(button("bPost")->isEnabled());
    }

    void postRaisingKeepsTheMark()
    {
        start();
        button("bQuickStat")->click();
        server().goneFrom(int(server().log().size()));
        button("bPost")->click();
        // A lost server is told in words a user understands, the bus's text after them.
        QCOMPARE(m_h->dialogs.texts(), QStringList{notAnswering()});
        QCOMPARE(postedMark(), 0);
    }

    // Tab goes through the page as it reads, the toolbar (the Chart and Trends buttons
    // with it) before the report and the report before the chart; every
    // stop has a name that a screen reader can say.
    void tabOrderAndAccessibleNames()
    {
        start();
        button("bQuickStat")->click();
        QWidget &main = m_h->main();
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        button("bQuickStat")->setFocus();
        QStringList order;
        QStringList unnamed;
        for (QWidget *focused = button("bQuickStat"); order.size() < 11;) {
            order << focused->objectName();
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focused);
            if (!accessible || accessible->text(QAccessible::Name).isEmpty())
                unnamed << focused->objectName();
            QTest::keyClick(focused, Qt::Key_Tab);
            focused = QApplication::focusWidget();
            QVERIFY(focused);
        }
        QCOMPARE(order.join(QLatin1Char(' ')),
                 QStringLiteral("bQuickStat bDetailStat bSaveStats bSaveCSV bPost bStatsChart "
                                "bStatsTrends lbStats cbStatsChartMeasure lvStatsChart "
                                "RzToolbarButton2"));
        QCOMPARE(unnamed, QStringList());
        QCOMPARE(report()->accessibleName(), QStringLiteral("Results"));
    }

    // The chart's rows share its pane, and no bar reaches into the column of
    // the figures: even the largest group's bar ends before its number.
    void chartBarsFillThePaneAndLeaveTheFiguresFree()
    {
        start();
        // A pane that three rows of the largest height would not fill.
        m_h->main().resize(900, 360);
        m_h->main().show();
        button("bQuickStat")->click();
        auto *view = m_h->find<QListView>("lvStatsChart");
        QCoreApplication::processEvents();
        const int rows = view->model()->rowCount();
        QCOMPARE(rows, 3);
        QVERIFY(view->visualRect(view->model()->index(rows - 1, 0)).bottom() >
                view->viewport()->height() / 2);

        const QImage picture = view->viewport()->grab().toImage();
        const QRect first = view->visualRect(view->model()->index(0, 0));
        const QColor background = picture.pixelColor(first.right() - 1, first.center().y());
        QCOMPARE(background, view->palette().color(QPalette::Base));
        // The bar of the largest group is drawn, and ends left of its figure.
        QVERIFY(picture.pixelColor(first.left() + 3, first.top() + 3) != background);
        const int figureWidth = view->fontMetrics().horizontalAdvance(
            view->model()->index(0, 0).data(app::StatsBarModel::FigureRole).toString());
        for (int x = first.right() - figureWidth - 6; x < first.right(); ++x)
            QCOMPARE(picture.pixelColor(x, first.top() + 3), background);
    }

    // Each run is kept: the chart shows every group's growth since the run
    // before, largest first; bytes only between two detailed runs. A growth
    // measure once chosen stays chosen.
    void chartShowsTheGrowthSinceTheRunBefore()
    {
        start();
        auto *chart = m_h->find<app::StatsChart>("StatsChart");
        QComboBox *measure = chart->measure();
        // The window's chart, also after the window was opened again.
        const auto enabled = [this](int item) {
            return qobject_cast<QStandardItemModel *>(
                       m_h->find<app::StatsChart>("StatsChart")->measure()->model())
                ->item(item)
                ->isEnabled();
        };
        const auto bars = [chart] {
            QStringList rows;
            for (int row = 0; row < chart->model()->rowCount(); ++row) {
                const QModelIndex index = chart->model()->index(row);
                rows << index.data().toString() + QLatin1Char(' ') +
                            index.data(app::StatsBarModel::FigureRole).toString();
            }
            return rows;
        };
        const int ArticleGrowth = 2, ByteGrowth = 3;

        button("bQuickStat")->click();
        QVERIFY(!enabled(ArticleGrowth) && !enabled(ByteGrowth)); // nothing to compare with
        m_counts = {5, 1, 3};
        button("bDetailStat")->click();
        QVERIFY(enabled(ArticleGrowth));
        QVERIFY(!enabled(ByteGrowth));        // the run before was quick
        QCOMPARE(measure->currentIndex(), 1); // the shares of bytes, as after any detailed run
        QVERIFY(m_h->find<QLabel>("lStatsChartSince")->isHidden());
        measure->setCurrentIndex(ArticleGrowth);
        QVERIFY(!m_h->find<QLabel>("lStatsChartSince")->isHidden());
        QVERIFY(m_h->find<QLabel>("lStatsChartSince")->text().startsWith(u"Since the run of "));
        QCOMPARE(bars(), (QStringList{QStringLiteral("alt.test +2 (+66.7 %)"),
                                      QStringLiteral("de.\u00e4rger 0 (0.0 %)"),
                                      QStringLiteral("internal.misc -1 (-25.0 %)")}));
        // Copied, a change keeps its sign in both columns.
        QCOMPARE(chart->model()->tabbedLine(0), QStringLiteral("alt.test\t+2\t+66.7 %"));
        QCOMPARE(chart->model()->tabbedLine(2), QStringLiteral("internal.misc\t-1\t-25.0 %"));
        QVERIFY(!chart->model()->index(0).data(app::StatsBarModel::FallRole).toBool());
        QVERIFY(chart->model()->index(2).data(app::StatsBarModel::FallRole).toBool());
        QCOMPARE(chart->model()->index(2).data(app::StatsBarModel::FractionRole).toDouble(), 0.5);

        m_counts = {5, 2, 3};
        button("bDetailStat")->click();
        QCOMPARE(measure->currentIndex(), ArticleGrowth);
        QVERIFY(enabled(ByteGrowth));
        measure->setCurrentIndex(ByteGrowth);
        QCOMPARE(bars().first(), QStringLiteral("de.\u00e4rger +100 (+100.0 %)"));

        // A quick run has no bytes: the chart falls back to the shares.
        button("bQuickStat")->click();
        QVERIFY(!enabled(ByteGrowth));
        QCOMPARE(measure->currentIndex(), 0);
        // The history is the server's, and outlives the window.
        m_h->end();
        start();
        button("bQuickStat")->click();
        QVERIFY(enabled(ArticleGrowth));
        QVERIFY(m_h->dialogs.shown().empty());
    }

    // The growth since yesterday or a week ago is measured against the kept
    // run nearest to then, and the chart says which run that is.
    void chartMeasuresGrowthSinceTheBaselineChosen()
    {
        start();
        auto *chart = m_h->find<app::StatsChart>("StatsChart");
        const int ArticleGrowth = 2;
        m_counts = {1, 1, 1};
        button("bQuickStat")->click();
        // That run was a day ago.
        const QStringList files =
            QDir(m_h->historyFolder.path()).entryList({QStringLiteral("*.history")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString history = m_h->historyFolder.filePath(files.first());
        QByteArray text = readFile(history);
        const QRegularExpressionMatch run =
            QRegularExpression(QStringLiteral("\\nrun (\\d+) ")).match(QString::fromLatin1(text));
        QVERIFY(run.hasMatch());
        const qint64 dayAgo = run.captured(1).toLongLong() - 24 * 3600;
        text.replace("\nrun " + run.captured(1).toLatin1() + ' ',
                     "\nrun " + QByteArray::number(dayAgo) + ' ');
        QVERIFY(writeFile(history, text));
        m_counts = {2, 1, 1};
        button("bQuickStat")->click();
        m_counts = {4, 1, 1};
        button("bQuickStat")->click();

        chart->measure()->setCurrentIndex(ArticleGrowth);
        QVERIFY(!chart->baseline()->isHidden());
        const auto firstBar = [chart] {
            const QModelIndex index = chart->model()->index(0);
            return index.data().toString() + QLatin1Char(' ') +
                   index.data(app::StatsBarModel::FigureRole).toString();
        };
        QCOMPARE(firstBar(), QStringLiteral("alt.test +2 (+100.0 %)"));
        const QString sinceLast = m_h->find<QLabel>("lStatsChartSince")->text();
        for (const int baseline :
             {int(app::StatsChart::SinceYesterday), int(app::StatsChart::SinceAWeekAgo)}) {
            chart->baseline()->setCurrentIndex(baseline);
            QCOMPARE(firstBar(), QStringLiteral("alt.test +3 (+300.0 %)"));
            const QString since = m_h->find<QLabel>("lStatsChartSince")->text();
            QVERIFY(since.startsWith(u"Since the run of "));
            QCOMPARE_NE(since, sinceLast);
        }
        chart->baseline()->setCurrentIndex(app::StatsChart::SinceLastRun);
        QCOMPARE(firstBar(), QStringLiteral("alt.test +2 (+100.0 %)"));
        chart->measure()->setCurrentIndex(0);
        QVERIFY(chart->baseline()->isHidden());
    }

    // Copy puts the chart's rows on the clipboard as a spreadsheet takes them,
    // name, figure and share split by tabs: the chosen rows, or every row
    // when none is chosen.
    void chartCopiesItsRowsWithTheirFigures_data()
    {
        QTest::addColumn<int>("clickedRow"); // -1: none
        QTest::addColumn<int>("shiftDowns");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<bool>("byMenu"); // the context menu's Copy, else Ctrl+C
        QTest::addColumn<QList<int>>("copiedRows");
        QTest::newRow("nothing chosen") << -1 << 0 << false << false << QList<int>{0, 1, 2};
        QTest::newRow("a clicked row") << 1 << 0 << false << false << QList<int>{1};
        QTest::newRow("Shift+Down") << 0 << 1 << false << false << QList<int>{0, 1};
        QTest::newRow("Ctrl+A") << 1 << 0 << true << false << QList<int>{0, 1, 2};
        QTest::newRow("the menu's Copy") << 2 << 0 << false << true << QList<int>{2};
    }
    void chartCopiesItsRowsWithTheirFigures()
    {
        QFETCH(int, clickedRow);
        QFETCH(int, shiftDowns);
        QFETCH(bool, selectAll);
        QFETCH(bool, byMenu);
        QFETCH(QList<int>, copiedRows);
        start();
        m_h->main().show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_h->main()));
        button("bQuickStat")->click();
        auto *view = m_h->find<QListView>("lvStatsChart");
        view->setFocus();
        QCoreApplication::processEvents();
        if (clickedRow >= 0)
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              view->visualRect(view->model()->index(clickedRow, 0)).center());
        for (int i = 0; i < shiftDowns; ++i)
            QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        if (selectAll)
            QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QGuiApplication::clipboard()->clear();
        if (byMenu) {
            QCOMPARE(view->contextMenuPolicy(), Qt::ActionsContextMenu);
            QCOMPARE(view->actions().value(0)->text(), QStringLiteral("&Copy"));
            QCOMPARE(view->actions().value(1)->text(), QStringLiteral("Select &all"));
            view->actions().value(0)->trigger();
        } else {
            QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        }
        // 8 articles: 4, 3 and 1 of them, largest first.
        const QStringList rows = {QStringLiteral("internal.misc\t4\t50.0 %"),
                                  QStringLiteral("alt.test\t3\t37.5 %"),
                                  QStringLiteral("de.\u00e4rger\t1\t12.5 %")};
        QStringList copied;
        for (int row : std::as_const(copiedRows))
            copied << rows.at(row);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied.join(QLatin1Char('\n')));
    }

    // A name is shown whole beside its figure: at the window's first size the
    // chart takes the width that shows every name whole, the report keeping
    // the larger part. Made narrower by the user (who moves the bar), the
    // chart elides the longest name in its middle, and keeps the width given.
    void chartShowsWholeNamesUntilItIsTooNarrow()
    {
        start();
        const QString longest = QStringLiteral("comp.os.linux.networking");
        m_h->server.groups = {"alt.test", longest.toLatin1(), "internal.misc"};
        QWidget &main = m_h->main();
        main.resize(600, 400);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        auto *chart = m_h->find<app::StatsChart>("StatsChart");
        const int before = chart->width();
        button("bQuickStat")->click();
        QCoreApplication::processEvents();
        QStringList names;
        for (int row = 0; row < chart->model()->rowCount(); ++row)
            names << chart->model()->index(row).data().toString();
        QVERIFY(names.contains(longest));
        auto *splitter = m_h->find<QSplitter>("StatsChartSplitter");
        QVERIFY(chart->widthOfWholeNames() < splitter->width() / 2);
        QVERIFY(chart->width() > before);
        QVERIFY(chart->width() >= chart->widthOfWholeNames());
        QCOMPARE(chart->shownNames(), names);
        QVERIFY(splitter->sizes().at(0) >= splitter->sizes().at(1));

        // The user drags the bar to the right, the chart down to 150 pixels or
        // its least width.
        QSplitterHandle *handle = splitter->handle(1);
        const QPoint from = handle->rect().center();
        const QPoint to = handle->mapFrom(splitter, QPoint(splitter->width() - 150, from.y()));
        const auto mouse = [handle](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, {});
            QApplication::sendEvent(handle, &event);
        };
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
        QCoreApplication::processEvents();
        const int narrow = chart->width();
        QVERIFY(narrow < chart->widthOfWholeNames());
        const QStringList shown = chart->shownNames();
        const QStringList parts = shown.at(names.indexOf(longest)).split(QChar(0x2026));
        QCOMPARE(parts.size(), 2);
        QVERIFY(!parts.at(0).isEmpty() && !parts.at(1).isEmpty());
        QVERIFY(longest.startsWith(parts.at(0)) && longest.endsWith(parts.at(1)));
        // Other bars do not take back the width the user gave.
        button("bQuickStat")->click();
        QCoreApplication::processEvents();
        QCOMPARE(chart->width(), narrow);
    }

    void chartVisibilityIsKept()
    {
        start();
        auto *chartButton = button("bStatsChart");
        QVERIFY(chartButton->isChecked());
        chartButton->click();
        QVERIFY(m_h->find<app::StatsChart>("StatsChart")->isHidden());
        m_h->end();
        platform::IniProfile profile(ShellHarness::settingsFile());
        QVERIFY(profile.load());
        QCOMPARE(
            profile.readString(QStringLiteral("TMainForm.StatsChart"), QStringLiteral("Visible")),
            QStringLiteral("0"));

        start();
        QVERIFY(!button("bStatsChart")->isChecked());
        QVERIFY(m_h->find<app::StatsChart>("StatsChart")->isHidden());
        button("bStatsChart")->click();
        m_h->end();
        // Shown is the default: nothing is written for it.
        QVERIFY(profile.load());
        QVERIFY(!profile.hasKey(QStringLiteral("TMainForm.StatsChart"), QStringLiteral("Visible")));
    }
};

QTEST_MAIN(TestStatsPage)
#include "tst_statspage.moc"
