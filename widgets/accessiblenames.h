#pragma once

// Names for assistive technology (screen readers) where the window shows a
// name only by a widget's place, and the Tab order of a page.

#include <initializer_list>

class QWidget;

namespace widgets {

// Gives every widget below `root` that has no accessible name yet the name a
// sighted user reads beside it: a field its label's text (the label's buddy),
// a list or field its group box's caption, a button that shows only an icon
// its hint, the field of an editable combo box the box's name. The
// access-key ampersands and a closing colon are left out.
void nameByCaptions(QWidget &root);

// Roles for assistive technology where Qt's own are wrong for this program,
// installed once for the process: a window made of a plain widget (the main
// window, the tally window) is a frame, not a filler; a splitter's handle is
// a separator named "Splitter", and a size grip a picture, not of unknown
// role; a clickable link label is a link named by its text.
void installAccessibleRoles();

// Tab moves through `chain` in the order given.
void setTabChain(std::initializer_list<QWidget *> chain);

} // namespace widgets
