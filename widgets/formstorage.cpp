#include "widgets/formstorage.h"

#include "platform/profile.h"
#include "widgets/dialogs.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace widgets {

namespace {

const QString kFormVersion = QStringLiteral("FormVersion");
const QString kFlags = QStringLiteral("Flags");
const QString kShowCmd = QStringLiteral("ShowCmd");
const QString kPixelsPerInch = QStringLiteral("PixelsPerInch");
const QString kMinMaxPos = QStringLiteral("MinMaxPos");
const QString kNormPos = QStringLiteral("NormPos");
const QString kVisible = QStringLiteral("Visible");

// Show states as the settings file counts them.
enum ShowCmd
{
    ShowNormal = 1,
    ShowMinimized = 2,
    ShowMaximized = 3
};

int readInt(const platform::IniProfile &profile, const QString &section, const QString &key,
            int absent)
{
    const QString text = profile.readString(section, key).trimmed();
    if (text.isEmpty())
        return absent;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : absent;
}

// Four numbers separated by blanks or commas; a missing or malformed one keeps
// its entry of `numbers`.
void parseFour(const QString &text, int (&numbers)[4])
{
    static const QRegularExpression separators(QStringLiteral("[ ,]+"));
    const QStringList parts = text.trimmed().split(separators);
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts[i].toInt(&ok);
        if (ok)
            numbers[i] = value;
    }
}

QString joinFour(int a, int b, int c, int d)
{
    return QStringLiteral("%1,%2,%3,%4").arg(a).arg(b).arg(c).arg(d);
}

// `placed` made to fit into `area` (when valid): no larger than it, then moved
// inside it. A file saved at another scale or on a larger screen would open
// a window taller than the screen, its title bar or edges out of reach.
QRect insideOf(const QRect &area, QRect placed)
{
    if (!area.isValid())
        return placed;
    placed.setWidth(std::min(placed.width(), area.width()));
    placed.setHeight(std::min(placed.height(), area.height()));
    placed.moveLeft(std::clamp(placed.left(), area.left(), area.right() - placed.width() + 1));
    placed.moveTop(std::clamp(placed.top(), area.top(), area.bottom() - placed.height() + 1));
    return placed;
}

} // namespace

ScreenFacts ScreenFacts::primary()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {QSize(), 96, QRect()};
    return {screen->size(), int(std::lround(screen->logicalDotsPerInch())),
            screen->availableGeometry()};
}

FormStorage::FormStorage(QWidget &form, Dialogs &dialogs, const QString &title)
    : iniSection(QString::fromLatin1(form.metaObject()->className())), m_form(form),
      m_dialogs(dialogs), m_title(title)
{
}

QString FormStorage::screenKey(const QString &key, QSize screen)
{
    return QStringLiteral("%1(%2x%3)").arg(key).arg(screen.width()).arg(screen.height());
}

QRect FormStorage::normalRect() const
{
    // A window that was never shown nor placed has no place of its own yet
    // (its geometry reads 0,0); it would first appear centred on the screen,
    // and that is the place to keep, or the next run opens it in the corner.
    if (!m_form.testAttribute(Qt::WA_Moved) && !m_form.testAttribute(Qt::WA_WState_Created)) {
        QRect centred(QPoint(), m_form.size());
        if (const QScreen *formScreen = m_form.screen())
            centred.moveCenter(formScreen->availableGeometry().center());
        return centred;
    }
    const bool special =
        m_form.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (special && m_form.normalGeometry().isValid())
        return m_form.normalGeometry();
    return m_form.geometry();
}

void FormStorage::restoreFormPlacement()
{
    m_saved = false;
    platform::IniProfile profile(iniFileName);
    profile.load(); // an unreadable file restores nothing, like a missing one
    if (readInt(profile, iniSection, kFormVersion, 0) >= 0) {
        restorePlacement(profile);
        if (restoreProperties)
            restoreProperties(profile);
        if (onRestorePlacement)
            onRestorePlacement();
    }
    m_restored = true;
}

