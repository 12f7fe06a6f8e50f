/*
 * Searches the lines of a text list box and steps through the rows found. Typing starts a timer;
 * its timeout, Enter, F3 and the arrow buttons all end in find, which moves the selection and
 * writes the status. The rows found stay in m_hits between steps, and a change of the text or of
 * the model's rows marks them stale through m_stale, so that the next find searches anew.
 */
#include "widgets/findbar.h"

#include "widgets/textlistbox.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace widgets {

namespace {

// Typing waits this long before searching, so that a long log is searched
// once per word rather than once per key.
constexpr int TypingPauseMs = 250;

char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c | 0x20) : c;
}

// The searcher looks up its skip table by hash and equality, so characters that compare equal must
// hash alike; without the folding here, 'E' and 'e' could get different entries and hits would be
// missed.
struct FoldedHash
{
    size_t operator()(char c) const { return std::hash<char>()(foldAscii(c)); }
};

struct FoldedEqual
{
    bool operator()(char a, char b) const { return foldAscii(a) == foldAscii(b); }
};

bool hasHighBytes(const QByteArray &line)
{
    return std::any_of(line.cbegin(), line.cend(), [](char c) { return uchar(c) >= 0x80; });
}

} // namespace

QList<int> findLines(const QList<QByteArray> &lines, const QString &needle)
{
    QList<int> rows;
    if (needle.isEmpty())
        return rows;
    const bool ascii =
        std::all_of(needle.cbegin(), needle.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        // ASCII text is the same in the bytes as in the shown text, whether the
        // line is shown as UTF-8 or as Latin-1: search the bytes (where a tab
        // is still a tab).
        const QByteArray bytes = needle.toLatin1();
        // The skip table is built once and serves every line. The searcher holds iterators into
        // bytes, which must therefore outlive it.
        const std::boyer_moore_horspool_searcher searcher(bytes.cbegin(), bytes.cend(),
                                                          FoldedHash(), FoldedEqual());
        for (qsizetype row = 0; row < lines.size(); ++row) {
            const QByteArray &line = lines[row];
            if (std::search(line.cbegin(), line.cend(), searcher) != line.cend())
                rows << int(row);
        }
        return rows;
    }
    for (qsizetype row = 0; row < lines.size(); ++row) {
        const QByteArray &line = lines[row];
        // A line of pure ASCII bytes holds no character beyond ASCII, so it is skipped without the
        // cost of converting it.
        if ((ascii || hasHighBytes(line)) &&
            text::displayTextOf(line).contains(needle, Qt::CaseInsensitive))
            rows << int(row);
    }
    return rows;
}

FindBar::FindBar(TextListBox *box, QWidget *scope, QWidget *parent)
    : QWidget(parent), m_box(box), m_edit(new QLineEdit(this)), m_status(new QLabel(this)),
      m_typing(new QTimer(this))
{
    setObjectName(QStringLiteral("FindBar"));
    m_edit->setObjectName(QStringLiteral("FindText"));
    m_edit->setPlaceholderText(QStringLiteral("Find in the text"));
    m_edit->setClearButtonEnabled(true);
    m_edit->installEventFilter(this);
    m_status->setObjectName(QStringLiteral("FindStatus"));
    // Room for long counts, so that the layout does not shift as the numbers change.
    m_status->setMinimumWidth(
        m_status->fontMetrics().horizontalAdvance(QStringLiteral("0000000 of 0000000")));

    auto button = [this](QStyle::StandardPixmap icon, const QString &tip, auto action) {
        auto *b = new QToolButton(this);
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(tip);
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, action);
        return b;
    };
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    auto *label = new QLabel(QStringLiteral("Find:"), this);
    label->setBuddy(m_edit);
    layout->addWidget(label);
    layout->addWidget(m_edit, 1);
    layout->addWidget(
        button(QStyle::SP_ArrowUp, QStringLiteral("Previous (Shift+F3)"), &FindBar::findPrevious));
    layout->addWidget(
        button(QStyle::SP_ArrowDown, QStringLiteral("Next (F3)"), &FindBar::findNext));
    layout->addWidget(m_status);
    layout->addWidget(
        button(QStyle::SP_DialogCloseButton, QStringLiteral("Close (Escape)"), [this] { hide(); }));

    m_typing->setSingleShot(true);
    m_typing->setInterval(TypingPauseMs);
    connect(m_typing, &QTimer::timeout, this, [this] { find(1, true); });
    // textChanged also fires when code sets the text, so the hits go stale either way; textEdited
    // fires for the user's edits alone and starts the timed search.
    connect(m_edit, &QLineEdit::textChanged, this, [this] { m_stale = true; });
    connect(m_edit, &QLineEdit::textEdited, this, &FindBar::textEdited);
    connect(m_edit, &QLineEdit::returnPressed, this, &FindBar::findNext);
    // After a reset the old count describes lines that are gone, so it is cleared; added or
    // removed rows leave it standing until the next search.
    connect(m_box->lineModel(), &QAbstractItemModel::modelReset, this, [this] {
        m_stale = true;
        m_status->clear();
    });
    for (const auto &signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_box->lineModel(), signal, this, [this] { m_stale = true; });

    // The shortcuts belong to scope, but the bar is the receiver, so Qt drops the connections if
    // the bar is deleted first.
    auto shortcut = [scope](const QKeySequence &keys, auto action, QObject *receiver) {
        auto *s = new QShortcut(keys, scope);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(s, &QShortcut::activated, receiver, action);
    };
    shortcut(
        QKeySequence::Find, [this] { open(); }, this);
    shortcut(
        QKeySequence(Qt::Key_F3), [this] { findNext(); }, this);
    shortcut(
        QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { findPrevious(); }, this);
    // An explicit hide keeps the bar hidden when its parent is shown.
    hide();
}

