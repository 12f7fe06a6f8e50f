/*
 * Derives accessible names from captions already in the window and links widgets into a Tab order.
 * Naming makes two passes below the root: first the buddies of labels, then item views, combo
 * boxes, line edits and buttons. Both write through one helper that leaves an existing name alone,
 * so the first source to supply a name wins.
 */
#include "widgets/accessiblenames.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

namespace widgets {

namespace {

QString readable(QString caption)
{
    // Drops a lone ampersand but leaves one of a doubled pair, so "Save && E&xit:" ends as "Save &
    // Exit".
    caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    caption = caption.trimmed();
    if (caption.endsWith(QLatin1Char(':')))
        caption.chop(1);
    return caption.trimmed();
}

void nameIfUnnamed(QWidget *widget, const QString &caption)
{
    // A caption that is empty once cleaned, such as ":", sets nothing, so a later source can still
    // name the widget.
    if (widget->accessibleName().isEmpty() && !readable(caption).isEmpty())
        widget->setAccessibleName(readable(caption));
}

const QGroupBox *enclosingGroupBox(const QWidget *widget)
{
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (const auto *box = qobject_cast<const QGroupBox *>(up))
            return box;
    }
    return nullptr;
}

bool showsOnlyIcon(const QAbstractButton *button)
{
    const auto *tool = qobject_cast<const QToolButton *>(button);
    return button->text().isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly);
}

} // namespace

void nameByCaptions(QWidget &root)
{
    // Labels first: a label names its field more closely than a group box.
    for (QLabel *label : root.findChildren<QLabel *>()) {
        if (QWidget *buddy = label->buddy())
            nameIfUnnamed(buddy, label->text());
    }
    for (QWidget *widget : root.findChildren<QWidget *>()) {
        // A line edit whose parent is a combo box is passed over; the combo box itself takes the
        // name.
        const bool field = qobject_cast<QAbstractItemView *>(widget) ||
                           qobject_cast<QComboBox *>(widget) ||
                           (qobject_cast<QLineEdit *>(widget) &&
                            !qobject_cast<QComboBox *>(widget->parentWidget()));
        if (field) {
            if (const QGroupBox *box = enclosingGroupBox(widget))
                nameIfUnnamed(widget, box->title());
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            if (showsOnlyIcon(button))
                nameIfUnnamed(button, button->toolTip());
        }
    }
}

void setTabChain(std::initializer_list<QWidget *> chain)
{
    QWidget *before = nullptr;
    for (QWidget *widget : chain) {
        // For a, b, c this links a to b, then b to c; a single widget links nothing.
        if (before)
            QWidget::setTabOrder(before, widget);
        before = widget;
    }
}

} // namespace widgets
