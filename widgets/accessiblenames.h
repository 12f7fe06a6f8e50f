#pragma once

// Names for assistive technology (screen readers) where the window shows a
// name only by a widget's place, and the Tab order of a page.

#include <initializer_list>

class QWidget;

namespace widgets {

// Gives every widget below `root` that has no accessible name yet the name a
// sighted user reads beside it: a field its label's text (the label's buddy),
// a list or field its group box's caption, a button that shows only an icon
// its hint. The access-key ampersands and a closing colon are left out.
void nameByCaptions(QWidget &root);

// Tab moves through `chain` in the order given.
void setTabChain(std::initializer_list<QWidget *> chain);

} // namespace widgets
