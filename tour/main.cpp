// zedora-tour: connects to the Corvane server on the session bus, opens the main
// window on a settings file of its own (the user's settings stay untouched),
// uses each page as a user would and saves a picture of the window after each
// step. It needs no display: without one it draws offscreen.
//
//   zedora-tour --out DIR [--pattern REGEX] [--history DIR]

#include "app/ZDMain.h"
#include "app/scalableicons.h"
#include "app/shell.h"
#include "app/zbAbout.h"
#include "connection/corvaneobject.h"
#include "platform/dbusdispatch.h"
#include "widgets/dialogs.h"
#include "widgets/findbar.h"
#include "widgets/idlemonitor.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <stdexcept>

namespace tour {

// No one answers dialogs on a tour: messages go to standard error, questions
// are answered No and save dialogs are cancelled.
class TourDialogs : public widgets::Dialogs
{
public:
    void showMessage(QWidget *, const QString &title, const QString &text, Icon) override
    {
        std::fprintf(stderr, "zedora-tour: %s: %s\n", qPrintable(title), qPrintable(text));
    }
    bool askYesNo(QWidget *, const QString &, const QString &text, Icon, bool) override
    {
        std::fprintf(stderr, "zedora-tour: answered No: %s\n", qPrintable(text));
        return false;
    }
    QString getSaveFileName(QWidget *, const widgets::SaveDialogOptions &) override { return {}; }
};

class Tour
{
public:
    Tour(TMainForm &form, QString outDir) : m_form(form), m_outDir(std::move(outDir)) {}

    template <typename T> T *find(const char *name) const
    {
        T *widget = m_form.findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            throw std::runtime_error(std::string("no control named ") + name);
        return widget;
    }

    void settle(int ms = 150) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
    }

    void showPage(const char *name)
    {
        find<QTabWidget>("Pages")->setCurrentWidget(find<QWidget>(name));
        settle();
    }

    void click(const char *button)
    {
        find<QAbstractButton>(button)->click();
        settle();
    }

    // Clicks (or double-clicks) the row of a list whose text starts with
    // `prefix`, or row `row` when no prefix is given. False when there is none.
    bool clickRow(const char *list, int row, const QString &prefix = {}, bool twice = false)
    {
        auto *view = find<QAbstractItemView>(list);
        QAbstractItemModel *model = view->model();
        QModelIndex index;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex candidate = model->index(r, 0);
            if (prefix.isEmpty() ? r == row : candidate.data().toString().startsWith(prefix)) {
                index = candidate;
                break;
            }
        }
        if (!index.isValid())
            return false;
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &event);
        }
        if (twice) {
            QMouseEvent event(QEvent::MouseButtonDblClick, at, view->viewport()->mapToGlobal(at),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &event);
        }
        settle();
        return true;
    }

    // Waits until the status text starts with one of `prefixes` or `ms` passed.
    void waitForStatus(const QStringList &prefixes, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        auto *status = find<QLabel>("DetailStatus");
        while (timer.elapsed() < ms) {
            for (const QString &prefix : prefixes)
                if (status->text().startsWith(prefix))
                    return;
            settle(50);
        }
    }

    void shoot(QWidget &window, const QString &name)
    {
        settle(300);
        // The idle hook watches the program's own event loop, which the tour
        // does not run: ask the server's state as that hook would.
        m_form.AppEventsIdle();
        const QString path = QDir(m_outDir).filePath(name + QStringLiteral(".png"));
        if (!window.grab().save(path))
            throw std::runtime_error("cannot write " + path.toStdString());
        QTextStream(stdout) << path << Qt::endl;
    }

