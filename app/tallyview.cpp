/*
 * Shows a finished tally in a window of its own and lets the user take it away as text or as CSV.
 * Both forms arrive together in showTally(): the list holds the report lines, which copying reads
 * back, while the CSV lines wait in a member until they are saved. A later call replaces both, so
 * one window serves many tallies.
 */
#include "app/tallyview.h"

#include "app/appinfo.h"
#include "app/pagehost.h"
#include "platform/textfile.h"
#include "text/textlines.h"
#include "widgets/dialogs.h"
#include "widgets/textlistbox.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace app {

namespace {

QToolButton *toolButton(QWidget *parent, const char *name, QStyle::StandardPixmap icon,
                        const QString &text, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(parent->style()->standardIcon(icon));
    button->setText(text);
    button->setToolTip(hint);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// Qt::Window makes this a top-level window although it has a parent, which still owns it.
TallyView::TallyView(PageHost &host, QWidget &parent)
    : QWidget(&parent, Qt::Window), m_host(host), m_list(new widgets::TextListBox(this))
{
    setObjectName(QStringLiteral("ScoreTallyView"));
    setWindowTitle(applicationTitle() + QStringLiteral(" - Rule tally"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    auto *bar = new QHBoxLayout;
    QToolButton *copy =
        toolButton(this, "bTallyCopy", QStyle::SP_FileDialogContentsView, QStringLiteral("Copy"),
                   QStringLiteral("Copy the tally to the clipboard as text"));
    QToolButton *save =
        toolButton(this, "bTallySaveCsv", QStyle::SP_DialogSaveButton,
                   QStringLiteral("Save CSV..."), QStringLiteral("Save the counts as a CSV file"));
    connect(copy, &QAbstractButton::clicked, this, [this] { copyReport(); });
    connect(save, &QAbstractButton::clicked, this,
            [this] { m_host.guarded([this] { saveCsv(); }); });
    bar->addWidget(copy);
    bar->addWidget(save);
    bar->addStretch();
    layout->addLayout(bar);

    m_list->setObjectName(QStringLiteral("lbScoreTally"));
    m_list->setAccessibleName(QStringLiteral("Rule tally"));
    // Counts and values line up in columns.
    m_list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(m_list);
    resize(640, 420);
}

void TallyView::showTally(const QList<QByteArray> &report, QList<QByteArray> csv)
{
    m_list->setLines(report);
    m_csv = std::move(csv);
    // At its first showing the window grows to the report; later the size
    // the user left it at stays.
    if (!std::exchange(m_fitted, true))
        widgets::growToShowLines(*this, *m_list);
    // show() does not bring a window forward that is already open behind another one, so raise()
    // follows.
    show();
    raise();
}

void TallyView::copyReport() const
{
    QStringList lines;
    for (const QByteArray &line : m_list->lines())
        lines << text::displayTextOf(line);
    // The last line ends in a newline too: lines A and B give "A\nB\n", and an empty list gives a
    // single newline.
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void TallyView::saveCsv()
{
    widgets::SaveDialogOptions options;
    options.filter = QStringLiteral("CSV-files|*.csv|All Files|*.*");
    options.defaultExt = QStringLiteral(".csv");
    options.overwritePrompt = true;
    const QString path = m_host.askSaveFile(this, options);
    if (!path.isEmpty())
        platform::saveTextLines(path, m_csv);
}

void TallyView::keyPressEvent(QKeyEvent *event)
{
    // Only a plain Escape closes the window; with Shift or Ctrl held it goes on to QWidget like
    // the other keys.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace app
