#pragma once

#include <QString>

class DocumentEdits;

// What the start finishes or takes back of the work on many documents an
// earlier run left unfinished (a kill, a crash, a power cut), and its words
// for the user.
namespace unfinishedwork {

// Finishes an Empty Trash, then a Move to Trash or Put Back, then takes back
// a change of tags, through `edits`, before anything shows the documents;
// returns what the user is told of them, empty when nothing was left.
QString settleAtStart(DocumentEdits &edits);

} // namespace unfinishedwork
