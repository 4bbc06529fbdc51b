#pragma once

#include "theme/TextStyle.h"

#include <QColor>

// The inspector's colours and text styles in the current theme: the light
// theme's are the inspector's own fixed ones; a dark theme's come from its
// palette, so the pane never shows as a light-grey block there.
namespace inspectorstyle {

struct Colours {
    QColor section; // a section's fill
    QColor sectionLineDark; // the line at a section's foot
    QColor sectionLineLight; // the line just above it
    QColor details; // the details panel's fill
    QColor caption;
    QColor value;
    QColor shortDate;
    QColor fileName;
    QColor placeholder;
    QColor editorText;
    QColor shadow;
    QColor hoverBox; // a date field's box under the pointer
    QColor hoverBoxEdge;
};

Colours colours();
bool isDark();

TextStyle caption();
TextStyle value();
TextStyle shortDate();
TextStyle fileName();
TextStyle placeholder();
// The From text; the link style underlines it.
TextStyle from(bool link);

} // namespace inspectorstyle
