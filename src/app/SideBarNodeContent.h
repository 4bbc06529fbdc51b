#pragma once

#include "documents/NodeDocuments.h"

class QWNode;

// What the document view reads of a library side-bar node; children are
// followed only where their documents count (folder and watched-folder trees).
NodeContent nodeContentOf(const QWNode &node);