void FormStorage::restorePlacement(const platform::IniProfile &profile)
{
    const ScreenFacts facts = screen();
    auto positionText = [&](const QString &key) {
        const QString sized = profile.readString(iniSection, screenKey(key, facts.size));
        return sized.isEmpty() ? profile.readString(iniSection, key) : sized;
    };
    const QString normText = positionText(kNormPos);
    if (!normText.isEmpty()) {
        // Minimized and maximized positions belong to the window manager here;
        // they are read for the file's sake only.
        int minMax[4] = {0, 0, 0, 0};
        parseFour(positionText(kMinMaxPos), minMax);

        const QRect current = normalRect();
        int rect[4] = {current.left(), current.top(), current.x() + current.width(),
                       current.y() + current.height()};
        parseFour(normText, rect);
        const int ppi = readInt(profile, iniSection, kPixelsPerInch, facts.pixelsPerInch);
        if (ppi == facts.pixelsPerInch && rect[0] < rect[2]) {
            const Qt::WindowStates state = m_form.windowState();
            if (state & (Qt::WindowMinimized | Qt::WindowMaximized))
                m_form.setWindowState(state & ~(Qt::WindowMinimized | Qt::WindowMaximized));
            // A hand-edited file may hold any numbers: the rectangle is kept
            // within what a widget can have, so that no size overflows.
            const auto within = [](qint64 value, qint64 low) {
                return int(std::clamp<qint64>(value, low, QWIDGETSIZE_MAX));
            };
            m_form.setGeometry(insideOf(
                facts.available,
                QRect(within(rect[0], -QWIDGETSIZE_MAX), within(rect[1], -QWIDGETSIZE_MAX),
                      within(qint64(rect[2]) - rect[0], 0), within(qint64(rect[3]) - rect[1], 0))));
        }
    }

    Qt::WindowState wanted = Qt::WindowNoState;
    switch (readInt(profile, iniSection, kShowCmd, ShowNormal)) {
    case 2:
    case 6:
    case 7:
        wanted = Qt::WindowMinimized;
        break;
    case ShowMaximized:
        wanted = Qt::WindowMaximized;
        break;
    default:
        break;
    }
    m_form.setWindowState((m_form.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) |
                          wanted);
}

void FormStorage::writePlacement(platform::IniProfile &profile, bool destroying)
{
    const ScreenFacts facts = screen();
    int showCmd = ShowNormal;
    if (m_form.isMinimized())
        showCmd = ShowMinimized;
    else if (m_form.isMaximized())
        showCmd = ShowMaximized;
    const QRect rect = normalRect();
    const QString minMax = joinFour(-1, -1, -1, -1);
    const QString norm =
        joinFour(rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height());

    profile.writeInt(iniSection, kFormVersion, 0);
    profile.writeInt(iniSection, kFlags, 0);
    profile.writeInt(iniSection, kShowCmd, showCmd);
    profile.writeInt(iniSection, kPixelsPerInch, facts.pixelsPerInch);
    profile.writeString(iniSection, screenKey(kMinMaxPos, facts.size), minMax);
    profile.writeString(iniSection, kMinMaxPos, minMax);
    profile.writeString(iniSection, screenKey(kNormPos, facts.size), norm);
    profile.writeString(iniSection, kNormPos, norm);
    profile.writeInt(iniSection, kVisible, destroying ? 1 : 0);
}

bool FormStorage::saveFormPlacement(bool destroying)
{
    if (!m_restored)
        return true;
    platform::IniProfile profile(iniFileName);
    // Saving over a file that could not be read would drop the other window's
    // section, so an unreadable file counts as one that cannot be written.
    bool written = profile.load();
    if (written) {
        writePlacement(profile, destroying);
        if (saveProperties)
            saveProperties(profile);
        written = profile.save();
    }
    if (!written) {
        m_dialogs.showMessage(
            destroying ? nullptr : &m_form, m_title,
            QStringLiteral("Unable to write to %1").arg(QFileInfo(iniFileName).absoluteFilePath()),
            Dialogs::Icon::Critical);
        return false;
    }
    if (onSavePlacement)
        onSavePlacement();
    m_saved = true;
    return true;
}

void FormStorage::saveOnDestroy()
{
    if (!m_saved)
        saveFormPlacement(true);
}

} // namespace widgets
