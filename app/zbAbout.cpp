/*
 * Fills the About box with facts on the program file and the system, and offers them as text for
 * the clipboard. The constructor sets up the widgets and computes the file's checksums once; each
 * time the program shows the box, FormShow gathers the other facts afresh and has buildInfoText
 * turn them into one text. That text is kept in m_infoText, which both the info pane and the copy
 * button use, so the box must have been shown before copying gives anything useful. The mail label
 * hands a mailto address to the launcher given at construction.
 */
#include "app/zbAbout.h"

#include "app/appinfo.h"
#include "text/zbStr.h"
#include "ui_zbAbout.h"
#include "zedoraversion.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>

namespace app {

VersionInfo VersionInfo::program()
{
    return {QString::fromLatin1(zedora::build::FileVersion), zedora::build::FileFlags,
            zedora::build::FileFlagsMask};
}

// The patterns come from the regional settings, the locale supplies the names of days and months.
// A time of exactly midnight is taken as a bare date: 00:00:00 is left out, 00:00:02 is shown.
QString formatDateTimeShort(const QDateTime &when)
{
    const text::RegionalSettings &regional = text::regionalSettings();
    const QLocale locale = QLocale::system();
    QString text = locale.toString(when.date(), regional.shortDateFormat);
    if (when.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(when.time(), regional.longTimeFormat);
    return text;
}

// Works from the given facts alone and reads nothing itself. Lines are joined with CR LF and the
// last one ends with it too.
QString buildInfoText(const AboutFacts &facts)
{
    QStringList lines;
    lines << facts.title << QStringLiteral("Filename: ") + facts.fileName;
    lines << QStringLiteral("Version: ") + facts.version.fileVersion +
                 (facts.version.isPreRelease() ? QStringLiteral(" (beta)") : QString());
    // fileDate stands for the file's presence: without it the size is left out as well.
    if (facts.fileDate) {
        lines << QStringLiteral("Date: ") + formatDateTimeShort(*facts.fileDate);
        lines << QStringLiteral("Size: ") + QString::number(facts.fileSize);
    }
    lines << QString();
    // Takes a pointer to member so that one lambda serves both sums. Each is padded to eight
    // digits: 0x1A2B becomes 00001A2B.
    auto hex = [&](uint32_t FileChecksums::*sum) {
        return facts.checksums ? QStringLiteral("%1")
                                     .arg(*facts.checksums.*sum, 8, 16, QLatin1Char('0'))
                                     .toUpper()
                               : QStringLiteral("(file not readable)");
    };
    lines << QStringLiteral("CheckSum1: ") + hex(&FileChecksums::CheckSum1);
    lines << QStringLiteral("CheckSum2: ") + hex(&FileChecksums::CheckSum2);
    lines << QString() << facts.system << facts.servicePack;
    lines << QStringLiteral("%1/%2 kb physical memory")
                 .arg(facts.memory.physicalAvailable)
                 .arg(facts.memory.physicalTotal);
    lines << QStringLiteral("%1/%2 kb pagefile")
                 .arg(facts.memory.swapFree)
                 .arg(facts.memory.swapTotal);
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

} // namespace app

// An empty mailAddress falls back to the address built into the program. setupUi has to come
// first, since the lines after it work on the widgets it creates.
TzbAboutBox::TzbAboutBox(Launcher launcher, const QString &programPath, app::VersionInfo version,
                         const QString &mailAddress)
    : m_ui(std::make_unique<Ui::TzbAboutBox>()), m_launcher(std::move(launcher)),
      m_programPath(programPath), m_version(std::move(version)),
      MailAddress(mailAddress.isEmpty() ? QString::fromLatin1(zedora::build::FeedbackAddress)
                                        : mailAddress)
{
    m_ui->setupUi(this);
    setFixedSize(320, 160);
    // The info pane stands out in the button-highlight colour.
    QPalette pane = m_ui->ScrollBox1->palette();
    pane.setColor(QPalette::Window, pane.color(QPalette::Light));
    m_ui->ScrollBox1->setPalette(pane);
    // The viewport and the contents both need to fill their background, or the pane's colour would
    // not show behind the text.
    m_ui->ScrollBox1->viewport()->setAutoFillBackground(true);
    m_ui->ScrollBox1Contents->setAutoFillBackground(true);
    m_ui->ScrollBox1->verticalScrollBar()->setFixedWidth(16);
    m_ui->SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    m_ui->SpeedButton1->setIconSize(QSize(24, 24));
    connect(m_ui->lMail, &widgets::ClickLabel::clicked, this, &TzbAboutBox::lMailClick);
    // The link and the copy button for the keyboard and a screen reader.
    m_ui->lMail->setFocusPolicy(Qt::StrongFocus);
    m_ui->SpeedButton1->setAccessibleName(QStringLiteral("Copy to clipboard"));
    // The tooltip was set by setupUi; reusing it keeps the spoken description the same as the
    // visible one.
    m_ui->SpeedButton1->setAccessibleDescription(m_ui->SpeedButton1->toolTip());
    connect(m_ui->SpeedButton1, &QToolButton::clicked, this, &TzbAboutBox::SpeedButton1Click);
    FormCreate();
}

// Defined here, where ui_zbAbout.h makes Ui::TzbAboutBox a complete type, which deleting it
// through the smart pointer requires.
TzbAboutBox::~TzbAboutBox() = default;

// The label stays owned by the dialog; callers must not delete it or keep it longer than the box.
widgets::ClickLabel *TzbAboutBox::Image() const
{
    return m_ui->Image;
}

// Runs once, from the constructor, so showing the box again does not read the whole file again.
// Date and size, in contrast, are looked up at each show.
void TzbAboutBox::FormCreate()
{
    m_checksums = app::computeFileChecksums(m_programPath);
}

void TzbAboutBox::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; the facts are not gathered again for those.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TzbAboutBox::FormShow()
{
    setWindowTitle(QStringLiteral("About ") + app::applicationTitle() + QStringLiteral(" ..."));
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    m_ui->Image->setPixmap(icon.pixmap(32, 32));
    m_ui->lMail->setText(QStringLiteral("e-mail: ") + MailAddress);
    // The label first takes the width of its text, then is cut to end 4 pixels before the button.
    // With the label at x 8 and the button at x 230 it gets at most 218.
    m_ui->lMail->adjustSize();
    // A long address must not run under the OK button.
    m_ui->lMail->resize(std::min(m_ui->lMail->width(), m_ui->bbOk->x() - m_ui->lMail->x() - 4),
                        m_ui->lMail->height());

    app::AboutFacts facts;
    facts.title = app::applicationTitle();
    const QFileInfo program(m_programPath);
    facts.fileName = program.fileName();
    facts.version = m_version;
    if (program.exists()) {
        // File times are shown with two-second resolution.
        QDateTime written = program.lastModified().toLocalTime();
        const QTime time = written.time();
        // Clearing the lowest bit rounds down to an even second, and the milliseconds drop out:
        // 14:05:37.420 becomes 14:05:36.
        written.setTime(QTime(time.hour(), time.minute(), time.second() & ~1));
        facts.fileDate = written;
        facts.fileSize = program.size();
    }
    facts.checksums = m_checksums;
    facts.system = platform::kernelVersion();
    facts.servicePack = platform::distributionName();
    facts.memory = platform::memoryStatus();
    m_infoText = app::buildInfoText(facts);

    // The label breaks lines at LF; the text keeps its CR LF for the clipboard.
    QString shown = m_infoText;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // trimmed takes off the line break at the end, which would otherwise add an empty line to the
    // pane.
    m_ui->lInfo->setText(shown.trimmed());
    m_ui->lInfo->adjustSize();
    // The contents are sized from the label, so this must follow its adjustSize. What exceeds the
    // pane can then be scrolled to.
    m_ui->ScrollBox1Contents->resize(m_ui->lInfo->width() + 8, m_ui->lInfo->height() + 8);
}

void TzbAboutBox::lMailClick()
{
    const QString target = QStringLiteral("mailto:") + MailAddress +
                           QStringLiteral("?subject=Feedback about ") + app::applicationTitle() +
                           QLatin1Char(' ') + m_version.fileVersion;
    // The desktop's launcher starts the mail program on its own; nothing waits.
    m_launcher(QUrl(target));
}

// Copies the text made at the last show, not what the label holds, so memory figures are those of
// that moment.
void TzbAboutBox::SpeedButton1Click()
{
    QApplication::clipboard()->setText(m_infoText);
}