private:
    TMainForm &m_form;
    QString m_outDir;
};

} // namespace tour

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zedora"));
    app::useScalableIcons();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Opens each page of Zedora against the running Corvane server and saves "
                       "a picture of it."));
    parser.addHelpOption();
    const QCommandLineOption outOption(
        QStringLiteral("out"), QStringLiteral("Folder for the pictures."), QStringLiteral("dir"));
    const QCommandLineOption patternOption(
        QStringLiteral("pattern"), QStringLiteral("The pattern the search looks for."),
        QStringLiteral("regex"), QStringLiteral("frobnicat|zorblax"));
    const QCommandLineOption historyOption(
        QStringLiteral("history"),
        QStringLiteral("Folder of the statistics history that the chart's growth is measured "
                       "against (default: an empty one of the tour's own)."),
        QStringLiteral("dir"));
    parser.addOption(outOption);
    parser.addOption(patternOption);
    parser.addOption(historyOption);
    parser.process(application);
    if (!parser.isSet(outOption)) {
        std::fprintf(stderr, "zedora-tour: --out DIR is required\n");
        return 2;
    }
    const QString outDir = parser.value(outOption);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "zedora-tour: cannot create %s\n", qPrintable(outDir));
        return 1;
    }

    QTemporaryDir settings;
    tour::TourDialogs dialogs;
    app::ShellServices services;
    services.factory = connection::corvaneFactory();
    services.dialogs = &dialogs;
    services.launcher = [](const QUrl &) { return false; };
    // The about box describes the program, which sits beside the tour in a
    // build tree; elsewhere the tour describes itself.
    const QString program =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../app/zedora"));
    services.programPath = QFileInfo::exists(program) ? QFileInfo(program).canonicalFilePath()
                                                      : QCoreApplication::applicationFilePath();
    services.settingsFile = settings.filePath(QStringLiteral("zedora.ini"));
    services.historyFolder = parser.isSet(historyOption)
                                 ? parser.value(historyOption)
                                 : settings.filePath(QStringLiteral("history"));

    try {
        app::ZedoraShell shell(services);
        TMainForm &form = shell.mainForm();
        if (!form.corvane())
            throw std::runtime_error("the Corvane server is not running on this session bus");
        form.resize(1000, 640);
        form.show();
        form.AppEvents->start(1);
        tour::Tour tour(form, outDir);

        tour.showPage("tsStats");
        tour.click("bDetailStat");
        tour.shoot(form, QStringLiteral("main-statistics"));
        // With a run kept before, each group's growth since then.
        auto *measure = tour.find<QComboBox>("cbStatsChartMeasure");
        const int growth = measure->findText(QStringLiteral("Growth of articles"));
        if (growth >= 0 &&
            measure->model()->flags(measure->model()->index(growth, 0)) & Qt::ItemIsEnabled) {
            measure->setCurrentIndex(growth);
            tour.shoot(form, QStringLiteral("main-statistics-growth"));
        }
        // At the window's first size the chart takes the width its names need.
        measure->setCurrentIndex(measure->findText(QStringLiteral("Share of bytes")));
        form.resize(600, 400);
        tour.shoot(form, QStringLiteral("main-statistics-chart-names"));
        form.resize(1000, 640);
        // The kept runs over time, then a queue's backlog.
        tour.click("bStatsTrends");
        if (auto *trends = form.findChild<QWidget *>(QStringLiteral("TrendsView"))) {
            trends->resize(1000, 600);
            tour.shoot(*trends, QStringLiteral("trends"));
            auto *trendsMeasure = trends->findChild<QComboBox *>(QStringLiteral("cbTrendsMeasure"));
            for (const QString &queueMeasure : {QStringLiteral("Files waiting per queue"),
                                                QStringLiteral("Oldest file's age per queue")}) {
                const int index = trendsMeasure ? trendsMeasure->findText(queueMeasure) : -1;
                if (index < 0)
                    continue;
                trendsMeasure->setCurrentIndex(index);
                tour.shoot(*trends, index == trendsMeasure->findText(
                                                 QStringLiteral("Files waiting per queue"))
                                        ? QStringLiteral("trends-queue-files")
                                        : QStringLiteral("trends-queue-age"));
            }
            trends->hide();
        }

        tour.showPage("tsScores");
        tour.clickRow("lbScoreGroups", 0, QStringLiteral("comp.lang.c"));
        if (!tour.clickRow("lbScoreArticles", 0, QStringLiteral("Re: ")))
            tour.clickRow("lbScoreArticles", 0);
        tour.shoot(form, QStringLiteral("main-scores"));
        tour.click("bScoreTally");
        if (auto *tally = form.findChild<QWidget *>(QStringLiteral("ScoreTallyView"))) {
            tour.shoot(*tally, QStringLiteral("scores-tally"));
            tally->hide();
        }

        tour.showPage("tsFileView");
        if (tour.clickRow("lbViewDir", 0, QStringLiteral("Logs")) &&
            tour.clickRow("lbViewFiles", 0)) {
            if (widgets::FindBar *find = form.fileFindBar()) {
                find->open();
                find->edit()->setText(QStringLiteral("import"));
                find->findNext();
                tour.settle();
            }
        }
        tour.shoot(form, QStringLiteral("main-files"));
        // A queue: its files, ages and the line of figures over the list.
        if (tour.clickRow("lbViewDir", 0, QStringLiteral("News.Out")) &&
            tour.clickRow("lbViewFiles", 0))
            tour.shoot(form, QStringLiteral("main-files-queue"));

        tour.showPage("tsSearch");
        tour.click("bSGAll");
        tour.find<QComboBox>("cbSearch")->setEditText(parser.value(patternOption));
        tour.click("bSearch");
        tour.waitForStatus({QStringLiteral("DONE!"), QStringLiteral("ABORTED!")}, 120000);
        tour.shoot(form, QStringLiteral("main-search"));
        // Several matches chosen with Shift+Down and copied with Ctrl+C.
        if (tour.clickRow("lbSearchMatches", 1)) {
            auto *list = tour.find<QAbstractItemView>("lbSearchMatches");
            list->setFocus();
            const auto press = [list](int key, Qt::KeyboardModifiers modifiers) {
                QKeyEvent event(QEvent::KeyPress, key, modifiers);
                QApplication::sendEvent(list, &event);
            };
            for (int i = 0; i < 3; ++i)
                press(Qt::Key_Down, Qt::ShiftModifier);
            press(Qt::Key_C, Qt::ControlModifier);
            tour.shoot(form, QStringLiteral("main-search-copied"));
        }

        // Today's server log (the last) followed as it grows: the search
        // wrote to it; shown from its end.
        tour.showPage("tsFileView");
        if (tour.clickRow("lbViewDir", 0, QStringLiteral("Logs")) &&
            tour.clickRow("lbViewFiles",
                          tour.find<QAbstractItemView>("lbViewFiles")->model()->rowCount() - 1)) {
            auto *text = tour.find<QAbstractItemView>("lbFileView");
            text->scrollToBottom();
            tour.settle(800);
            tour.shoot(form, QStringLiteral("main-files-follow"));
        }

        shell.aboutBox().show();
        tour.shoot(shell.aboutBox(), QStringLiteral("about"));
        shell.aboutBox().hide();
        form.close();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "zedora-tour: %s\n", error.what());
        return 1;
    }
    return 0;
}
