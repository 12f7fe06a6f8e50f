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

VersionInfo VersionInfo::Program()
{
    return {QString::fromLatin1(zedora::build::FileVersion), zedora::build::FileFlags,
            zedora::build::FileFlagsMask};
}

QString FormatDateTimeShort(const QDateTime &when)
{
    const RegionalSettings &regional = regionalSettings();
    const QLocale locale = QLocale::system();
    QString text = locale.toString(when.date(), regional.shortDateFormat);
    if (when.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(when.time(), regional.longTimeFormat);
    return text;
}

QString BuildInfoText(const AboutFacts &facts)
{
    QStringList lines;
    lines << facts.Title << QStringLiteral("Filename: ") + facts.FileName;
    lines << QStringLiteral("Version: ") + facts.Version.FileVersion +
                 (facts.Version.IsPreRelease() ? QStringLiteral(" (beta)") : QString());
    if (facts.FileDate) {
        lines << QStringLiteral("Date: ") + FormatDateTimeShort(*facts.FileDate);
        lines << QStringLiteral("Size: ") + QString::number(facts.FileSize);
    }
    lines << QString();
    auto hex = [&](uint32_t FileChecksums::*sum) {
        return facts.Checksums ? QStringLiteral("%1")
                                     .arg(*facts.Checksums.*sum, 8, 16, QLatin1Char('0'))
                                     .toUpper()
                               : QStringLiteral("(file not readable)");
    };
    lines << QStringLiteral("CheckSum1: ") + hex(&FileChecksums::CheckSum1);
    lines << QStringLiteral("CheckSum2: ") + hex(&FileChecksums::CheckSum2);
    lines << QString() << facts.System << facts.ServicePack;
    lines << QStringLiteral("%1/%2 kb physical memory")
                 .arg(facts.Memory.physicalAvailable)
                 .arg(facts.Memory.physicalTotal);
    lines << QStringLiteral("%1/%2 kb pagefile")
                 .arg(facts.Memory.swapFree)
                 .arg(facts.Memory.swapTotal);
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

TzbAboutBox::TzbAboutBox(Launcher launcher, const QString &programPath, VersionInfo version,
                         const QString &mailAddress)
    : ui(std::make_unique<Ui::TzbAboutBox>()), m_launcher(std::move(launcher)),
      m_programPath(programPath), m_version(std::move(version)),
      MailAddress(mailAddress.isEmpty() ? QString::fromLatin1(zedora::build::FeedbackAddress)
                                        : mailAddress)
{
    ui->setupUi(this);
    setFixedSize(320, 160);
    // The info pane stands out in the button-highlight colour.
    QPalette pane = ui->ScrollBox1->palette();
    pane.setColor(QPalette::Window, pane.color(QPalette::Light));
    ui->ScrollBox1->setPalette(pane);
    ui->ScrollBox1->viewport()->setAutoFillBackground(true);
    ui->ScrollBox1Contents->setAutoFillBackground(true);
    ui->ScrollBox1->verticalScrollBar()->setFixedWidth(16);
    ui->SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    ui->SpeedButton1->setIconSize(QSize(24, 24));
    connect(ui->lMail, &widgets::ClickLabel::clicked, this, &TzbAboutBox::lMailClick);
    connect(ui->SpeedButton1, &QToolButton::clicked, this, &TzbAboutBox::SpeedButton1Click);
    FormCreate();
}

TzbAboutBox::~TzbAboutBox() = default;

widgets::ClickLabel *TzbAboutBox::Image() const
{
    return ui->Image;
}

void TzbAboutBox::FormCreate()
{
    m_checksums = ComputeFileChecksums(m_programPath);
}

void TzbAboutBox::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TzbAboutBox::FormShow()
{
    setWindowTitle(QStringLiteral("About ") + ApplicationTitle() + QStringLiteral(" ..."));
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    ui->Image->setPixmap(icon.pixmap(32, 32));
    ui->lMail->setText(QStringLiteral("e-mail: ") + MailAddress);
    ui->lMail->adjustSize();
    // A long address must not run under the OK button.
    ui->lMail->resize(std::min(ui->lMail->width(), ui->bbOk->x() - ui->lMail->x() - 4),
                      ui->lMail->height());

    AboutFacts facts;
    facts.Title = ApplicationTitle();
    const QFileInfo program(m_programPath);
    facts.FileName = program.fileName();
    facts.Version = m_version;
    if (program.exists()) {
        // File times are shown with two-second resolution.
        QDateTime written = program.lastModified().toLocalTime();
        const QTime time = written.time();
        written.setTime(QTime(time.hour(), time.minute(), time.second() & ~1));
        facts.FileDate = written;
        facts.FileSize = program.size();
    }
    facts.Checksums = m_checksums;
    facts.System = platform::kernelVersion();
    facts.ServicePack = platform::distributionName();
    facts.Memory = platform::memoryStatus();
    m_infoText = BuildInfoText(facts);

    // The label breaks lines at LF; the text keeps its CR LF for the clipboard.
    QString shown = m_infoText;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ui->lInfo->setText(shown.trimmed());
    ui->lInfo->adjustSize();
    ui->ScrollBox1Contents->resize(ui->lInfo->width() + 8, ui->lInfo->height() + 8);
}

void TzbAboutBox::lMailClick()
{
    const QString target = QStringLiteral("mailto:") + MailAddress +
                           QStringLiteral("?subject=Feedback about ") + ApplicationTitle() +
                           QLatin1Char(' ') + m_version.FileVersion;
    // The desktop's launcher starts the mail program on its own; nothing waits.
    m_launcher(QUrl(target));
}

void TzbAboutBox::SpeedButton1Click()
{
    QApplication::clipboard()->setText(m_infoText);
}
