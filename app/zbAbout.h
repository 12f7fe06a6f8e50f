#pragma once

// The about box: the facts a support request asks for (program, version, file
// date and size, two checksums of the program file, the system and its memory),
// a button that copies them to the clipboard and a link that starts an e-mail
// to the feedback address.

#include "app/filechecksums.h"
#include "platform/systeminfo.h"

#include <QDateTime>
#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace widgets {
class ClickLabel;
}
namespace Ui {
class TzbAboutBox;
}

namespace app {

// The version information of the program file.
struct VersionInfo
{
    QString fileVersion;
    unsigned fileFlags = 0;
    unsigned fileFlagsMask = 0;

    // The information built into this program.
    static VersionInfo program();
    // The file flags mark a pre-release build (whatever the mask says).
    bool isPreRelease() const { return fileFlags & 2; }
};

// What the info text is made of.
struct AboutFacts
{
    QString title;
    QString fileName; // without its folder
    VersionInfo version;
    std::optional<QDateTime> fileDate; // with the size, when the file was found
    qint64 fileSize = 0;
    std::optional<FileChecksums> checksums;
    QString system;      // kernel name and release
    QString servicePack; // the distribution's name
    platform::MemoryStatus memory;
};

// The info text: one line per fact, each ended by CR LF.
QString buildInfoText(const AboutFacts &facts);
// A date and time in the user's short date and long time formats; the time is
// left out at exactly midnight.
QString formatDateTimeShort(const QDateTime &when);

} // namespace app

class TzbAboutBox : public QDialog
{
    Q_OBJECT
public:
    using Launcher = std::function<bool(const QUrl &)>;

    explicit TzbAboutBox(Launcher launcher, const QString &programPath,
                         app::VersionInfo version = app::VersionInfo::program(),
                         const QString &mailAddress = QString());
    ~TzbAboutBox() override;

    // The fileVersion text, for the main window's caption.
    QString versionText() const { return m_version.fileVersion; }
    widgets::ClickLabel *Image() const;
    std::optional<app::FileChecksums> checkSums() const { return m_checksums; }
    QString infoText() const { return m_infoText; }

    void lMailClick();
    void SpeedButton1Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();

    std::unique_ptr<Ui::TzbAboutBox> m_ui;
    Launcher m_launcher;
    QString m_programPath;
    app::VersionInfo m_version;
    QString MailAddress;
    std::optional<app::FileChecksums> m_checksums;
    QString m_infoText;
};
