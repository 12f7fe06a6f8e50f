#include "app/ZDShowMessage.h"

#include "app/appinfo.h"
#include "ui_ZDShowMessage.h"
#include "widgets/accessiblenames.h"
#include "widgets/findbar.h"
#include "widgets/textlistbox.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace {

// The viewer's size in its design.
constexpr QSize FirstSize(372, 428);

} // namespace

namespace app {

// Marks the hits of a search behind the text of the viewer's lines. It paints
// on the list's viewport before the list draws its rows, whose background is
// clear, so the text stays on top.
class HitMarker : public QObject
{
public:
    explicit HitMarker(widgets::TextListBox *box) : QObject(box), m_box(box)
    {
        box->viewport()->installEventFilter(this);
    }

    // Row, first byte within the line, length in bytes.
    QList<std::tuple<int, int, int>> marks;

    void clear()
    {
        marks.clear();
        m_box->viewport()->update();
    }

    // The place of a mark within its row, in viewport coordinates.
    QRect rectOf(const std::tuple<int, int, int> &mark) const
    {
        const auto [row, start, length] = mark;
        const QRect item = m_box->visualRect(m_box->lineModel()->index(row));
        const QByteArray line = m_box->line(row);
        const QFontMetrics metrics(m_box->font());
        const int margin =
            m_box->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_box) + 1;
        const int x =
            item.x() + margin + metrics.horizontalAdvance(text::displayTextOf(line.left(start)));
        const int width = metrics.horizontalAdvance(text::displayTextOf(line.mid(start, length)));
        return QRect(x, item.y(), std::max(width, 2), item.height());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !marks.isEmpty()) {
            QPainter painter(m_box->viewport());
            const QRect visible = m_box->viewport()->rect();
            for (const auto &mark : std::as_const(marks)) {
                const QRect rect = rectOf(mark);
                if (rect.intersects(visible))
                    painter.fillRect(rect, QColor(255, 225, 60));
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    widgets::TextListBox *m_box;
};

} // namespace app

TMsgShowForm::TMsgShowForm(const app::ShellServices &services, QWidget *parent)
    : QDialog(parent), Storage(*this, *services.dialogs, app::applicationTitle()),
      m_ui(std::make_unique<Ui::TMsgShowForm>())
{
    m_ui->setupUi(this);
    m_ui->lbMessage->setAccessibleName(QStringLiteral("Message"));
    // Copy takes the chosen lines, or the whole article.
    m_ui->lbMessage->setCopyAllWhenNoneChosen(true);
    // Articles are written for fixed-pitch screens: quotes, tables, signatures.
    m_ui->lbMessage->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_hitMarks = new app::HitMarker(m_ui->lbMessage);
    m_findBar = new widgets::FindBar(m_ui->lbMessage, this, this);
    m_ui->MsgShowFormLayout->insertWidget(1, m_findBar);
    widgets::nameByCaptions(*this);
    FormCreate(services);
}

TMsgShowForm::~TMsgShowForm()
{
    // A viewer that was never shown saves its placement when the program ends.
    Storage.saveOnDestroy();
}

widgets::TextListBox *TMsgShowForm::lbMessage() const
{
    return m_ui->lbMessage;
}

void TMsgShowForm::FormCreate(const app::ShellServices &services)
{
    setWindowTitle(app::applicationTitle() + QStringLiteral(" - View message"));
    Storage.iniFileName = services.settingsFile;
    Storage.screen = services.screen;
    Storage.iniSection = QStringLiteral("ShowMessage");
    Storage.restoreFormPlacement();
}

void TMsgShowForm::FormClose()
{
    m_hitMarks->clear();
    m_ui->lbMessage->clear();
    m_findBar->hide();
    Storage.saveFormPlacement();
}

void TMsgShowForm::SetMessage(const QByteArray &text)
{
    // One model reset: the list is drawn once, with all its lines.
    m_hitMarks->clear();
    m_ui->lbMessage->setText(text);
}

void TMsgShowForm::setHits(const QByteArray &text, const QList<text::TextHit> &hits)
{
    m_hitMarks->clear();
    // The lines as SetMessage splits them.
    const auto lines = text::textLineSpans(text);

    // A hit over several lines is marked on each of them.
    for (const text::TextHit &hit : hits) {
        const qsizetype hitEnd = hit.start + hit.length;
        auto line = std::upper_bound(lines.cbegin(), lines.cend(), hit.start,
                                     [](qsizetype pos, const auto &l) { return pos < l.second; });
        for (; line != lines.cend() && line->first < hitEnd; ++line) {
            const qsizetype from = std::max(hit.start, line->first);
            const qsizetype to = std::min(hitEnd, line->second);
            if (to > from)
                m_hitMarks->marks.append(
                    {int(line - lines.cbegin()), int(from - line->first), int(to - from)});
        }
    }
    m_ui->lbMessage->viewport()->update();
}

QList<std::tuple<int, int, int>> TMsgShowForm::hitMarks() const
{
    return m_hitMarks->marks;
}

void TMsgShowForm::showFirstHit()
{
    if (m_hitMarks->marks.isEmpty())
        return;
    widgets::TextListBox *box = m_ui->lbMessage;
    const auto &first = m_hitMarks->marks.first();
    box->scrollTo(box->lineModel()->index(std::get<0>(first)), QAbstractItemView::PositionAtCenter);
    const QRect rect = m_hitMarks->rectOf(first);
    QScrollBar *bar = box->horizontalScrollBar();
    if (rect.right() > box->viewport()->width() || rect.left() < 0)
        bar->setValue(bar->value() + rect.left() - box->viewport()->width() / 4);
}

void TMsgShowForm::ShowTextMessage(const QByteArray &Text, const QList<text::TextHit> &hits)
{
    SetMessage(Text);
    setHits(Text, hits);
    // Scrolled once the window is shown and the list laid out.
    if (!hits.isEmpty())
        QTimer::singleShot(0, this, &TMsgShowForm::showFirstHit);
    exec();
    // Closed once more, now hidden: the close work runs a second time, so the
    // list is surely empty and the placement written. (Qt sends no close event
    // to a dialog that has just been hidden, so the work is called here.)
    closeRequested();
}

void TMsgShowForm::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        Storage.restoreFormPlacement();
        // At the first size of its design (no size the user chose, kept in
        // the settings), the viewer grows to the article's lines.
        if (size() == FirstSize)
            widgets::growToShowLines(*this, *m_ui->lbMessage);
    }
    QDialog::showEvent(event);
}

void TMsgShowForm::closeRequested()
{
    // The close request is accepted: the store saves, then the window's own
    // close work runs.
    Storage.saveFormPlacement();
    FormClose();
}

void TMsgShowForm::closeEvent(QCloseEvent *event)
{
    closeRequested();
    QDialog::closeEvent(event);
}

void TMsgShowForm::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the window like its close box, so that the close work runs;
    // a dialog would otherwise only hide.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}
