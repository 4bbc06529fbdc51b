#pragma once

#include "documents/NodeViewMemory.h"

#include <QStringList>

class DocumentViewDataSource;
class QWCollectionView;

// Where the user is in the document view (the place it is scrolled to and
// the selected documents), read before its documents are shown anew and
// given back after. Documents are known by their identities (a record's, or
// a SafeBox file's path), so those still shown are found again wherever the
// new list, made of new items, puts them.
namespace documentviewplace {

ScrollPlace scrollPlaceOf(QWCollectionView &view, const DocumentViewDataSource &shown);
// A view left at the top stays at the top, where new documents come in;
// else the remembered first document is put back where it stood, or, when
// it is shown no more, the view keeps its distance from the top as far as
// the documents now reach.
void scrollTo(QWCollectionView &view, const DocumentViewDataSource &shown, const ScrollPlace &place);

using Documents = QStringList;
// The documents the shown list holds chosen, as its selection names them.
Documents selectedDocuments(const DocumentViewDataSource &shown);
// Selects those of the documents still shown; the selection is left alone
// when none was.
void select(QWCollectionView &view, const DocumentViewDataSource &shown, const Documents &documents);

} // namespace documentviewplace