QString FindBar::statusText() const
{
    return m_status->text();
}

void FindBar::open()
{
    show();
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->selectAll();
}

void FindBar::findNext()
{
    find(1, false);
}

void FindBar::findPrevious()
{
    find(-1, false);
}

void FindBar::textEdited()
{
    if (m_edit->text().isEmpty()) {
        m_typing->stop();
        m_status->clear();
        return;
    }
    // Starting a running timer restarts it, so each edit puts the search off by another full
    // pause.
    m_typing->start();
}

void FindBar::find(int direction, bool fromCurrent)
{
    // A step made during the typing pause replaces the search still waiting.
    m_typing->stop();
    if (m_edit->text().isEmpty()) {
        open();
        return;
    }
    if (m_stale) {
        m_hits = findLines(m_box->lines(), m_edit->text());
        m_stale = false;
        // A new text may be found on the selected line itself.
        fromCurrent = true;
    }
    // The indexing below needs at least one hit; without one the selection stays where it is.
    if (m_hits.isEmpty()) {
        m_status->setText(QStringLiteral("Not found"));
        return;
    }
    const int row = m_box->currentRow();
    qsizetype hit = 0;
    // m_hits is ascending, as findLines goes from top to bottom, so binary search applies. With
    // hits 3, 8 and 20 and row 8 selected, the next hit is 20, or 8 itself with fromCurrent; from
    // row 20 a plain step reaches the end and wraps to 3.
    if (direction > 0) {
        // The first hit after the selected line (or on it, while typing).
        const auto next = fromCurrent ? std::lower_bound(m_hits.cbegin(), m_hits.cend(), row)
                                      : std::upper_bound(m_hits.cbegin(), m_hits.cend(), row);
        hit = next == m_hits.cend() ? 0 : next - m_hits.cbegin();
    } else {
        // The last hit before the selected row: with the same hits, row 8 leads to 3, and row 3
        // wraps to 20.
        const auto before = std::lower_bound(m_hits.cbegin(), m_hits.cend(), row);
        hit = before == m_hits.cbegin() ? m_hits.size() - 1 : (before - m_hits.cbegin()) - 1;
    }
    m_box->setCurrentRow(m_hits[hit]);
    m_box->scrollTo(m_box->currentIndex(), QAbstractItemView::PositionAtCenter);
    m_status->setText(QStringLiteral("%1 of %2").arg(hit + 1).arg(m_hits.size()));
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            // Closes the bar only, not the window it sits in.
            hide();
            m_box->setFocus(Qt::OtherFocusReason);
            return true;
        }
        // The line edit emits returnPressed with Shift held too, which would run findNext; taking
        // the event here prevents that.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() & Qt::ShiftModifier) {
            findPrevious();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace widgets
