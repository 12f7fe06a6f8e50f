#pragma once

// The about box: the facts a support request asks for (program, version, file
// date and size, two checksums of the program file, the system and its memory),
// a button that copies them to the clipboard and a link that starts an e-mail
// to the feedback address.

#include "FileChecksums.h"
#include "systeminfo.h"

#include <QDateTime>
#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class TClickLabel;
namespace Ui {
class TzbAboutBox;
}

// The version information of the program file.
struct TVersionInfo
{
    QString FileVersion;
    unsigned FileFlags = 0;
    unsigned FileFlagsMask = 0;

    // The information built into this program.
    static TVersionInfo Program();
    // The file flags mark a pre-release build (whatever the mask says).
    bool IsPreRelease() const { return FileFlags & 2; }
};

// What the info text is made of.
struct TAboutFacts
{
    QString Title;
    QString FileName; // without its folder
    TVersionInfo Version;
    std::optional<QDateTime> FileDate; // with the size, when the file was found
    qint64 FileSize = 0;
    std::optional<TFileChecksums> Checksums;
    QString System;      // kernel name and release
    QString ServicePack; // the distribution's name
    platform::MemoryStatus Memory;
};

// The info text: one line per fact, each ended by CR LF.
QString BuildInfoText(const TAboutFacts &facts);
// A date and time in the user's short date and long time formats; the time is
// left out at exactly midnight.
QString FormatDateTimeShort(const QDateTime &when);

class TzbAboutBox : public QDialog
{
    Q_OBJECT
public:
    using Launcher = std::function<bool(const QUrl &)>;

    explicit TzbAboutBox(Launcher launcher, const QString &programPath,
                         TVersionInfo version = TVersionInfo::Program(),
                         const QString &mailAddress = QString());
    ~TzbAboutBox() override;

    // The FileVersion text, for the main window's caption.
    QString VersionText() const { return m_version.FileVersion; }
    TClickLabel *Image() const;
    std::optional<TFileChecksums> CheckSums() const { return m_checksums; }
    QString InfoText() const { return m_infoText; }

    void lMailClick();
    void SpeedButton1Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();

    std::unique_ptr<Ui::TzbAboutBox> ui;
    Launcher m_launcher;
    QString m_programPath;
    TVersionInfo m_version;
    QString MailAddress;
    std::optional<TFileChecksums> m_checksums;
    QString m_infoText;
};
