// The program's pictures are scalable: every button of the window and the
// program's own icon draw sharp at any size (a bitmap icon cannot grow past
// its largest bitmap, which a scale of 2 doubles pixel by pixel).

#include "app/scalableicons.h"
#include "tests/app/shellharness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImageReader>
#include <QProxyStyle>
#include <QTest>

namespace {

// Larger than any bitmap a style brings.
const QSize Large(512, 512);

} // namespace

class TestIcons : public QObject
{
    Q_OBJECT

private slots:
    // A style asked for stays the one that draws the window.
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Windows"));
        app::useScalableIcons();
        const auto *style = qobject_cast<const QProxyStyle *>(QApplication::style());
        QVERIFY(style);
        QCOMPARE(style->baseStyle()->name(), QStringLiteral("windows"));
    }

    // Each file the style names is an SVG that Qt's plugin reads.
    void eachStandardIconIsAnSvgFile_data()
    {
        QTest::addColumn<int>("icon");
        for (const QStyle::StandardPixmap icon : {QStyle::SP_MessageBoxInformation,
                                                  QStyle::SP_MessageBoxWarning,
                                                  QStyle::SP_MessageBoxCritical,
                                                  QStyle::SP_MessageBoxQuestion,
                                                  QStyle::SP_DialogCloseButton,
                                                  QStyle::SP_DialogSaveButton,
                                                  QStyle::SP_DriveHDIcon,
                                                  QStyle::SP_FileDialogContentsView,
                                                  QStyle::SP_FileDialogDetailedView,
                                                  QStyle::SP_FileDialogListView,
                                                  QStyle::SP_FileDialogInfoView,
                                                  QStyle::SP_TrashIcon,
                                                  QStyle::SP_BrowserReload,
                                                  QStyle::SP_BrowserStop,
                                                  QStyle::SP_DialogApplyButton,
                                                  QStyle::SP_DialogResetButton,
                                                  QStyle::SP_MediaPlay,
                                                  QStyle::SP_ArrowUp,
                                                  QStyle::SP_ArrowDown,
                                                  QStyle::SP_ComputerIcon})
            QTest::addRow("%d", int(icon)) << int(icon);
    }
    void eachStandardIconIsAnSvgFile()
    {
        QFETCH(int, icon);
        const QString file = app::ScalableIconStyle::iconFile(QStyle::StandardPixmap(icon));
        QVERIFY(!file.isEmpty());
        QImageReader reader(file);
        QCOMPARE(reader.format(), QByteArray("svg"));
        reader.setScaledSize(Large);
        QCOMPARE(reader.read().size(), Large);
        QCOMPARE(
            QApplication::style()->standardIcon(QStyle::StandardPixmap(icon)).actualSize(Large),
            Large);
    }

    void theProgramIconIsScalable()
    {
        QCOMPARE(QApplication::windowIcon().actualSize(Large), Large);
        // At a scale of 2 a 32-pixel icon is drawn with 64 pixels.
        QCOMPARE(QApplication::windowIcon().pixmap(QSize(32, 32), 2.0).size(), QSize(64, 64));
    }

    void everyButtonOfTheWindowIsScalable_data()
    {
        QTest::addColumn<QString>("button");
        for (const char *name : {"RzToolbarButton2", "bExit", "bJoke", "bQuickStat", "bDetailStat",
                                 "bSaveStats", "bSaveCSV", "bPost", "bStatsChart", "bStopStats",
                                 "bScoreTally", "bStopTally", "bIOSave", "bIODelete", "bSGAll",
                                 "bSGNone", "RzToolbarButton4", "bSearch", "bStopSearch"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void everyButtonOfTheWindowIsScalable()
    {
        QFETCH(QString, button);
        ShellHarness harness;
        harness.start();
        auto *found = harness.main().findChild<QAbstractButton *>(button);
        QVERIFY(found);
        QVERIFY(!found->icon().isNull());
        QCOMPARE(found->icon().actualSize(Large), Large);
    }
};

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
