#pragma once

// What a page of the main window needs from the window around it: the
// connection to the server, the status bar, the dialogs, the error guard and
// the window's shared operations. The window implements it; a page knows the
// window only through it.

#include "text/texthit.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

class QListWidget;
class QWidget;
class TCorvane;
namespace widgets {
class Dialogs;
struct SaveDialogOptions;
} // namespace widgets

namespace app {

// Marks the hits of a pattern in an article text for the message viewer.
using HitFinder = std::function<QList<text::TextHit>(const QByteArray &text)>;

class PageHost
{
public:
    virtual ~PageHost() = default;

    // The window: parent of dialogs and of the pages' own windows.
    virtual QWidget &window() = 0;

    // The one policy for "no connection". What a page shows or keeps belongs
    // to the connection it was read from: corvane() answers that one, or
    // null after it was lost. A user action that starts new work on the
    // server asks connectForAction(), which tries once more to connect when
    // there is no connection; when that fails the user has been told (once
    // per loss of the server) and the answer is null: the action ends.
    // A user action on what a page shows asks corvaneForAction(): without
    // a connection the user is told so, and the action ends.
    virtual TCorvane *corvane() = 0;
    virtual TCorvane *connectForAction() = 0;
    virtual TCorvane *corvaneForAction() = 0;

    // The status bar: the progress bar's parts and the one-line detail text.
    virtual void setProgress(int total, int current) = 0;
    virtual void setDetail(const QString &text) = 0;

    virtual widgets::Dialogs &dialogs() = 0;
    // The file-save dialog's settings, shared by the pages that save files.
    virtual widgets::SaveDialogOptions &saveDialog() = 0;
    // The file the user chose in the save dialog of `options`, or an empty
    // text when cancelled. The dialog opens in the folder last saved to (kept
    // in the settings file), at first in the user's documents folder, never
    // the working directory.
    virtual QString askSaveFile(QWidget *parent, const widgets::SaveDialogOptions &options) = 0;

    // The server stopped answering during a page's run: the window goes
    // offline at once and tells the user `message`, which says what the run
    // kept and what to do (once per loss of the server, as every loss).
    virtual void serverStopped(const QString &message) = 0;

    // Runs an event handler; an error it raises is shown and the program goes on.
    virtual void guarded(const std::function<void()> &handler) = 0;

    // Fetches an article and shows it in the message viewer.
    virtual void showArticle(int32_t groupIndex, int32_t artNo, const HitFinder &find = {}) = 0;
    // Reloads the group table and lists the group names in `box`.
    virtual void fillGroupList(QListWidget *box) = 0;
    // A run that lets the event loop run (the rule tally) holds the
    // connection it started with while the other pages stay usable: when an
    // action meanwhile finds the server gone, the window goes offline at once
    // but keeps the connection object until the run lets go, so that the run
    // meets the loss as an error of its own calls.
    virtual void holdConnection(bool held) = 0;
};

} // namespace app
