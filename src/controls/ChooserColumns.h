#pragma once

class QFileDialog;

// Widens the detail list of the toolkit's own file chooser to what it shows.
namespace choosercolumns {

// The toolkit sizes the size, kind and date columns once, to bare sample
// texts without the cells' margins: every folder the chooser then reads
// widens them to its longest entries, so none shows cut. The name column
// takes the room they leave in the view, beside its scroll bar.
void fitDetailColumns(QFileDialog *chooser);

} // namespace choosercolumns
